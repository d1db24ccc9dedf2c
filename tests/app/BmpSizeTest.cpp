// Skin pictures: the window shape from picture 129, and Draw through both contexts.
#include "app/BmpSize.h"
#include "platform/WindowFace.h"
#include "res/resource.h"
#include "tests/support/PixelXorRegion.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

using orvane::platform::WindowFace;

namespace {

// White pixels at the left and right end of rows 1..7 and 469..476; rows 8..468 have one at
// each end, rows 0 and 477 are white throughout.
struct Cut { int row, left, right; };
// Checks CBmpSize in two ways: the shape it derives from the real skin pictures, and how Draw
// copies pixels into a WindowFace. The expected shape of picture 129 is written out by hand as
// white pixels per row, and a pixel-by-pixel reference covers further pictures. The Draw tests use
// a small picture whose colours encode their own coordinates, so a single pixel read back tells
// where it came from.
const Cut kCuts[] = {
    {1, 8, 8}, {2, 6, 6}, {3, 5, 5}, {4, 4, 4}, {5, 3, 3}, {6, 2, 2}, {7, 2, 1},
    {469, 2, 1}, {470, 3, 2}, {471, 3, 2}, {472, 4, 3}, {473, 5, 4}, {474, 6, 5}, {475, 7, 6}, {476, 9, 8},
};

// Rows missing from the table count as having one white pixel. That is wrong for rows 0 and 477,
// so callers must leave those out themselves.
int cutLeft(int y)
{
    for (const Cut& c : kCuts)
        if (c.row == y)
            return c.left;
    return 1;
}

int cutRight(int y)
{
    for (const Cut& c : kCuts)
        if (c.row == y)
            return c.right;
    return 1;
}

// The rectangles of a QRegion do not overlap, so adding up their sizes counts no pixel twice.
long long area(const QRegion& region)
{
    long long n = 0;
    for (const QRect& r : region)
        n += static_cast<long long>(r.width()) * r.height();
    return n;
}

} // namespace

TEST(BmpSize, shapeOf129_leavesOutExactlyTheKeyBorderAndCorners)
{
    CBmpSize bmp(IDB_SKIN_NORMAL);
    ASSERT_EQ(bmp.m_nWidth, 579);
    ASSERT_EQ(bmp.m_nHeight, 478);
    const QRegion shape = *bmp.CreateColorKeyRgn();
    // Rows 0 and 477 give 2 * 579 = 1158, rows 8 to 468 give 461 * 2 = 922 and the table gives
    // 129, together 2209.
    EXPECT_EQ(579 * 478 - area(shape), 2209);
    for (int y = 0; y < 478; ++y) {
        for (int x = 0; x < 579; ++x) {
            // In row 1, with 8 white pixels at either end, x 8 to 570 is inside.
            const bool inside = y != 0 && y != 477 && x >= cutLeft(y) && x < 579 - cutRight(y);
            ASSERT_EQ(shape.contains(QPoint(x, y)), inside) << "pixel " << x << "," << y;
        }
    }
}

TEST(BmpSize, shape_isThePixelSetOfTheLiteralPerPixelXor)
{
    for (unsigned id : {IDB_SKIN_NORMAL, IDB_PLAYLIST_SKIN, IDB_VOLUME_CHANNEL}) {
        CBmpSize bmp(id);
        EXPECT_EQ(*bmp.CreateColorKeyRgn(), pixelXorRegion(bmp.m_bitmap)) << id;
    }
}

