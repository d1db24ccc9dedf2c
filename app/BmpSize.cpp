// Skin pictures: copies onto window faces and the colour-key shape.
#include "BmpSize.h"

#include "platform/WindowFace.h"
#include "res/Resources.h"

#include <QPainter>

using namespace orvane::platform;

CBmpSize::CBmpSize(unsigned nResourceId)
{
    // With id 0, or when the load fails, the picture stays null and its size 0 x 0.
    if (nResourceId != 0)
        LoadFromResource(nResourceId);
}

BOOL CBmpSize::LoadFromResource(unsigned nResourceId)
{
    QImage image = res::loadBitmap(static_cast<int>(nResourceId));
    // A failed load returns before any member changes, so an earlier picture keeps its pixels and
    // size.
    if (image.isNull())
        return 0;
    m_bitmap = image.convertToFormat(QImage::Format_RGB32);
    m_nWidth = m_bitmap.width();
    m_nHeight = m_bitmap.height();
    return 1;
}

BOOL CBmpSize::Draw(BOOL bPaintDC, WindowFace& wnd, int x, int y, int w, int h, int sx, int sy)
{
    // Opening the paint context ends whatever repaint was pending, whichever context copies.
    const QRegion updateRegion = wnd.validate();
    if (!wnd.attached())
        return 0;
    if (w == 0)
        w = m_nWidth;
    if (h == 0)
        h = m_nHeight;
    if (sx == -1)
        sx = 0;
    if (sy == -1)
        sy = 0;
    const auto copy = [&](QPainter& painter) {
        // Source mode replaces the pixels underneath instead of blending with them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(x, y), m_bitmap, QRect(sx, sy, w, h));
    };
    if (bPaintDC)
        wnd.paintClipped(updateRegion, copy);
    else
        wnd.paintClient(QRect(x, y, w, h), copy);
    return 1;
}

// The pointer is to m_rgn, which this object owns and the next call overwrites. A null picture has
// no corner pixel to read and yields an empty region.
QRegion* CBmpSize::CreateColorKeyRgn()
{
    m_rgn = m_bitmap.isNull() ? QRegion() : colorKeyRegion(m_bitmap, m_bitmap.pixel(0, 0));
    return &m_rgn;
}
