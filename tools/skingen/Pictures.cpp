// The artwork: a dark player with red transport buttons, silver small buttons and a
// brown-to-gold video field. Positions come from SkinLayout.h; colours live here.
#include "Pictures.h"

#include "Canvas.h"
#include "Lettering.h"
#include "res/SkinLayout.h"

#include <QPolygonF>

namespace skingen {
namespace {

// Paints the skin's pictures from layout rectangles, fixed offsets and the colours given here.
// Small helpers turn points and rectangles into paths, glyph functions return shapes that can be
// filled, and the drawing functions lay these on a canvas from back to front. Later painting
// covers earlier painting, so the order of calls is part of the design: shadows and rims come
// before faces, and the white key pixels come last. The functions at the end each start a fresh
// canvas and return its picture, so no state is kept between them.
const Rgba kWhite{255, 255, 255};
// Ground of the two channel pictures. Their bars are opaque whole-pixel rectangles, so this colour
// is never mixed into an edge and stays exact around them.
const Rgba kMagenta{255, 0, 255};
const Rgba kLit{243, 196, 126};
const Rgba kLitRim{46, 20, 6};
const Rgba kGlyphDark{24, 24, 27};
const Rgba kRedGlyph{52, 7, 5};
const Rgba kBody{36, 36, 39};
const Rgba kOrange{255, 117, 0};
const Rgba kThumb{255, 128, 64};

QRectF rectF(const skin::Rect& r)
{
    return QRectF(r.x, r.y, r.w, r.h);
}

// A radius of zero takes the plain rectangle.
QPainterPath rectPath(const QRectF& r, double radius = 0.0)
{
    QPainterPath p;
    if (radius > 0)
        p.addRoundedRect(r, radius, radius);
    else
        p.addRect(r);
    return p;
}

QPainterPath circle(QPointF centre, double radius)
{
    QPainterPath p;
    p.addEllipse(centre, radius, radius);
    return p;
}

// The outline is closed explicitly because a lit glyph is also stroked, and an open outline would
// lack its last side there.
QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    p.addPolygon(QPolygonF(points));
    p.closeSubpath();
    return p;
}

QPainterPath united(std::initializer_list<QPainterPath> parts)
{
    QPainterPath p;
    // With the default odd-even rule, places where two parts overlap would become holes. The
    // speaker's box and cone, for example, share half a pixel.
    p.setFillRule(Qt::WindingFill);
    for (const QPainterPath& part : parts)
        p.addPath(part);
    return p;
}

// Centre of an area in continuous coordinates (area pixels span [x, x + w)).
QPointF centre(const skin::Rect& r)
{
    return QPointF(r.x + r.w / 2.0, r.y + r.h / 2.0);
}

// A glyph in its normal dark look with a faint emboss below it, or lit with a dark rim that
// keeps it readable on the silver faces.
void drawGlyph(Canvas& c, const QPainterPath& glyph, bool lit, Rgba dark, Rgba emboss)
{
    // The 1.5 wide stroke is centred on the outline, and the fill then covers its inner half,
    // leaving about 0.75 of dark rim outside. The dark and emboss colours play no part in this
    // look.
    if (lit) {
        c.stroke(glyph, 1.5, solid(kLitRim));
        c.fill(glyph, solid(kLit));
        return;
    }
    // The emboss goes down first, one pixel lower, so that the dark glyph hides all but its lower
    // edge.
    c.fill(glyph.translated(0, 1), solid(emboss));
    c.fill(glyph, solid(dark));
}

// ---- buttons -------------------------------------------------------------------------------

void drawRedButton(Canvas& c, QPointF m)
{
    // Three discs of shrinking radius, 19.6, 18.4 and 17.2, leave two rings of 1.2 around the
    // face. They must be drawn from large to small. The glow after them is filled through the
    // face's own circle, so it cannot spill over the rim.
    c.fill(circle(m, 19.6), solid({10, 6, 6}));
    c.fill(circle(m, 18.4), vertical(m.y() - 18, {120, 20, 14}, m.y() + 18, {70, 8, 6}));
    c.fill(circle(m, 17.2), vertical(m.y() - 17, {238, 74, 54}, m.y() + 17, {146, 14, 10}));
    // Glow along the lower rim and a gloss on the upper half.
    c.fill(circle(m, 17.2), radial(m.x(), m.y() + 11, 11, {255, 110, 70, 80}, {255, 110, 70, 0}));
    QPainterPath gloss;
    gloss.addEllipse(QRectF(m.x() - 12.5, m.y() - 16, 25, 15));
    // The colour stays the same and the alpha alone falls from 150 to 8, so the gloss fades out
    // without changing its tint.
    c.fill(gloss, vertical(m.y() - 16, {255, 236, 228, 150}, m.y() - 2, {255, 236, 228, 8}));
}

void drawSmallButton(Canvas& c, QPointF m)
{
    c.fill(circle(m, 13.7), solid({8, 8, 9}));
    // The rim brightens downwards while the face below darkens downwards. This opposition makes
    // the face look raised out of a hollow.
    c.fill(circle(m, 12.7), vertical(m.y() - 12, {74, 74, 80}, m.y() + 12, {150, 150, 156}));
    c.fill(circle(m, 11.6), vertical(m.y() - 11, {206, 206, 212}, m.y() + 11, {104, 104, 110}));
    QPainterPath gloss;
    gloss.addEllipse(QRectF(m.x() - 8, m.y() - 10.5, 16, 9));
    c.fill(gloss, vertical(m.y() - 10.5, {250, 250, 252, 120}, m.y() - 1.5, {250, 250, 252, 0}));
}

// The square of a title button: 19 x 19, centred across its area, clear of the band's black
// bottom row.
QRectF titleButtonRect(const skin::Rect& area)
{
    return QRectF(area.x + 2, area.y + 1, 19, 19);
}

// Lighting changes just the one-pixel border; the face and gloss stay as they are. The inner
// radius is one less than the outer one, matching the inset of one, so the border keeps its width
// round the corners.
void drawTitleButton(Canvas& c, const skin::Rect& area, bool lit)
{
    const QRectF r = titleButtonRect(area);
    c.fill(rectPath(r, 3), solid(lit ? kLit : Rgba{12, 12, 13}));
    c.fill(rectPath(r.adjusted(1, 1, -1, -1), 2),
           vertical(r.top(), {170, 170, 176}, r.bottom(), {86, 86, 92}));
    QPainterPath gloss = rectPath(QRectF(r.left() + 2, r.top() + 2, r.width() - 4, 7), 2);
    c.fill(gloss, vertical(r.top() + 2, {246, 246, 250, 90}, r.top() + 9, {246, 246, 250, 10}));
}

// ---- glyphs, centred on m -----------------------------------------------------------------

QPainterPath playGlyph(QPointF m)
{
    // The triangle reaches 5 to the left and 10 to the right so that its centre of gravity, (-5 +
    // 10 - 5) / 3 = 0, lies on m.
    return polygon({m + QPointF(-5, -9), m + QPointF(10, 0), m + QPointF(-5, 9)});
}

QPainterPath stopGlyph(QPointF m)
{
    return rectPath(QRectF(m.x() - 6, m.y() - 6, 12, 12), 1);
}

// Mirror image of fastGlyph; change the two together to keep the pair matched.
QPainterPath slowGlyph(QPointF m)
{
    return polygon({m + QPointF(3.5, -5.5), m + QPointF(3.5, 5.5), m + QPointF(-5.5, 0)});
}

QPainterPath fastGlyph(QPointF m)
{
    return polygon({m + QPointF(-3.5, -5.5), m + QPointF(5.5, 0), m + QPointF(-3.5, 5.5)});
}

QPainterPath ejectGlyph(QPointF m)
{
    // The triangle ends at +1 and the bar begins at +3, which leaves a gap of 2. Together they
    // span -6 to +6, so the glyph is centred in height.
    return united({polygon({m + QPointF(-6, 1), m + QPointF(0, -6), m + QPointF(6, 1)}),
                   rectPath(QRectF(m.x() - 6, m.y() + 3, 12, 3))});
}

QPainterPath flagGlyph(QPointF m)
{
    QPainterPath cloth;
    cloth.moveTo(m + QPointF(-3, -6));
    cloth.cubicTo(m + QPointF(0, -8.5), m + QPointF(2.5, -3.5), m + QPointF(6, -6));
    cloth.lineTo(m + QPointF(6, 0.5));
    // The lower edge runs back along the upper curve moved down by 6.5, which keeps the cloth
    // equally tall along its wave.
    cloth.cubicTo(m + QPointF(2.5, 3), m + QPointF(0, -2), m + QPointF(-3, 0.5));
    cloth.closeSubpath();
    return united({rectPath(QRectF(m.x() - 6, m.y() - 7, 2, 14)), cloth});
}

QPainterPath speakerGlyph(QPointF m)
{
    // The body is moved 1.5 to the left to make room for the sound waves on the right.
    const QPointF o = m + QPointF(-1.5, 0);
    QPainterPath waves;
    for (double radius : {3.5, 6.5}) {
        QPainterPath arc;
        const QRectF box(o.x() + 1 - radius, o.y() - radius, 2 * radius, 2 * radius);
        // Angles count anticlockwise from three o'clock, so the arc runs from 50 to -50 degrees
        // and opens to the left. Without the move to its start, arcTo would draw a line from the
        // path's origin.
        arc.arcMoveTo(box, 50);
        arc.arcTo(box, 50, -100);
        QPainterPathStroker stroker;
        stroker.setWidth(1.4);
        stroker.setCapStyle(Qt::RoundCap);
        // The arcs are turned into outlines here because callers fill glyphs, and a filled bare
        // arc would become a solid segment.
        waves.addPath(stroker.createStroke(arc));
    }
    return united({rectPath(QRectF(o.x() - 5, o.y() - 2.5, 3, 5)),
                   polygon({o + QPointF(-2.5, -2.5), o + QPointF(1, -6), o + QPointF(1, 6),
                            o + QPointF(-2.5, 2.5)}),
                   waves});
}

QPainterPath minimiseGlyph(QPointF m)
{
    return rectPath(QRectF(m.x() - 4.5, m.y() + 2.5, 9, 2));
}

QPainterPath fullScreenGlyph(QPointF m)
{
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    QPainterPathStroker stroker;
    stroker.setWidth(1.4);
    for (int sx : {-1, 1}) {
        for (int sy : {-1, 1}) {
            // One pass per corner, with the signs mirroring the arrow. The head is a right-angled
            // triangle with its square corner at the tip.
            const QPointF tip = m + QPointF(sx * 6.5, sy * 6.5);
            out.addPath(polygon({tip, tip - QPointF(sx * 4.5, 0), tip - QPointF(0, sy * 4.5)}));
            QPainterPath shaft;
            shaft.moveTo(m + QPointF(sx * 2.5, sy * 2.5));
            // The shaft stops 2 short of the tip in both directions, at 4.5 from the centre. The
            // head's long side crosses the diagonal at 4.25, so the shaft reaches just into the
            // head.
            shaft.lineTo(tip - QPointF(sx * 2, sy * 2));
            out.addPath(stroker.createStroke(shaft));
        }
    }
    return out;
}

QPainterPath crossGlyph(QPointF m)
{
    QPainterPath lines;
    lines.moveTo(m + QPointF(-4.5, -4.5));
    lines.lineTo(m + QPointF(4.5, 4.5));
    lines.moveTo(m + QPointF(4.5, -4.5));
    lines.lineTo(m + QPointF(-4.5, 4.5));
    QPainterPathStroker stroker;
    stroker.setWidth(2.2);
    stroker.setCapStyle(Qt::RoundCap);
    // Both lines go through the stroker as one path and come back as an outline, which drawGlyph
    // can fill, shift or rim like any other glyph.
    return stroker.createStroke(lines);
}

// ---- the player --------------------------------------------------------------------------

void drawTitleBand(Canvas& c)
{
    const skin::Rect& t = skin::kTitleBand;
    // The gradient leaves out the first and last rows, because the light and black lines below
    // overwrite them. Here bottom() counts as one past the last row.
    c.fillRect(t.x, t.y, t.w, t.h,
               vertical3(t.y + 1, {80, 80, 86}, t.y + 11, {54, 54, 58}, t.bottom() - 2,
                         {28, 28, 31}));
    c.fillRect(t.x, t.y, t.w, 1, solid({124, 124, 130}));
    c.fillRect(t.x, t.bottom() - 1, t.w, 1, solid({0, 0, 0}));

    // Emblem left of the caption: a small orange disc with a play mark.
    const QPointF e(13.5, 17);
    // The emblem sits at a fixed point rather than in a layout rectangle, so it does not follow if
    // the band is moved.
    c.fill(circle(e, 5.6), solid({16, 10, 6}));
    c.fill(circle(e, 4.8), vertical(e.y() - 5, {255, 160, 60}, e.y() + 5, {206, 82, 0}));
    c.fill(polygon({e + QPointF(-1.6, -2.6), e + QPointF(2.8, 0), e + QPointF(-1.6, 2.6)}),
           solid({60, 22, 2}));

    // The caption word, grey italic, with a shadow below it.
    const QRectF box = rectF(skin::kCaption).adjusted(0.8, 0.7, -1.6, -0.7);
    // The inset of 0.7 above and below is half the stroke width of 1.4, so the outer edges of the
    // strokes meet the caption's top and bottom. Another word may need new shapes in the letter
    // table.
    const QPainterPath word = wordSkeleton("ORVANE", box, 7.0, 0.22);
    c.stroke(word.translated(0.6, 1), 1.4, solid({0, 0, 0, 170}));
    c.stroke(word, 1.4, solid({158, 158, 164}));
}

void drawSides(Canvas& c)
{
    const int top = skin::kVideoFrame.y;
    const int height = skin::kControlBar.y - top;
    // One less than the frame's left edge, because column 0 belongs to the white key. The right
    // strip reuses this width, so the frame has to stand in the middle of the player.
    const int leftWidth = skin::kVideoFrame.x - 1;
    c.fillRect(1, top, leftWidth, height, solid(kBody));
    c.fillRect(skin::kVideoFrame.right(), top, leftWidth, height, solid(kBody));
    c.fillRect(1, top, 1, height, solid({70, 70, 75}));
    c.fillRect(skin::kPlayerWidth - 2, top, 1, height, solid({18, 18, 20}));
}

void drawVideoFrame(Canvas& c)
{
    const skin::Rect& f = skin::kVideoFrame;
    const Rgba outer{140, 140, 146};
    const Rgba inner{72, 72, 77};
    // Full rectangles are laid on top of one another, each leaving a thin rim of the one before,
    // so they must go from outside to inside.
    c.fillRect(f.x, f.y, f.w, f.h, solid(outer));
    c.fillRect(f.x + 1, f.y + 1, f.w - 2, f.h - 2, solid(inner));
    // The orange inner line fades a little towards the bottom.
    const skin::Rect& v = skin::kVideoField;
    // One pixel larger than the video field on each side. drawVideoField has to run afterwards, or
    // the whole field would stay orange.
    c.fillRect(v.x - 1, v.y - 1, v.w + 2, v.h + 2,
               vertical(v.y - 1, kOrange, v.bottom(), {206, 86, 0}));
}

void drawVideoField(Canvas& c)
{
    const skin::Rect& v = skin::kVideoField;
    c.fillRect(v.x, v.y, v.w, v.h,
               vertical3(v.y, {50, 26, 12}, v.y + v.h * 0.55, {118, 72, 22}, v.bottom(),
                         {176, 126, 40}));

    // Lighter lower part below a shallow arc.
    const double arcEnds = v.bottom() - 52;
    const double arcTop = v.bottom() - 92;
    QPainterPath lower;
    lower.moveTo(v.x, arcEnds);
    // A quadratic curve rises just halfway to its control point, so that point is put twice as
    // high. With ends at 52 and the top at 92 above the bottom, it lies at 132, and (52 + 132) / 2
    // = 92.
    lower.quadTo(v.x + v.w / 2.0, arcTop - (arcEnds - arcTop), v.right(), arcEnds);
    lower.lineTo(v.right(), v.bottom());
    lower.lineTo(v.x, v.bottom());
    lower.closeSubpath();
    c.fill(lower, vertical(arcTop, {255, 214, 140, 52}, v.bottom(), {255, 222, 150, 84}));
    QPainterPath rim;
    rim.moveTo(v.x, arcEnds);
    // Repeats the arc as an open path, since stroking the closed area would also line its sides
    // and bottom. Keep both curves equal.
    rim.quadTo(v.x + v.w / 2.0, arcTop - (arcEnds - arcTop), v.right(), arcEnds);
    c.stroke(rim, 1.2, solid({255, 226, 160, 110}));

    // The logo: a ring around a play mark above the word, embossed into the field.
    const QPointF m(v.x + v.w / 2.0, v.y + 150);
    QPainterPath ring;
    ring.addEllipse(m, 44, 44);
    QPainterPathStroker stroker;
    stroker.setWidth(6);
    // The stroked ring covers radii 41 to 47, and the play mark stays within 28 of the centre, so
    // the two never touch.
    const QPainterPath mark = united(
        {stroker.createStroke(ring),
         polygon({m + QPointF(-14, -24), m + QPointF(27, 0), m + QPointF(-14, 24)})});
    // The box is 164 wide and centred on m. Six letters of 19 leave five gaps of 10.
    const QPainterPath word =
        wordSkeleton("ORVANE", QRectF(m.x() - 82, m.y() + 66, 164, 24), 19.0);
    c.fill(mark.translated(2, 2), solid({24, 10, 2, 120}));
    c.stroke(word.translated(2, 2), 3.6, solid({24, 10, 2, 120}));
    // One gradient runs from the ring's centre line at the top to just below the word, so mark and
    // lettering are shaded as one piece. Alpha 200 lets some of the field show through.
    const Paint gold = vertical(m.y() - 44, {255, 226, 160, 200}, m.y() + 92, {236, 170, 70, 200});
    c.fill(mark, gold);
    c.stroke(word, 3.6, gold);
}

void drawControlBar(Canvas& c)
{
    const skin::Rect& b = skin::kControlBar;
    // The gradient ends where the last three rows begin; those are then overwritten by lines that
    // get lighter towards the bottom edge.
    c.fillRect(b.x, b.y, b.w, b.h, vertical(b.y, {56, 56, 61}, b.bottom() - 3, {22, 22, 25}));
    c.fillRect(b.x, b.y, b.w, 1, solid({14, 14, 15}));
    c.fillRect(b.x, b.bottom() - 3, b.w, 1, solid({60, 60, 64}));
    c.fillRect(b.x, b.bottom() - 2, b.w, 1, solid({92, 92, 97}));
    c.fillRect(b.x, b.bottom() - 1, b.w, 1, solid({126, 126, 132}));
}

void drawGroove(Canvas& c)
{
    const QRectF g = rectF(skin::kPositionGroove);
    // The outer shape goes from dark to light and shows as a one-pixel rim around the darker
    // inside. The bright lower edge makes the groove look sunken.
    c.fill(rectPath(g, 4), vertical(g.top(), {4, 4, 5}, g.bottom(), {104, 104, 110}));
    c.fill(rectPath(g.adjusted(1, 1, -1, -1), 3),
           vertical(g.top() + 1, {3, 3, 4}, g.bottom() - 1, {30, 30, 33}));
}

void drawVolumeWedge(Canvas& c)
{
    const QRectF w = rectF(skin::kVolumeWedge);
    const QPainterPath wedge =
        polygon({w.bottomLeft(), w.topRight(), w.bottomRight()});
    const Paint lit = vertical(w.top(), {255, 158, 48}, w.bottom(), {214, 88, 0});
    const Paint dim = vertical(w.top(), {84, 84, 90}, w.bottom(), {48, 48, 52});
    // One past the last lit column. Paint is asked at pixel centres, so the last lit column
    // compares as last + 0.5 and the next as last + 1.5, which puts the colour change exactly
    // between two columns.
    const double litEnd = skin::kVolumeWedgeLitLast + 1;
    c.fill(wedge, [&](double x, double y) { return x < litEnd ? lit(x, y) : dim(x, y); });
}

void drawSizeGrip(Canvas& c)
{
    const skin::Rect& g = skin::kSizeGrip;
    for (int row = 0; row < 4; ++row) {
        // Row 0 has a dot in column 3 alone and row 3 has all four, ten dots in a triangle at the
        // lower right. The light dot is drawn after its shadow and covers the pixel they share.
        for (int col = 3 - row; col < 4; ++col) {
            const int x = g.x + 1 + 4 * col;
            const int y = g.y + 2 + 4 * row;
            c.fillRect(x + 1, y + 1, 2, 2, solid({8, 8, 9}));
            c.fillRect(x, y, 2, 2, solid({134, 134, 140}));
        }
    }
}

void drawButtons(Canvas& c, PlayerLook look)
{
    // Down lights all the glyphs at once. State keeps the normal look but shows bars in place of
    // the play mark and a red slash over the speaker.
    const bool lit = look == PlayerLook::Down;
    const bool state = look == PlayerLook::State;

    // Glyph centres come from the button square, not from the clickable area, because the square
    // does not fill the area evenly. The numbers index the layout's area list, so reordering that
    // list means changing them here and below.
    const QPointF full = titleButtonRect(skin::kAreas[0]).center();
    const QPointF minimise = titleButtonRect(skin::kAreas[1]).center();
    const QPointF quit = titleButtonRect(skin::kAreas[2]).center();
    drawTitleButton(c, skin::kAreas[0], lit);
    drawTitleButton(c, skin::kAreas[1], lit);
    drawTitleButton(c, skin::kAreas[2], lit);
    const Rgba titleEmboss{220, 220, 226, 90};
    drawGlyph(c, fullScreenGlyph(full), lit, kGlyphDark, titleEmboss);
    drawGlyph(c, minimiseGlyph(minimise), lit, kGlyphDark, titleEmboss);
    drawGlyph(c, crossGlyph(quit), lit, kGlyphDark, titleEmboss);

    const QPointF play = centre(skin::kAreas[5]);
    const QPointF stop = centre(skin::kAreas[4]);
    drawRedButton(c, play);
    drawRedButton(c, stop);
    const Rgba redEmboss{255, 130, 110, 70};
    if (state) {
        // The bars cover -6 to -2 and 2 to 6, which is even about the centre. Each gets a black
        // rim one pixel wide on all sides, leaving 2 of the gap of 4 between them.
        for (double dx : {-6.0, 2.0}) {
            const QRectF bar(play.x() + dx, play.y() - 8, 4, 16);
            c.fill(rectPath(bar.adjusted(-1, -1, 1, 1)), solid({0, 0, 0}));
            c.fill(rectPath(bar), solid(kLit));
        }
    } else {
        drawGlyph(c, playGlyph(play), lit, kRedGlyph, redEmboss);
    }
    drawGlyph(c, stopGlyph(stop), lit, kRedGlyph, redEmboss);

    const Rgba silverEmboss{240, 240, 244, 120};
    // Pairs an area index with the function that draws its glyph, so that all the small buttons go
    // through the same steps.
    const struct {
        int area;
        QPainterPath (*glyph)(QPointF);
    } small[] = {{3, slowGlyph}, {7, fastGlyph}, {8, ejectGlyph}, {12, flagGlyph},
                 {11, speakerGlyph}};
    for (const auto& b : small) {
        const QPointF m = centre(skin::kAreas[static_cast<size_t>(b.area)]);
        drawSmallButton(c, m);
        drawGlyph(c, b.glyph(m), lit, kGlyphDark, silverEmboss);
    }
    if (state) {
        const QPointF m = centre(skin::kAreas[11]);
        QPainterPath slash;
        slash.moveTo(m + QPointF(-7, 7));
        slash.lineTo(m + QPointF(7, -7));
        // Comes after the loop so that it lies over the finished speaker button.
        c.stroke(slash, 2.4, solid({255, 0, 0}), Qt::FlatCap);
    }
}

// White key pixels: the first and last row and column, and the cut-outs at the corners.
void drawPlayerKey(Canvas& c)
{
    // The fills are opaque and on whole pixels, so key pixels end up exactly white whatever was
    // drawn there before.
    const int w = c.width();
    const int h = c.height();
    c.fillRect(0, 0, w, 1, solid(kWhite));
    c.fillRect(0, h - 1, w, 1, solid(kWhite));
    c.fillRect(0, 0, 1, h, solid(kWhite));
    c.fillRect(w - 1, 0, 1, h, solid(kWhite));
    // Entry i belongs to row 1 + i, as row 0 is already white. The left list sets the count for
    // both sides, so the right list must be at least as long.
    for (size_t i = 0; i < skin::kTopLeftCut.size(); ++i) {
        const int y = 1 + static_cast<int>(i);
        c.fillRect(0, y, skin::kTopLeftCut[i], 1, solid(kWhite));
        c.fillRect(w - skin::kTopRightCut[i], y, skin::kTopRightCut[i], 1, solid(kWhite));
    }
    for (size_t i = 0; i < skin::kBottomLeftCut.size(); ++i) {
        const int y = skin::kFirstBottomCutRow + static_cast<int>(i);
        c.fillRect(0, y, skin::kBottomLeftCut[i], 1, solid(kWhite));
        // The cut is measured inwards from the right edge: a value of 3 whitens columns w - 3 to w
        // - 1.
        c.fillRect(w - skin::kBottomRightCut[i], y, skin::kBottomRightCut[i], 1, solid(kWhite));
    }
}

} // namespace

