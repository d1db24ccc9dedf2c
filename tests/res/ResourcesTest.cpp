// The compiled-in skin: file format, sizes, key colours and the element positions that the
// program relies on, and that skingen still draws exactly the committed files.
#include "res/Resources.h"
#include "res/resource.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// A picture's resource number and the size it must have. The number also names its file,
// res/bitmaps/<id>.bmp, so one table serves the checks of the raw files, of the loaded images and
// of skingen's output.
struct Picture {
    int id;
    int width, height;
};

constexpr std::array<Picture, 10> kPictures{{{IDB_SKIN_NORMAL, 579, 478},
                                             {IDB_SKIN_DOWN, 579, 478},
                                             {IDB_SKIN_STATE, 579, 478},
                                             {IDB_PLAYLIST_SKIN, 290, 478},
                                             {IDB_VOLUME_CHANNEL, 57, 16},
                                             {IDB_VOLUME_THUMB, 10, 19},
                                             {IDB_PROGRESS_CHANNEL, 58, 26},
                                             {IDB_PROGRESS_THUMB, 45, 19},
                                             {IDB_BUTTON_NORMAL, 69, 21},
                                             {IDB_BUTTON_DOWN, 69, 21}}};

// qRgb gives these an alpha of 255, so they compare equal only to pixels whose alpha is 255 too;
// rgb() below sees to that.
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kMagenta = qRgb(255, 0, 255);
const QRgb kLit = qRgb(243, 196, 126);

// A file that can't be opened reads as empty, the same as a file without content, so callers check
// the size before they rely on the bytes. Relative paths such as "res/..." need the test to run in
// the directory that holds res.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads an unsigned little-endian number by starting at its last, highest byte: 43 02 (hex) gives
// 0x02, then 0x0243 = 579. The caller must make sure that at + bytes lies within the data.
std::uint32_t le(const QByteArray& b, int at, int bytes)
{
    std::uint32_t v = 0;
    // Without the cast, a byte from 0x80 up could be sign-extended where char is signed and
    // overwrite the higher bits.
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Forces alpha to 255 so that only the colour counts in a comparison. It would hide transparency,
// which is why the icon test reads its pixels directly.
QRgb rgb(const QImage& image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000u;
}

// Corner cut-outs: white pixels at the left and right end of the first and last rows of the
// side, rows 0 and height-1 entirely white.
struct KeyTable {
    std::vector<int> topLeft, topRight;       // rows 1..7
    std::vector<int> bottomLeft, bottomRight; // rows 469..476
    int side;                                 // white pixels at each end of the rows between
};

// Tells whether the table makes (x, y) white. The row numbers are fixed for pictures 478 high: the
// last row, 477, is answered first, so y - 469 stays within the eight bottom entries. In row 1 of
// the 579 wide player, 8 at each end means x below 8 or from 571 on.
bool isKey(const KeyTable& t, int width, int height, int x, int y)
{
    if (y == 0 || y == height - 1)
        return true;
    int left = t.side;
    int right = t.side;
    if (y <= 7) {
        left = t.topLeft[static_cast<size_t>(y - 1)];
        right = t.topRight[static_cast<size_t>(y - 1)];
    } else if (y >= 469) {
        left = t.bottomLeft[static_cast<size_t>(y - 469)];
        right = t.bottomRight[static_cast<size_t>(y - 469)];
    }
    return x < left || x >= width - right;
}

const KeyTable kPlayerKey{{8, 6, 5, 4, 3, 2, 2},
                          {8, 6, 5, 4, 3, 2, 1},
                          {2, 3, 3, 4, 5, 6, 7, 9},
                          {1, 2, 2, 3, 4, 5, 6, 8},
                          1};
// A side of 0 means that the rows between the corners hold no white at all, and a 0 in a corner
// list that this end of the row isn't cut.
const KeyTable kPlaylistKey{{4, 3, 2, 2, 1, 1, 1},
                            {4, 3, 2, 2, 1, 1, 0},
                            {1, 1, 1, 2, 2, 3, 3, 4},
                            {0, 1, 1, 1, 2, 2, 3, 4},
                            0};

// Checks every pixel of `image` against the key table and returns the number of white ones.
int expectWhiteExactlyAtKey(const QImage& image, const KeyTable& t, int id)
{
    // The comparison works both ways: white inside the artwork fails just as a coloured pixel in a
    // cut-out does. EXPECT lets the scan go on, so one run reports all wrong pixels.
    int white = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool isWhite = rgb(image, x, y) == kWhite;
            EXPECT_EQ(isWhite, isKey(t, image.width(), image.height(), x, y))
                << "picture " << id << " at " << x << "," << y;
            white += isWhite;
        }
    }
    return white;
}

