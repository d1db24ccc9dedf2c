// Zoom and pan arithmetic.
#include "zoom.h"

#include <algorithm>
#include <cmath>

namespace qn {
namespace {

// Along an axis the picture's edges never come further into the target than at zoom 1 (`bar`
// in from the target's edge): a zoom that started over the picture keeps the point under the
// cursor, and the picture covers the target along an axis it filled unzoomed.
double clampAxis(double pos, double size, double bar)
{
    return std::clamp(pos, std::min(bar, 1 - size - bar), bar);
}

} // namespace

ViewRect ZoomView::fit(double pictureAspect, double targetAspect)
{
    if (!(pictureAspect > 0) || !(targetAspect > 0) || !std::isfinite(pictureAspect) || !std::isfinite(targetAspect))
        return {};
    if (pictureAspect > targetAspect) {
        const double h = targetAspect / pictureAspect;
        return {0, (1 - h) / 2, 1, h};
    }
    const double w = pictureAspect / targetAspect;
    return {(1 - w) / 2, 0, w, 1};
}

ViewRect ZoomView::rect(double pictureAspect, double targetAspect) const
{
    ViewRect r = fit(pictureAspect, targetAspect);
    if (m_zoom <= 1)
        return r;
    const ViewRect fitted = r;
    r.w *= m_zoom;
    r.h *= m_zoom;
    r.x = clampAxis(0.5 - m_u * r.w, r.w, fitted.x);
    r.y = clampAxis(0.5 - m_v * r.h, r.h, fitted.y);
    return r;
}

void ZoomView::keep(const ViewRect& r, const ViewRect& fitted)
{
    const double x = clampAxis(r.x, r.w, fitted.x);
    const double y = clampAxis(r.y, r.h, fitted.y);
    m_u = (0.5 - x) / r.w;
    m_v = (0.5 - y) / r.h;
}

double ZoomView::zoomAt(double x, double y, double factor, double pictureAspect, double targetAspect)
{
    if (!std::isfinite(factor) || factor <= 0 || !std::isfinite(x) || !std::isfinite(y))
        return m_zoom;
    const ViewRect before = rect(pictureAspect, targetAspect);
    const double px = (x - before.x) / before.w;  // the picture point under (x, y)
    const double py = (y - before.y) / before.h;
    m_zoom = std::clamp(m_zoom * factor, 1.0, kMaxZoom);
    if (m_zoom <= 1) {
        m_u = m_v = 0.5;
        return m_zoom;
    }
    const ViewRect fitted = fit(pictureAspect, targetAspect);
    ViewRect after = fitted;
    after.w *= m_zoom;
    after.h *= m_zoom;
    after.x = x - px * after.w;
    after.y = y - py * after.h;
    keep(after, fitted);
    return m_zoom;
}

bool ZoomView::panBy(double dx, double dy, double pictureAspect, double targetAspect)
{
    if (m_zoom <= 1 || !std::isfinite(dx) || !std::isfinite(dy))
        return false;
    ViewRect r = rect(pictureAspect, targetAspect);
    r.x += dx;
    r.y += dy;
    keep(r, fit(pictureAspect, targetAspect));
    return true;
}

} // namespace qn