QImage playerPicture(PlayerLook look)
{
    // The frame comes before the field that covers its middle, and the buttons come after the
    // bands they sit on. The key goes last, or soft edges and shading could tint its white.
    Canvas c(skin::kPlayerWidth, skin::kPlayerHeight, kBody);
    drawTitleBand(c);
    drawSides(c);
    drawVideoFrame(c);
    drawVideoField(c);
    drawControlBar(c);
    drawGroove(c);
    drawVolumeWedge(c);
    drawSizeGrip(c);
    drawButtons(c, look);
    drawPlayerKey(c);
    return c.image();
}

QImage playlistPicture()
{
    const int w = skin::kPlaylistWidth;
    const int h = skin::kPlaylistHeight;
    const int fw = skin::kPlaylistFrameWidth;
    Canvas c(w, h, {11, 11, 11});

    const Rgba frame[] = {{72, 72, 72}, {142, 142, 142}, {100, 100, 100}, {40, 40, 40}};
    // Walks inwards from both edges at once, so the right border mirrors the left. The frame width
    // must not exceed the four colours listed.
    for (int i = 0; i < fw; ++i) {
        c.fillRect(i, 0, 1, h, solid(frame[i]));
        c.fillRect(w - 1 - i, 0, 1, h, solid(frame[i]));
    }

    const skin::Rect& head = skin::kPlaylistHeader;
    c.fillRect(head.x, head.y, head.w, head.h,
               vertical(head.y + 1, {66, 66, 70}, head.bottom() - 1, {0, 0, 0}));
    c.fillRect(head.x, head.y, head.w, 1, solid({114, 114, 114}));

    const skin::Rect& body = skin::kPlaylistBody;
    c.fillRect(body.x, body.y, body.w, body.h, solid({11, 11, 11}));

    const skin::Rect& foot = skin::kPlaylistFooter;
    c.fillRect(foot.x, foot.y, foot.w, foot.h,
               vertical3(foot.y, {31, 31, 31}, foot.y + foot.h / 2.0, {9, 9, 9}, foot.bottom() - 1,
                         {60, 60, 60}));

    const skin::Rect& edge = skin::kPlaylistBottomEdge;
    c.fillRect(edge.x, edge.y, edge.w, edge.h,
               vertical(edge.y, {40, 40, 43}, edge.bottom() - 1, {112, 112, 118}));

    const skin::Rect& grip = skin::kPlaylistGrip;
    for (int row = 0; row < 6; ++row) {
        // Rows 0 to 2 have a dot in the right column alone and rows 3 to 5 have two, nine dots in
        // all.
        for (int col = row < 3 ? 1 : 0; col < 2; ++col) {
            const int x = grip.x + 4 * col;
            const int y = grip.y + 4 * row;
            c.fillRect(x + 1, y + 1, 2, 2, solid({4, 4, 5}));
            c.fillRect(x, y, 2, 2, solid({128, 128, 134}));
        }
    }

    // Unlike in the player picture, the side columns are not whitened in full; between the corner
    // cuts they keep the frame's outer colour.
    c.fillRect(0, 0, w, 1, solid(kWhite));
    c.fillRect(0, h - 1, w, 1, solid(kWhite));
    for (size_t i = 0; i < skin::kPlaylistTopLeftCut.size(); ++i) {
        const int y = 1 + static_cast<int>(i);
        c.fillRect(0, y, skin::kPlaylistTopLeftCut[i], 1, solid(kWhite));
        c.fillRect(w - skin::kPlaylistTopRightCut[i], y, skin::kPlaylistTopRightCut[i], 1,
                   solid(kWhite));
    }
    for (size_t i = 0; i < skin::kPlaylistBottomLeftCut.size(); ++i) {
        // Uses the same starting row as the player's lower cuts, so a change to that constant
        // moves both pictures' corners.
        const int y = skin::kFirstBottomCutRow + static_cast<int>(i);
        c.fillRect(0, y, skin::kPlaylistBottomLeftCut[i], 1, solid(kWhite));
        c.fillRect(w - skin::kPlaylistBottomRightCut[i], y, skin::kPlaylistBottomRightCut[i], 1,
                   solid(kWhite));
    }
    return c.image();
}

