// Window faces, colour-keyed copies and colour-key regions.
#include "WindowFace.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <vector>

namespace orvane::platform {

// Drawing goes into an off-screen image, and paintEvent() copies the exposed parts of it to the
// window. Two regions are kept apart: the pending one is what the paint handler still has to draw,
// the scheduled one is what Qt has been asked to repaint. Outside a paint invalidate() adds to
// both, while the two drawing calls add only to the second, so their pixels reach the screen
// without making anything pending. The pending region stays until validate() empties it.
WindowFace::WindowFace(QWidget* window) : m_window(window)
{
    resize(window->size());
}

void WindowFace::resize(const QSize& size)
{
    if (m_image.size() == size)
        return;
    QImage image(size, QImage::Format_RGB32);
    // Area gained by growing starts black; shrinking crops the old picture, and the cropped part
    // does not come back.
    image.fill(Qt::black);
    if (!m_image.isNull()) {
        QPainter painter(&image);
        painter.drawImage(0, 0, m_image);
    }
    m_image = std::move(image);
}

void WindowFace::invalidate(const QRect& rect)
{
    if (!m_window || rect.isEmpty())
        return;
    m_pending |= rect;
    scheduleRepaint(rect);
}

void WindowFace::invalidate() { invalidate(m_image.rect()); }

void WindowFace::updateNow()
{
    // On a hidden window nothing runs and the region stays pending for a later paint.
    if (m_window && hasUpdate() && m_window->isVisible())
        m_window->repaint(m_pending);
}

QRegion WindowFace::validate()
{
    QRegion region;
    std::swap(region, m_pending);
    return region;
}

void WindowFace::scheduleRepaint(const QRegion& region)
{
    // Inside a paint the part being painted goes on screen anyway.
    const QRegion rest = region - m_painting;
    if (rest.isEmpty())
        return;
    m_scheduled |= rest;
    m_window->update(rest);
}

void WindowFace::paintClient(const QRect& dirty, const std::function<void(QPainter&)>& paint)
{
    if (!m_window)
        return;
    {
        QPainter painter(&m_image);
        paint(painter);
    }
    scheduleRepaint(dirty.intersected(m_image.rect()));
}

void WindowFace::paintClipped(const QRegion& clip, const std::function<void(QPainter&)>& paint)
{
    if (!m_window || clip.isEmpty())
        return;
    {
        QPainter painter(&m_image);
        painter.setClipRegion(clip);
        paint(painter);
    }
    scheduleRepaint(clip);
}

void WindowFace::paintEvent(QPaintEvent* event, const std::function<void()>& onPaint)
{
    // What Qt repaints that this face did not ask for was uncovered: it is pending too.
    m_pending |= event->region() - m_scheduled;
    // Cleared before onPaint runs, so that repaints the handler asks for outside this event's
    // region stay recorded for the next event.
    m_scheduled = QRegion();
    m_painting = event->region();
    if (m_window && hasUpdate())
        onPaint();
    m_painting = QRegion();

    // Tested again because the handler may have detached the face.
    if (!m_window)
        return;
    QPainter painter(m_window);
    for (const QRect& rect : event->region())
        painter.drawImage(rect, m_image, rect);
}

QImage colorKeyed(const QImage& source, QRgb key)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // Alpha is left out of the comparison, so 0xFFFF00FF and 0x00FF00FF key the same pixels.
    const QRgb rgbKey = key & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0xFFFFFF) == rgbKey)
                row[x] = 0;
    }
    return image;
}

void drawColorKeyed(QPainter& painter, const QRect& to, const QImage& source, const QRect& from, QRgb key)
{
    painter.save();
    // Smooth stretching would blend pixels at the key's edge with the transparent ones and leave a
    // soft fringe.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(to, colorKeyed(source.copy(from), key));
    painter.restore();
}

QRegion colorKeyRegion(const QImage& image, QRgb key)
{
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const int width = pixels.width();
    const int height = pixels.height();
    const QRgb rgbKey = key & 0xFFFFFF;
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> runs, previous; // [left, right) of each run in a row
    std::size_t bandStart = 0; // first rect of the band the previous row belongs to

    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        runs.clear();
        for (int x = 0; x < width;) {
            while (x < width && (row[x] & 0xFFFFFF) == rgbKey)
                ++x;
            if (x == width)
                break;
            const int left = x;
            while (x < width && (row[x] & 0xFFFFFF) != rgbKey)
                ++x;
            runs.emplace_back(left, x);
        }
        // With runs [1,3) and [4,5) in rows 0 and 1, row 1 only stretches the two rectangles of
        // row 0 to a height of 2. An all-key row leaves `previous` empty, so equal runs below such
        // a gap start a new band.
        if (y > 0 && !runs.empty() && runs == previous) {
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(y);
        } else {
            bandStart = rects.size();
            for (const auto& [left, right] : runs)
                rects.emplace_back(left, y, right - left, 1);
        }
        std::swap(runs, previous);
    }
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

} // namespace orvane::platform
