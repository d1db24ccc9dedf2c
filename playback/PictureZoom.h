// The mouse's hold on the picture in a window the engine plays into: the wheel zooms around
// the cursor, by 1.25 a notch, and a drag with the middle button moves the zoomed picture
// along. The engine keeps the zoom, clamps it to 1..8 and resets it on every open. Points
// are in the video window's pixels; `view` is its size.
#pragma once

#include <QPoint>
#include <QSize>

class PictureZoom {
public:
    void Wheel(int lPort, const QSize& view, const QPoint& point, int nDelta) const;
    // A drag begins only with a file open and the press inside the view.
    void PanStart(int lPort, const QSize& view, const QPoint& point);
    void PanDrag(int lPort, const QSize& view, const QPoint& point);
    void PanEnd() { m_bPanning = false; }

private:
    bool m_bPanning = false;
    QPoint m_ptFrom; // the drag's last point
};