QImage volumeChannel()
{
    const skin::Rect& r = skin::kVolumeChannel;
    Canvas c(r.w, r.h, kMagenta);
    const int bottom = skin::kVolumeChannelBottomRow;
    const auto& steps = skin::kVolumeChannelSteps;
    for (size_t i = 0; i < steps.size(); ++i) {
        // A step ends one column before the next begins, so the steps must be listed from left to
        // right. Starts at 4 and 10 would make the first one cover 4 to 9, a width of 6.
        const int last = i + 1 < steps.size() ? steps[i + 1].firstColumn - 1
                                              : skin::kVolumeChannelLastColumn;
        const int top = steps[i].topRow;
        const int width = last - steps[i].firstColumn + 1;
        c.fillRect(steps[i].firstColumn, top, width, 1, solid({62, 20, 6}));
        // The gradient is anchored to the last step and not to the current one, so a given row has
        // the same shade in all steps. The halves are pixel centres, which lets the bottom row
        // take the end colour exactly.
        c.fillRect(steps[i].firstColumn, top + 1, width, bottom - top,
                   vertical(steps.back().topRow + 1.5, {127, 38, 8}, bottom + 0.5,
                            {197, 148, 53}));
    }
    return c.image();
}

QImage progressChannel()
{
    const skin::Rect& r = skin::kProgressChannel;
    const skin::Rect& bar = skin::kProgressChannelBar;
    Canvas c(r.w, r.h, kMagenta);
    c.fillRect(bar.x, bar.y, bar.w, 1, solid({83, 46, 37}));
    // Runs from the centre of the second row to the centre of the last, so both end colours appear
    // unmixed. The first row is the dark line above.
    c.fillRect(bar.x, bar.y + 1, bar.w, bar.h - 1,
               vertical(bar.y + 1.5, {138, 35, 4}, bar.bottom() - 0.5, {197, 148, 53}));
    return c.image();
}

