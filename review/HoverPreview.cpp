// The hover preview's thread and its cache.
#include "review/HoverPreview.h"

#include "catalogue/Catalogue.h"
#include "qnthumbnail.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace cat = orvane::catalogue;

namespace {

constexpr int kCached = 400;

} // namespace

HoverPreview::HoverPreview(cat::Catalogue* catalogue)
    : QLabel(nullptr, Qt::ToolTip | Qt::WindowTransparentForInput), m_catalogue(catalogue), m_cache(kCached), m_job(this)
{
    m_job.start([this](BackgroundJob::Run& run) {
        work(run);
        return BackgroundJob::Then();
    });
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel { background: #202226; color: white; border: 1px solid #888; padding: 3px; }"));
}

HoverPreview::~HoverPreview() { m_job.stop(); }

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
    m_key = hit ? QString::fromStdString(hit->path) + QLatin1Char('@') + QString::number(hit->seconds, 'f', 3) : QString();
    if (hit && !m_cache.contains(m_key)) {
        {
            std::lock_guard lock(m_mutex);
            m_pending = Request{hit->path, hit->seconds, m_key};
            m_ratio = devicePixelRatioF();
        }
        m_wake.notify_one();
    }
    refresh();
    adjustSize();  // its size now, with its picture and caption, for the place below
    QPoint at = above - QPoint(width() / 2, height() + 2);
    if (const QScreen* screen = QGuiApplication::screenAt(above)) {
        const QRect room = screen->availableGeometry();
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
    const QImage* cached = m_key.isEmpty() ? nullptr : m_cache.object(m_key);
    m_shown = cached ? *cached : QImage();
    const std::int64_t recorder = m_ms - m_catalogue->annotations().offset(m_channel.toStdString());
    const QString time = QString::fromStdString(cat::formatTime(recorder).substr(0, 19));
    const QString what = m_key.isEmpty() ? tr("no recording") : cached ? QString() : tr("...");
    // The picture above its caption: a label holds one or the other, so the caption is drawn in.
    QImage card(QSize(kWidth, kHeight + fontMetrics().height() + 4) * devicePixelRatioF(), QImage::Format_RGB32);
    card.setDevicePixelRatio(devicePixelRatioF());
    card.fill(QColor(32, 34, 38));
    {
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

void HoverPreview::work(BackgroundJob::Run& run)
{
    for (;;) {
        Request r;
        qreal ratio = 1;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, run.stopToken(), [this] { return m_pending.has_value(); }))
                return;
            r = std::move(*m_pending);
            m_pending.reset();
            ratio = m_ratio;
        }
        const int w = qRound(kWidth * ratio), h = qRound(kHeight * ratio);
        std::vector<std::uint8_t> bgra;
        QImage picture;
        if (qn::keyframePicture(r.path.c_str(), r.seconds, w, h, bgra))
            picture = QImage(bgra.data(), w, h, w * 4, QImage::Format_RGB32).copy();
        picture.setDevicePixelRatio(ratio);
        run.post([this, key = r.key, picture] {
            ++m_decoded;
            if (!picture.isNull())
                m_cache.insert(key, new QImage(picture));
            if (key == m_key && isVisible())
                refresh();
        });
    }
}
