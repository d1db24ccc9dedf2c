// The seek bar's tool tip: the time under the cursor and the duration, and the recorder's
// clock there where the file carries it, in the language of the skin's tips. It follows the
// mouse along the bar. With no file open the face's own tip of the bar's area shows as before.
#include "OrvaneDlg.h"

#include "playback/EngineApi.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <cmath>

QString ClockText(double seconds)
{
    const long long s = static_cast<long long>(std::floor(std::max(seconds, 0.0)));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString COrvaneDlg::SeekTipText(double fraction) const
{
    const int lPort = g_PlayGlobals.lPort;
    if (lPort == 0)
        return {};
    QStringList lines;
    const double duration = g_Engine.DurationSeconds(lPort);
    if (duration > 0) {
        const QString estimated = g_Engine.DurationEstimated(lPort) ? QStringLiteral("~") : QString();
        lines << ClockText(fraction * duration) + QStringLiteral(" / ") + estimated + ClockText(duration);
    }
    std::int64_t ms = 0;
    if (g_Engine.RecordedTime(lPort, fraction, ms)) {
        // The recorder's clock has no time zone: shown as it is.
        const QString when = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        lines << (g_PlayGlobals.bChinese ? QStringLiteral("录制时间 ") : QStringLiteral("Recorded ")) + when;
    }
    return lines.join(QLatin1Char('\n'));
}

double COrvaneDlg::SeekFractionAt(int x) const
{
    const int thumb = m_sliderPos.ThumbRect().width();
    const int span = m_sliderPos.width() - thumb;
    if (span <= 0)
        return 0;
    return std::clamp((x - thumb / 2.0) / span, 0.0, 1.0);
}

// Answers the seek bar's tip requests while a file is open, and moves a shown tip along with
// the mouse; true when the request was answered.
bool COrvaneDlg::RelaySeekTip(QObject* receiver, QEvent* e)
{
    if (receiver != &m_sliderPos)
        return false;
    const bool open = g_PlayGlobals.lPort != 0;
    QPoint at;
    QPoint globalAt;
    if (e->type() == QEvent::ToolTip) {
        m_bSeekTip = false;
        if (!open)
            return false;
        const auto* help = static_cast<QHelpEvent*>(e);
        at = help->pos();
        globalAt = help->globalPos();
    } else if (e->type() == QEvent::MouseMove && m_bSeekTip && open && QToolTip::isVisible()) {
        const auto* move = static_cast<QMouseEvent*>(e);
        at = move->position().toPoint();
        globalAt = move->globalPosition().toPoint();
    } else {
        if (e->type() == QEvent::Leave)
            m_bSeekTip = false;
        return false;
    }
    const QString text = SeekTipText(SeekFractionAt(at.x()));
    if (text.isEmpty()) {
        QToolTip::hideText();
        m_bSeekTip = false;
    } else {
        QToolTip::showText(globalAt, text, &m_sliderPos, m_sliderPos.rect());
        m_bSeekTip = true;
    }
    return e->type() == QEvent::ToolTip;
}