// A plain block of one colour; the size is left to the caller.
QImage sliderThumb(int width, int height)
{
    return Canvas(width, height, kThumb).image();
}

QImage buttonFace(bool down)
{
    const skin::Rect& r = skin::kButtonFace;
    Canvas c(r.w, r.h, kBody);
    // Raised face lit from above; the pressed face is sunk: dark rim at the top left.
    const Rgba rimTop = down ? Rgba{4, 4, 4} : Rgba{132, 132, 132};
    const Rgba rimBottom{68, 68, 68};
    const Rgba top = down ? Rgba{14, 14, 14} : Rgba{124, 124, 124};
    const Rgba middle = down ? Rgba{24, 24, 24} : Rgba{104, 104, 104};
    const Rgba lower = down ? Rgba{34, 34, 34} : Rgba{94, 94, 94};
    const Rgba bottom = down ? Rgba{50, 50, 50} : Rgba{78, 78, 78};
    const double half = r.h / 2.0;
    c.fillRect(0, 0, r.w, r.h, solid(rimBottom));
    // Covers all but the last row and column, where the lower rim colour stays visible. The face
    // then leaves one pixel of this colour along the top and left.
    c.fillRect(0, 0, r.w - 1, r.h - 1, solid(rimTop));
    // Two gradients meet at half height with a deliberate jump, from 104 to 94 on the raised face
    // and from 24 to 34 on the pressed one.
    c.fillRect(1, 1, r.w - 2, r.h - 2, [&](double x, double y) {
        return y < half ? vertical(1, top, half, middle)(x, y)
                        : vertical(half, lower, r.h - 1, bottom)(x, y);
    });
    return c.image();
}