// Half-open on the right and at the bottom, so neighbours share no pixel: {500, 3, 23, 23} ends at
// column 522 and the next button starts at 523.
struct Area {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Button areas of the player with the index of the area table.
const std::array<std::pair<int, Area>, 10> kButtons{{{0, {523, 3, 23, 23}},
                                                     {1, {500, 3, 23, 23}},
                                                     {2, {546, 3, 23, 23}},
                                                     {3, {98, 444, 28, 28}},
                                                     {4, {54, 435, 40, 40}},
                                                     {5, {12, 435, 40, 40}},
                                                     {7, {126, 444, 28, 28}},
                                                     {8, {160, 444, 28, 28}},
                                                     {11, {434, 441, 28, 28}},
                                                     {12, {190, 441, 28, 28}}}};

// Looks for an exact match and is content with a single pixel. The area must lie inside the image,
// as nothing is clipped here.
bool hasColour(const QImage& image, const Area& a, QRgb colour)
{
    for (int y = a.y; y < a.y + a.h; ++y)
        for (int x = a.x; x < a.x + a.w; ++x)
            if (rgb(image, x, y) == colour)
                return true;
    return false;
}

} // namespace

TEST(Resources, bitmapFiles_areUncompressed24BitWithInfoHeaderAndNoColourTable)
{
    for (const Picture& p : kPictures) {
        SCOPED_TRACE(p.id);
        const QByteArray b = readFile(QStringLiteral("res/bitmaps/%1.bmp").arg(p.id));
        // Stops at a missing or short file, since the header fields below are read without a
        // bounds check of their own.
        ASSERT_GE(b.size(), 54);
        // Each row is padded to a multiple of four bytes: 10 pixels take 30 bytes and are stored
        // in 32, so the picture of 10 x 19 has a file of 54 + 32 * 19 = 662 bytes.
        const std::uint32_t rowBytes = (p.width * 3 + 3) / 4 * 4;
        EXPECT_EQ(b.left(2), QByteArray("BM"));
        EXPECT_EQ(le(b, 2, 4), static_cast<std::uint32_t>(b.size()));
        EXPECT_EQ(le(b, 10, 4), 54u); // pixels right after the headers: no colour table
        EXPECT_EQ(le(b, 14, 4), 40u);
        EXPECT_EQ(le(b, 18, 4), static_cast<std::uint32_t>(p.width));
        EXPECT_EQ(le(b, 22, 4), static_cast<std::uint32_t>(p.height)); // bottom-up
        EXPECT_EQ(le(b, 26, 2), 1u);
        EXPECT_EQ(le(b, 28, 2), 24u);
        // 0 stands for uncompressed pixels; the 0 at offset 46 says that no colours are listed.
        EXPECT_EQ(le(b, 30, 4), 0u);
        EXPECT_EQ(le(b, 46, 4), 0u);
        // The size must match exactly, so neither cut-off rows nor trailing bytes pass.
        EXPECT_EQ(static_cast<std::uint32_t>(b.size()), 54 + rowBytes * p.height);
    }
}

TEST(Resources, loadBitmap_givesEachPictureAtItsSizeIn32Bits)
{
    for (const Picture& p : kPictures) {
        SCOPED_TRACE(p.id);
        const QImage image = res::loadBitmap(p.id);
        EXPECT_EQ(image.size(), QSize(p.width, p.height));
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
    }
}

TEST(Resources, loadBitmap_givesNullImage_forNumberThatIsNoPicture)
{
    // Numbers that belong to other kinds of resources must give a null image just as 0 and
    // negative ones do.
    for (int id : {0, -1, IDI_PLAYER, IDD_PLAYER, 131, 145})
        EXPECT_TRUE(res::loadBitmap(id).isNull()) << id;
}

TEST(Resources, playerPictures_areWhiteExactlyAtBorderAndCornerCutOuts)
{
    // The count follows from the table: two full rows (2 * 579 = 1158), one pixel at each end of
    // the 461 rows between the corners (922) and the corner entries (30 + 29 + 39 + 31 = 129) make
    // 2209. It catches an image that failed to load, which has no pixels to compare, and a table
    // changed along with the pictures.
    for (int id : {IDB_SKIN_NORMAL, IDB_SKIN_DOWN, IDB_SKIN_STATE})
        EXPECT_EQ(expectWhiteExactlyAtKey(res::loadBitmap(id), kPlayerKey, id), 2209) << id;
}

