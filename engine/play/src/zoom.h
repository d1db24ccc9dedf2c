// Where the picture stands in the target when it is zoomed: geometry as values, no threads.
// Rectangles are fractions of the target's size, so that a view survives a resize.
#pragma once

namespace qn {

struct ViewRect {
    double x = 0, y = 0, w = 1, h = 1;
};

class ZoomView {
public:
    static constexpr double kMaxZoom = 8;

    // The picture's place at zoom 1: the largest rectangle of its display aspect (width over
    // height) inside a target of `targetAspect`, centred, with bars beside or above it.
    static ViewRect fit(double pictureAspect, double targetAspect);

    double zoom() const { return m_zoom; }

    // The picture's rectangle now: `fit` scaled by the zoom, placed so that the picture point
    // kept at the target's centre is there, and moved back where an edge of the picture would
    // come further into the target than at zoom 1.
    ViewRect rect(double pictureAspect, double targetAspect) const;

    // Multiplies the zoom (clamped to 1..kMaxZoom) keeping the picture point under (x, y), a
    // point of the target, where it is as far as the clamping allows. Returns the new zoom.
    double zoomAt(double x, double y, double factor, double pictureAspect, double targetAspect);

    // Moves a zoomed picture by a fraction of the target; false at zoom 1.
    bool panBy(double dx, double dy, double pictureAspect, double targetAspect);

private:
    void keep(const ViewRect& r, const ViewRect& fitted);

    double m_zoom = 1;
    double m_u = 0.5, m_v = 0.5;  // the picture point (fractions of the picture) at the target's centre
};

} // namespace qn