QImage appIcon()
{
    const int n = skin::kIconSize;
    Canvas c(n, n, {212, 230, 234});
    const QPointF m(n / 2.0, n / 2.0);
    // Lies 0.8 lower and is slightly larger than the disc, so it shows mainly below it as a soft
    // shadow.
    c.fill(circle(m + QPointF(0, 0.8), 21.8), solid({150, 170, 176}));
    c.fill(circle(m, 21.4), solid({132, 52, 0}));
    c.fill(circle(m, 20.2), vertical(m.y() - 20, {255, 170, 72}, m.y() + 20, {222, 92, 0}));
    QPainterPath gloss;
    gloss.addEllipse(QRectF(m.x() - 14, m.y() - 19, 28, 16));
    c.fill(gloss, vertical(m.y() - 19, {255, 240, 220, 150}, m.y() - 3, {255, 240, 220, 0}));

    const QRectF square(m.x() - 9, m.y() - 9, 18, 18);
    c.fill(rectPath(square.translated(0, 1), 3.5), solid({110, 40, 0, 140}));
    // Serves as the border: the lighter face on top is one pixel smaller on each side, with its
    // corner radius reduced by one to match.
    c.fill(rectPath(square, 3.5), solid({104, 104, 110}));
    c.fill(rectPath(square.adjusted(1, 1, -1, -1), 2.5),
           vertical(square.top(), {246, 246, 248}, square.bottom(), {170, 170, 176}));
    c.fill(rectPath(QRectF(square.left() + 2, square.top() + 2, 14, 7), 2),
           vertical(square.top() + 2, {255, 255, 255, 170}, square.top() + 9,
                    {255, 255, 255, 20}));
    // The canvas is opaque, so the alpha channel added here is 255 throughout and the pale ground
    // remains part of the icon.
    return c.image().convertToFormat(QImage::Format_ARGB32);
}

} // namespace skingen
