/*
 * Turns wheel steps and mouse drags into zoom and pan calls on the engine, with positions and
 * movements given as fractions of the view; PanStart decides whether a drag counts, and each
 * PanDrag reports only the movement since the call before it.
 */
#include "PictureZoom.h"

#include "playback/EngineApi.h"

#include <QRect>

#include <cmath>

namespace {

constexpr double kZoomNotch = 1.25;
constexpr int kWheelNotch = 120; // angleDelta of one notch

} // namespace

void PictureZoom::Wheel(int lPort, const QSize& view, const QPoint& point, int nDelta) const
{
    if (lPort == 0 || nDelta == 0 || view.isEmpty())
        return;
    // Two notches up, 240, give 1.25^2 = 1.5625; one notch down, -120, gives 0.8.
    g_Engine.ZoomAt(lPort, double(point.x()) / view.width(), double(point.y()) / view.height(),
                    std::pow(kZoomNotch, nDelta / double(kWheelNotch)));
}

void PictureZoom::PanStart(int lPort, const QSize& view, const QPoint& point)
{
    m_bPanning = lPort != 0 && QRect(QPoint(), view).contains(point);
    m_ptFrom = point;
}

// The picture follows the mouse: the drag's movement as fractions of the view.
void PictureZoom::PanDrag(int lPort, const QSize& view, const QPoint& point)
{
    if (!m_bPanning || lPort == 0 || view.isEmpty())
        return;
    const QPoint moved = point - m_ptFrom;
    m_ptFrom = point;
    if (!moved.isNull())
        g_Engine.PanBy(lPort, double(moved.x()) / view.width(), double(moved.y()) / view.height());
}
