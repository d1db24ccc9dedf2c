// The drag of a region on a video widget, through an event filter on it.
#include "playback/RegionPicker.h"

#include <QMouseEvent>

RegionPicker::RegionPicker(QWidget* video, QObject* owner, std::function<bool()> enabled)
    : QObject(owner), m_video(video), m_band(new QRubberBand(QRubberBand::Rectangle, video)),
      m_enabled(std::move(enabled))
{
    video->installEventFilter(this);
}

void RegionPicker::show(const QRect& area)
{
    if (!m_band)
        return;
    m_band->setGeometry(area);
    // A drag begins with an empty rectangle, so m_dragging keeps the band visible until it has an
    // area.
    m_band->setVisible(!area.isEmpty() || m_dragging);
}

QRect RegionPicker::sourceRegion(const QSize& widget, const QSize& picture, const QRect& area)
{
    if (picture.isEmpty() || widget.isEmpty())
        return {};
    const double aspect = static_cast<double>(picture.width()) / picture.height();
    double w = widget.width(), h = widget.height();
    // The side with room to spare shrinks to the picture's shape. A 1920x1080 picture in an
    // 800x600 widget covers 800x450, with y0 = 75 and scale 2.4, so an area of 200x100 at (100,
    // 175) becomes 480x240 at (240, 240).
    if (w / h > aspect)
        w = h * aspect;
    else
        h = w / aspect;
    const double x0 = (widget.width() - w) / 2, y0 = (widget.height() - h) / 2, scale = picture.width() / w;
    const QRectF source((area.x() - x0) * scale, (area.y() - y0) * scale, area.width() * scale, area.height() * scale);
    // Any part of the area on the black bars is cut off here; an area wholly on them comes out
    // empty.
    return source.toRect() & QRect(QPoint(0, 0), picture);
}

bool RegionPicker::eventFilter(QObject* watched, QEvent* e)
{
    auto* mouse = watched == m_video ? dynamic_cast<QMouseEvent*>(e) : nullptr;
    if (!mouse || !m_band)
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton || !(mouse->modifiers() & Qt::ShiftModifier) || !m_enabled())
            return false;
        // Set before show(), which would otherwise hide the still empty band.
        m_dragging = true;
        m_from = mouse->position().toPoint();
        show(QRect(m_from, QSize()));
        return true;
    case QEvent::MouseMove:
        if (!m_dragging)
            return false;
        // normalized() allows dragging up or left from m_from; the intersection keeps the band
        // inside the widget.
        m_band->setGeometry(QRect(m_from, mouse->position().toPoint()).normalized() & m_video->rect());
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_dragging || mouse->button() != Qt::LeftButton)
            return false;
        m_dragging = false;
        if (onRegion)
            onRegion(m_band->geometry());
        return true;
    case QEvent::MouseButtonDblClick:
        // During a drag a double click is swallowed before the widget can act on it.
        return m_dragging;
    default:
        return false;
    }
}
