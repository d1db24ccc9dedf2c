// The stroke alphabet of the skin's lettering, in a unit box with y downwards.
#include "Lettering.h"

#include <QTransform>

namespace skingen {
namespace {

// Builds words as bare centre lines, which have no thickness until the caller strokes them. A
// capital comes out of a fixed table in a box of side 1, is scaled and moved to its slot, joins
// one common path, and that path is sheared as a whole at the end. An unknown character yields an
// empty path but still takes up its slot.
QPainterPath letter(char c)
{
    QPainterPath p;
    switch (c) {
    case 'A':
        p.moveTo(0, 1);
        p.lineTo(0.5, 0);
        p.lineTo(1, 1);
        p.moveTo(0.22, 0.64);
        p.lineTo(0.78, 0.64);
        break;
    case 'E':
        p.moveTo(0.9, 0);
        p.lineTo(0, 0);
        p.lineTo(0, 1);
        p.lineTo(0.9, 1);
        p.moveTo(0, 0.5);
        p.lineTo(0.72, 0.5);
        break;
    case 'N':
        p.moveTo(0, 1);
        p.lineTo(0, 0);
        p.lineTo(1, 1);
        p.lineTo(1, 0);
        break;
    case 'O':
        p.addEllipse(QRectF(0, 0, 1, 1));
        break;
    case 'R':
        p.moveTo(0, 1);
        p.lineTo(0, 0);
        p.lineTo(0.58, 0);
        p.cubicTo(0.98, 0, 0.98, 0.52, 0.58, 0.52);
        p.lineTo(0, 0.52);
        p.moveTo(0.5, 0.52);
        p.lineTo(0.95, 1);
        break;
    case 'V':
        p.moveTo(0, 0);
        p.lineTo(0.5, 1);
        p.lineTo(1, 0);
        break;
    default:
        break;
    }
    return p;
}

} // namespace

QPainterPath wordSkeleton(std::string_view word, const QRectF& box, double letterWidth,
                          double slant)
{
    QPainterPath out;
    const int n = static_cast<int>(word.size());
    // What the letters leave free is shared between them: six letters of 19 in a box of 164 leave
    // 50, so 10 per gap. A single letter has no gap and must not divide by zero.
    const double gap = n > 1 ? (box.width() - n * letterWidth) / (n - 1) : 0.0;
    for (int i = 0; i < n; ++i) {
        QTransform t;
        // The scale is applied to the letter first and the move second, so the offset stays in
        // picture units.
        t.translate(box.left() + i * (letterWidth + gap), box.top());
        t.scale(letterWidth, box.height());
        out.addPath(t.map(letter(word[static_cast<size_t>(i)])));
    }
    // Shear about the baseline so the letters keep their feet where the box says.
    QTransform shear(1, 0, -slant, 1, slant * box.bottom(), 0);
    return shear.map(out);
}

} // namespace skingen
