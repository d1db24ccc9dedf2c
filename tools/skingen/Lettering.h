// Letter skeletons for the few words the skin shows, drawn as strokes of our own so that no
// system font (which differs between machines) takes part.
#pragma once

#include <QPainterPath>
#include <QRectF>

#include <string_view>

namespace skingen {

// Centre lines of the capitals of `word` fitted into `box` (cap height = box height), letters
// evenly spaced, each `letterWidth` wide; `slant` shears the tops to the right by that fraction
// of the height. Only the letters A, E, N, O, R, V are known; others are left blank.
QPainterPath wordSkeleton(std::string_view word, const QRectF& box, double letterWidth,
                          double slant = 0.0);

} // namespace skingen