TEST(BmpSize, pictures130And138_haveWhiteExactlyWhere129Has)
{
    const CBmpSize normal(IDB_SKIN_NORMAL);
    for (unsigned id : {IDB_SKIN_DOWN, IDB_SKIN_STATE}) {
        const CBmpSize other(id);
        // Must hold before the loops, which read both pictures at the same coordinates.
        ASSERT_EQ(other.m_bitmap.size(), normal.m_bitmap.size()) << id;
        int mismatches = 0;
        for (int y = 0; y < 478; ++y)
            for (int x = 0; x < 579; ++x)
                mismatches += ((normal.m_bitmap.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) !=
                              ((other.m_bitmap.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF);
        EXPECT_EQ(mismatches, 0) << id;
    }
}

TEST(BmpSize, noPicture_hasSizeZeroAndAnEmptyShape)
{
    CBmpSize none(0);
    EXPECT_EQ(none.m_nWidth, 0);
    EXPECT_EQ(none.m_nHeight, 0);
    EXPECT_EQ(none.LoadFromResource(9999), 0);
    EXPECT_EQ(none.m_nWidth, 0) << "a failed load leaves the size";
    EXPECT_TRUE(none.CreateColorKeyRgn()->isEmpty());
}

namespace {

// A 40 x 30 window and a 20 x 10 picture whose pixel (x, y) has colour (x, y, 7).
class Draw : public ::testing::Test {
protected:
    QWidget window;
    // Made in SetUp on top of `window` and deleted in TearDown, while the window still exists.
    WindowFace* face = nullptr;
    CBmpSize bmp;

    void SetUp() override
    {
        window.resize(40, 30);
        face = new WindowFace(&window);
        bmp.m_bitmap = QImage(20, 10, QImage::Format_RGB32);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                bmp.m_bitmap.setPixel(x, y, qRgb(x, y, 7));
        // The picture is assigned directly and not loaded, so the size fields have to be set to
        // match.
        bmp.m_nWidth = 20;
        bmp.m_nHeight = 10;
    }
    void TearDown() override { delete face; }
    QRgb at(int x, int y) const { return face->image().pixel(x, y) & 0xFFFFFF; }
    static QRgb src(int x, int y) { return static_cast<QRgb>((x << 16) | (y << 8) | 7); }
};

} // namespace

TEST_F(Draw, zeroSizesCopyTheWholePicture_andMinusOneReadsFromZero)
{
    EXPECT_EQ(bmp.Draw(0, *face, 5, 6), 1);
    EXPECT_EQ(at(5, 6), src(0, 0));
    // Drawn at 5, 6, the 20 x 10 picture ends at column 24 and row 15.
    EXPECT_EQ(at(24, 15), src(19, 9));
    EXPECT_EQ(at(25, 15), 0u) << "nothing beyond the picture";
    EXPECT_EQ(at(24, 16), 0u);
}

TEST_F(Draw, sourceOffsetsAndSizesAreUsedAsGiven)
{
    // Three by two pixels go to 0, 0, read from 4, 5 on; target pixel 2, 1 is therefore source
    // pixel 6, 6.
    bmp.Draw(0, *face, 0, 0, 3, 2, 4, 5);
    EXPECT_EQ(at(0, 0), src(4, 5));
    EXPECT_EQ(at(2, 1), src(6, 6));
    EXPECT_EQ(at(3, 0), 0u);
    bmp.Draw(0, *face, 10, 10, 2, 2, 0, 0);
    EXPECT_EQ(at(10, 10), src(0, 0)) << "a source offset of 0 reads from 0";
}

TEST_F(Draw, clientContext_validatesAPendingUpdateRegion_andIsNotClipped)
{
    // The pending region lies away from the drawn rectangle: it is cleared all the same, and it
    // does not hold the drawing back.
    face->invalidate(QRect(0, 0, 2, 2));
    bmp.Draw(0, *face, 10, 10, 4, 4, 0, 0);
    EXPECT_FALSE(face->hasUpdate());
    EXPECT_EQ(at(13, 13), src(3, 3));
}

TEST_F(Draw, paintContext_isClippedToTheUpdateRegion_andValidatesIt)
{
    // Covers x and y 2 to 4, so 4, 4 is the last pixel painted and 5, 5 the first left black.
    face->invalidate(QRect(2, 2, 3, 3));
    bmp.Draw(1, *face, 0, 0, 20, 10, 0, 0);
    EXPECT_FALSE(face->hasUpdate());
    EXPECT_EQ(at(2, 2), src(2, 2));
    EXPECT_EQ(at(4, 4), src(4, 4));
    EXPECT_EQ(at(5, 5), 0u);
    EXPECT_EQ(at(1, 1), 0u);
}
