// A picture mixed by our own integer arithmetic. Qt only rasterises outlines, aliased and
// supersampled, so the pixels come out the same whatever CPU paths Qt's blending would take.
#pragma once

#include <QImage>
#include <QPainterPath>

#include <functional>

namespace skingen {

struct Rgba {
    int r, g, b, a = 255;
};

// Colour of the pixel whose centre is (x, y).
using Paint = std::function<Rgba(double x, double y)>;

Rgba mix(Rgba from, Rgba to, double t);
Paint solid(Rgba colour);
// Vertical gradient from colour c0 at y0 to c1 at y1, flat beyond.
Paint vertical(double y0, Rgba c0, double y1, Rgba c1);
// Radial gradient from `inner` at `centre` to `outer` at `radius`, flat beyond.
Paint radial(double cx, double cy, double radius, Rgba inner, Rgba outer);
// Vertical gradient through three colours.
Paint vertical3(double y0, Rgba c0, double y1, Rgba c1, double y2, Rgba c2);

class Canvas {
public:
    Canvas(int width, int height, Rgba background);

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

    void fill(const QPainterPath& path, const Paint& paint);
    void stroke(const QPainterPath& path, double width, const Paint& paint,
                Qt::PenCapStyle cap = Qt::RoundCap);
    // Whole pixels x..x+w-1, y..y+h-1.
    void fillRect(int x, int y, int w, int h, const Paint& paint);
    void setPixel(int x, int y, Rgba colour);
    Rgba pixel(int x, int y) const;

    // Opaque 32-bit copy.
    QImage image() const { return m_image; }

private:
    void blend(int x, int y, Rgba colour, int coverage);

    QImage m_image;
};

} // namespace skingen
