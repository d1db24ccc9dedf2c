// The hover preview's thread and its cache.
#include "review/HoverPreview.h"

#include "catalogue/Catalogue.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace cat = orvane::catalogue;

namespace {

// Handed to m_thumbnails as its limit, so that going back over a lane finds its recent pictures
// again without decoding them.
constexpr int kCached = 400;

} // namespace

HoverPreview::HoverPreview(cat::Catalogue* catalogue)
    : QLabel(nullptr, Qt::ToolTip | Qt::WindowTransparentForInput), m_catalogue(catalogue), m_thumbnails(this, kCached)
{
    // A picture can arrive after the mouse has moved on. Its key then differs from m_key and the
    // label is left alone.
    m_thumbnails.onMade = [this](const QString& key) {
        if (key == m_key && isVisible())
            refresh();
    };
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel { background: #202226; color: white; border: 1px solid #888; padding: 3px; }"));
}

void HoverPreview::showAt(const QString& channel, std::int64_t ms, const QPoint& above)
{
    m_channel = channel;
    m_ms = ms;
    std::int64_t keyMs = 0;
    const std::optional<cat::Hit> hit =
        channel.isEmpty() ? std::nullopt : m_catalogue->footage().keyframeAt(channel.toStdString(), ms, keyMs);
    if (channel.isEmpty()) {
        hide();
        return;
    }
    // An empty key means that nothing was recorded at the moment. refresh() tells "no recording"
    // from a picture still on its way by this alone.
    m_key = hit ? Thumbnails::keyOf({hit->path, hit->seconds}) : QString();
    if (hit)
        m_thumbnails.want({{hit->path, hit->seconds}}, QSize(kWidth, kHeight), devicePixelRatioF());
    refresh();
    adjustSize();  // its size now, with its picture and caption, for the place below
    // With the label 200 wide and 140 high and the point at (500, 300), its corner goes to (400,
    // 158), which leaves a gap of 2 above the point.
    QPoint at = above - QPoint(width() / 2, height() + 2);
    if (const QScreen* screen = QGuiApplication::screenAt(above)) {
        const QRect room = screen->availableGeometry();
        // std::clamp needs its upper bound not below the lower one. The max sees to that where the
        // label is wider than the screen, and it then starts at the left edge.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        at.setY(std::max(at.y(), room.top()));
    }
    move(at);
    show();
    // Its frame, known once shown, above the point too.
    if (const int over = frameGeometry().bottom() + 3 - above.y(); over > 0 && at.y() - over >= 0)
        move(at - QPoint(0, over));
    raise();
}

void HoverPreview::refresh()
{
    const QImage* cached = m_key.isEmpty() ? nullptr : m_thumbnails.picture(m_key);
    m_shown = cached ? *cached : QImage();
    const std::int64_t recorder = m_ms - m_catalogue->annotations().offset(m_channel.toStdString());
    // The first 19 characters are YYYY-MM-DD HH:MM:SS, so the milliseconds are cut off.
    const QString time = QString::fromStdString(cat::formatTime(recorder).substr(0, 19));
    const QString what = m_key.isEmpty() ? tr("no recording") : cached ? QString() : tr("...");
    // The picture above its caption: a label holds one or the other, so the caption is drawn in.
    QImage card(QSize(kWidth, kHeight + fontMetrics().height() + 4) * devicePixelRatioF(), QImage::Format_RGB32);
    // The card is allocated in device pixels and painted in logical ones. At a ratio of 2 the 192
    // wide picture covers 384 pixels and stays sharp.
    card.setDevicePixelRatio(devicePixelRatioF());
    card.fill(QColor(32, 34, 38));
    {
        // The painter has a block of its own, so it has ended before the card is turned into a
        // pixmap.
        QPainter p(&card);
        if (cached)
            p.drawImage(QRectF(0, 0, kWidth, kHeight), *cached);
        else {
            p.setPen(QColor(170, 170, 170));
            p.drawText(QRect(0, 0, kWidth, kHeight), Qt::AlignCenter, what);
        }
        p.setPen(Qt::white);
        p.drawText(QRect(0, kHeight, kWidth, fontMetrics().height() + 4), Qt::AlignCenter, m_channel + QStringLiteral("  ") + time);
    }
    setPixmap(QPixmap::fromImage(card));
    adjustSize();
}