TEST(Resources, normalPicture_hasOrangeInnerLineAndVolumeWedgeLitUpToColumn521)
{
    const QImage p = res::loadBitmap(IDB_SKIN_NORMAL);
    EXPECT_EQ(rgb(p, 289, 28), qRgb(255, 117, 0));
    // Judges by the distance of red from blue, so shades of orange pass and greys, where the two
    // are equal, don't. Columns 521 and 522 pin the edge between the lit and the unlit part of the
    // wedge.
    const auto orange = [](QRgb c) { return qRed(c) - qBlue(c) > 100; };
    EXPECT_TRUE(orange(p.pixel(521, 461)));
    EXPECT_FALSE(orange(p.pixel(522, 461)));
    EXPECT_FALSE(orange(p.pixel(546, 461)));
    EXPECT_EQ(rgb(p, 300, 25), qRgb(0, 0, 0));
}

TEST(Resources, downPicture_differsOnlyInsideButtonsAndLightsEachOfThem)
{
    const QImage normal = res::loadBitmap(IDB_SKIN_NORMAL);
    const QImage down = res::loadBitmap(IDB_SKIN_DOWN);
    for (int y = 0; y < normal.height(); ++y) {
        for (int x = 0; x < normal.width(); ++x) {
            // Only pixels that differ need a button around them. Both pictures are read at the
            // same coordinates, so they must be of equal size.
            if (rgb(normal, x, y) == rgb(down, x, y))
                continue;
            bool inButton = false;
            for (const auto& [index, area] : kButtons)
                inButton = inButton || area.contains(x, y);
            EXPECT_TRUE(inButton) << x << "," << y;
        }
    }
    // The loop above would also pass if both pictures were the same. Finding the lit colour in
    // each button of the down picture, and in none of the normal one, shows that every button
    // really changes.
    for (const auto& [index, area] : kButtons) {
        EXPECT_TRUE(hasColour(down, area, kLit)) << "area " << index;
        EXPECT_FALSE(hasColour(normal, area, kLit)) << "area " << index;
    }
}

