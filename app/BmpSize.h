// A skin picture that knows its size, copies rectangles of itself onto a window's face, and
// yields the window shape: every pixel whose colour differs from the top-left pixel.
#pragma once

#include <QImage>
#include <QRegion>

namespace orvane::platform {
class WindowFace;
}

using BOOL = int;

class CBmpSize {
public:
    explicit CBmpSize(unsigned nResourceId = 0);
    virtual ~CBmpSize() = default;

    BOOL LoadFromResource(unsigned nResourceId);

    // Copies w x h from (sx, sy) of the picture to (x, y) of the window. bPaintDC nonzero:
    // through the paint context (clipped to the update region); 0: through the client context.
    // Either way the window's pending update region is validated. Width or height 0 mean the
    // picture's; a source x or y of -1 means 0.
    BOOL Draw(BOOL bPaintDC, orvane::platform::WindowFace& wnd, int x, int y, int w = 0, int h = 0,
              int sx = -1, int sy = -1);

    QRegion* CreateColorKeyRgn();

    QRegion m_rgn;
    QImage m_bitmap;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
