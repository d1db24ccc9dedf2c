// Supersampled coverage and integer source-over mixing for the skin generator.
#include "Canvas.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace skingen {
namespace {

// Samples per pixel along each axis; 8 x 8 gives 65 levels of edge coverage.
constexpr int kSub = 8;

// Rounds to the nearest whole value before clamping, so a channel outside 0..255 cannot leave this
// function.
int channel(double from, double to, double t)
{
    return std::clamp(static_cast<int>(std::lround(from + (to - from) * t)), 0, 255);
}

} // namespace

Rgba mix(Rgba from, Rgba to, double t)
{
    // This clamp is what keeps the gradients flat beyond their ends; they pass their raw fraction
    // here. It cannot mend a zero distance, so the two ends of a gradient must differ.
    t = std::clamp(t, 0.0, 1.0);
    return {channel(from.r, to.r, t), channel(from.g, to.g, t), channel(from.b, to.b, t),
            channel(from.a, to.a, t)};
}

Paint solid(Rgba colour)
{
    return [colour](double, double) { return colour; };
}

Paint vertical(double y0, Rgba c0, double y1, Rgba c1)
{
    return [=](double, double y) { return mix(c0, c1, (y - y0) / (y1 - y0)); };
}

Paint radial(double cx, double cy, double radius, Rgba inner, Rgba outer)
{
    return [=](double x, double y) {
        return mix(inner, outer, std::hypot(x - cx, y - cy) / radius);
    };
}

Paint vertical3(double y0, Rgba c0, double y1, Rgba c1, double y2, Rgba c2)
{
    // At y1 itself the second half is used with a fraction of 0, which gives c1, so the halves
    // meet without a step.
    return [=](double, double y) {
        return y < y1 ? mix(c0, c1, (y - y0) / (y1 - y0)) : mix(c1, c2, (y - y1) / (y2 - y1));
    };
}

Canvas::Canvas(int width, int height, Rgba background)
    : m_image(width, height, QImage::Format_RGB32)
{
    m_image.fill(qRgb(background.r, background.g, background.b));
}

void Canvas::fill(const QPainterPath& path, const Paint& paint)
{
    // Rounds outwards to whole pixels so partly covered edge pixels are kept, then clips to the
    // picture. A path wholly outside ends here.
    const QRect box = path.boundingRect().toAlignedRect() & m_image.rect();
    if (box.isEmpty())
        return;
    QImage mask(box.width() * kSub, box.height() * kSub, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // No antialiasing is asked for, so a sample is either set or clear. The later translate
        // acts on the path first: with the box at x = 10, a point at 10.5 becomes 0.5 and then
        // sample 4. The inner scope ends the painter before the mask is read.
        QPainter p(&mask);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.scale(kSub, kSub);
        p.translate(-box.x(), -box.y());
        p.drawPath(path);
    }
    for (int py = 0; py < box.height(); ++py) {
        for (int px = 0; px < box.width(); ++px) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                const uchar* row = mask.constScanLine(py * kSub + sy) + px * kSub;
                for (int sx = 0; sx < kSub; ++sx)
                    hits += row[sx] != 0;
            }
            if (hits == 0)
                continue;
            const int x = box.x() + px;
            const int y = box.y() + py;
            // The paint is asked once, at the pixel centre, and the hits become 0..255 with
            // rounding: 32 of 64 give (8160 + 32) / 64 = 128, and all 64 give 255.
            blend(x, y, paint(x + 0.5, y + 0.5), (hits * 255 + kSub * kSub / 2) / (kSub * kSub));
        }
    }
}

void Canvas::stroke(const QPainterPath& path, double width, const Paint& paint,
                    Qt::PenCapStyle cap)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    // Corners follow the caps: round caps get round joins, the others pointed ones.
    stroker.setJoinStyle(cap == Qt::RoundCap ? Qt::RoundJoin : Qt::MiterJoin);
    fill(stroker.createStroke(path), paint);
}

void Canvas::fillRect(int x, int y, int w, int h, const Paint& paint)
{
    // The bounds are clipped before the loops, and a width or height of zero or less draws
    // nothing.
    for (int py = std::max(y, 0); py < std::min(y + h, height()); ++py)
        for (int px = std::max(x, 0); px < std::min(x + w, width()); ++px)
            blend(px, py, paint(px + 0.5, py + 0.5), 255);
}

void Canvas::setPixel(int x, int y, Rgba colour)
{
    m_image.setPixel(x, y, qRgb(colour.r, colour.g, colour.b));
}

Rgba Canvas::pixel(int x, int y) const
{
    const QRgb p = m_image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

void Canvas::blend(int x, int y, Rgba colour, int coverage)
{
    // Combines the paint's own alpha with the coverage: alpha 80 at coverage 128 gives 10367 / 255
    // = 40. Adding 127 rounds to nearest in both divisions.
    const int a = (colour.a * coverage + 127) / 255;
    const Rgba d = pixel(x, y);
    const auto over = [a](int s, int t) { return (s * a + t * (255 - a) + 127) / 255; };
    setPixel(x, y, {over(colour.r, d.r), over(colour.g, d.g), over(colour.b, d.b)});
}

} // namespace skingen