TEST(Resources, statePicture_differsOnlyByPauseBarsAndRedMuteCross)
{
    const QImage normal = res::loadBitmap(IDB_SKIN_NORMAL);
    const QImage state = res::loadBitmap(IDB_SKIN_STATE);
    // The same rectangles as entries 5 and 11 of kButtons.
    const Area pause{12, 435, 40, 40};
    const Area sound{434, 441, 28, 28};
    for (int y = 0; y < normal.height(); ++y) {
        for (int x = 0; x < normal.width(); ++x) {
            if (rgb(normal, x, y) != rgb(state, x, y)) {
                EXPECT_TRUE(pause.contains(x, y) || sound.contains(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(hasColour(state, pause, kLit));
    EXPECT_TRUE(hasColour(state, pause, qRgb(0, 0, 0)));
    EXPECT_TRUE(hasColour(state, sound, qRgb(255, 0, 0)));
    // Shows that the red found in the state picture is not already part of the normal one.
    EXPECT_FALSE(hasColour(normal, sound, qRgb(255, 0, 0)));
}

TEST(Resources, playlistPicture_hasItsKeyFrameAndBands)
{
    const QImage p = res::loadBitmap(IDB_PLAYLIST_SKIN);
    expectWhiteExactlyAtKey(p, kPlaylistKey, IDB_PLAYLIST_SKIN);
    EXPECT_EQ(rgb(p, 100, 1), qRgb(114, 114, 114));
    // ASSERT ends the test at the first wrong pixel; a wrong background could otherwise report 282
    // * 400 failures. Row 426, checked next, is where the following band begins.
    for (int y = 26; y <= 425; ++y)
        for (int x = 4; x <= 285; ++x)
            ASSERT_EQ(rgb(p, x, y), qRgb(11, 11, 11)) << x << "," << y;
    EXPECT_EQ(rgb(p, 100, 426), qRgb(31, 31, 31));
}

TEST(Resources, volumeChannel_isMagentaAroundSteppedWedge)
{
    const QImage c = res::loadBitmap(IDB_VOLUME_CHANNEL);
    // Top row of the wedge from each column on; the wedge reaches down to row 12.
    const std::array<std::pair<int, int>, 9> steps{
        {{4, 10}, {9, 9}, {15, 8}, {20, 7}, {25, 6}, {30, 5}, {35, 4}, {41, 3}, {46, 2}}};
    for (int x = 0; x < c.width(); ++x) {
        // The steps are in ascending order and the last one reached wins: column 22 passes 4, 9,
        // 15 and 20, so its wedge covers rows 7 to 12. Columns outside 4..51 keep -1 and must be
        // magenta from top to bottom.
        int top = -1;
        if (x >= 4 && x <= 51)
            for (const auto& [from, row] : steps)
                if (x >= from)
                    top = row;
        for (int y = 0; y < c.height(); ++y) {
            const bool wedge = top >= 0 && y >= top && y <= 12;
            EXPECT_EQ(rgb(c, x, y) != kMagenta, wedge) << x << "," << y;
        }
    }
    EXPECT_EQ(rgb(c, 50, 12), qRgb(197, 148, 53));
}

TEST(Resources, progressChannel_isMagentaExceptItsBar)
{
    const QImage c = res::loadBitmap(IDB_PROGRESS_CHANNEL);
    for (int y = 0; y < c.height(); ++y) {
        for (int x = 0; x < c.width(); ++x) {
            // The bar takes 56 x 10 of the 58 x 26 pixels, with one magenta column on either side.
            const bool bar = x >= 1 && x <= 56 && y >= 9 && y <= 18;
            EXPECT_EQ(rgb(c, x, y) != kMagenta, bar) << x << "," << y;
        }
    }
    // Each of these rows has one colour along the whole bar; rows 11 to 17 are only required not
    // to be magenta.
    for (int x = 1; x <= 56; ++x) {
        EXPECT_EQ(rgb(c, x, 9), qRgb(83, 46, 37));
        EXPECT_EQ(rgb(c, x, 10), qRgb(138, 35, 4));
        EXPECT_EQ(rgb(c, x, 18), qRgb(197, 148, 53));
    }
}

TEST(Resources, thumbs_areSolidOrange)
{
    for (int id : {IDB_VOLUME_THUMB, IDB_PROGRESS_THUMB}) {
        const QImage t = res::loadBitmap(id);
        for (int y = 0; y < t.height(); ++y)
            for (int x = 0; x < t.width(); ++x)
                ASSERT_EQ(rgb(t, x, y), qRgb(255, 128, 64)) << id << " at " << x << "," << y;
    }
}

TEST(Resources, buttonFaces_areGreyWithoutMagentaAndDownIsDarker)
{
    const QImage normal = res::loadBitmap(IDB_BUTTON_NORMAL);
    const QImage down = res::loadBitmap(IDB_BUTTON_DOWN);
    // The loops take their bounds from the normal face and read the down face at the same places.
    ASSERT_EQ(normal.size(), down.size());
    for (int y = 0; y < normal.height(); ++y) {
        for (int x = 0; x < normal.width(); ++x) {
            const QRgb n = rgb(normal, x, y);
            const QRgb d = rgb(down, x, y);
            // The brightness limits alone wouldn't find magenta in the normal face: its qGray is
            // 127, within 68..132.
            EXPECT_NE(n, kMagenta);
            EXPECT_NE(d, kMagenta);
            EXPECT_GE(qGray(n), 68) << x << "," << y;
            EXPECT_LE(qGray(n), 132) << x << "," << y;
            // The two ranges meet at 68, so no pixel of the down face can be brighter than the
            // same pixel of the normal one.
            EXPECT_LE(qGray(d), 68) << x << "," << y;
        }
    }
}

TEST(Resources, icon_is48SquareFullyOpaqueOnPaleBackground)
{
    const QImage icon(QStringLiteral(":/icons/orvane.png"));
    ASSERT_EQ(icon.size(), QSize(48, 48));
    EXPECT_TRUE(icon.hasAlphaChannel());
    // The image has an alpha channel, yet no pixel may use it, not even at the edges.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ(qAlpha(icon.pixel(x, y)), 255) << x << "," << y;
    for (auto [x, y] : {std::pair{0, 0}, {47, 0}, {0, 47}, {47, 47}})
        EXPECT_EQ(icon.pixel(x, y), qRgba(212, 230, 234, 255));
    EXPECT_TRUE(res::appIcon().availableSizes().contains(QSize(48, 48)));
}

TEST(Resources, skingen_redrawsTheCommittedFilesByteForByte)
{
    // Needs ORVANE_BUILD_DIR in the environment; the next line stops the test with the path it
    // tried if there is no program there.
    const QString skingen = qEnvironmentVariable("ORVANE_BUILD_DIR") + "/bin/skingen";
    ASSERT_TRUE(QFile::exists(skingen)) << qPrintable(skingen);
    // skingen draws into a directory that is removed when the test ends, so the committed files
    // stay untouched.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess run;
    run.start(skingen, {out.path()});
    // Also fails if the program couldn't be started. The exit status comes before the exit code
    // because the code means nothing after a crash.
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    // Paths relative to skingen's output directory and to res alike, as both have the same layout.
    QStringList files{"icons/orvane.png"};
    for (const Picture& p : kPictures)
        files << QStringLiteral("bitmaps/%1.bmp").arg(p.id);
    for (const QString& f : files) {
        const QByteArray drawn = readFile(QDir(out.path()).filePath(f));
        // Two unreadable files would both be empty and compare equal, so this check is what
        // catches a file that skingen didn't write.
        EXPECT_FALSE(drawn.isEmpty()) << qPrintable(f);
        // Compared inside EXPECT_TRUE so that a difference prints the file's name and not the
        // contents of both files.
        EXPECT_TRUE(drawn == readFile("res/" + f)) << qPrintable(f) << " differs from skingen's";
    }
}
