// The face of a skinned window: a QImage holding everything the window shows, with the
// window's pending update region kept the way the program's painting expects it.
//  - client-context drawing writes into the face at once, unclipped, and schedules a repaint
//    of what it touched;
//  - paint-context drawing is clipped to the pending update region and validates it;
//  - paintEvent() runs the window's paint handler for what is pending, then puts the face on
//    screen.
// After detach() (the window is destroyed) nothing more is drawn.
#pragma once

#include <QImage>
#include <QRegion>
#include <functional>

class QPainter;
class QPaintEvent;
class QWidget;

namespace orvane::platform {

class WindowFace {
public:
    explicit WindowFace(QWidget* window);

    const QImage& image() const { return m_image; }
    bool attached() const { return m_window != nullptr; }
    void detach() { m_window = nullptr; }

    // Follows the window's size; what was drawn stays at the top left.
    void resize(const QSize& size);

    // InvalidateRect / RedrawWindow(RDW_INVALIDATE): adds to the pending update region.
    void invalidate(const QRect& rect);
    void invalidate();
    // RDW_UPDATENOW: runs the paint of what is pending before returning.
    void updateNow();

    bool hasUpdate() const { return !m_pending.isEmpty(); }
    QRect updateRect() const { return m_pending.boundingRect(); }
    // Ends the pending repaint (what BeginPaint does); returns the region that was pending.
    QRegion validate();

    // Client context: paints into the face without clipping; `dirty` is what it touches.
    void paintClient(const QRect& dirty, const std::function<void(QPainter&)>& paint);
    // Paint context: paints into the face clipped to `clip` (a validated update region).
    void paintClipped(const QRegion& clip, const std::function<void(QPainter&)>& paint);

    // Called from the window's paintEvent; onPaint is the window's WM_PAINT handler.
    void paintEvent(QPaintEvent* event, const std::function<void()>& onPaint);

private:
    void scheduleRepaint(const QRegion& region);

    QWidget* m_window;
    QImage m_image;
    QRegion m_pending;    // the window's update region, as the program sees it
    QRegion m_scheduled;  // repaints asked of Qt by this face since the last paintEvent
    QRegion m_painting;   // region of the paintEvent in progress, empty outside one
};

// Colour-keyed copies: a copy of `source` in which every `key` pixel is transparent.
inline constexpr QRgb kColorKey = 0xFFFF00FF; // RGB(255,0,255)
QImage colorKeyed(const QImage& source, QRgb key = kColorKey);
// TransparentBlt: stretches `from` of `source` onto `to`, leaving key pixels undrawn.
void drawColorKeyed(QPainter& painter, const QRect& to, const QImage& source, const QRect& from,
                    QRgb key = kColorKey);

// The pixels of `image` whose colour differs from `key`, built from runs of such pixels per
// row (rows with equal runs share one band).
QRegion colorKeyRegion(const QImage& image, QRgb key);

} // namespace orvane::platform
