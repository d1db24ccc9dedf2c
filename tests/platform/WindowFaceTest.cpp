// Window faces: the two drawing contexts, the pending update region, colour keys.
#include "platform/WindowFace.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace orvane::platform;

namespace {

// A window whose paint handler validates and paints green over what was pending.
class FaceWindow : public QWidget {
public:
    WindowFace face{this};
    std::vector<QRegion> paints; // pending region seen by each run of the paint handler
    // The face does not get its size from the widget here; it is set by hand to the same 100 x 80
    // that the fills use.
    FaceWindow() { resize(100, 80); face.resize(size()); }
    void paintEvent(QPaintEvent* e) override
    {
        face.paintEvent(e, [this] {
            // validate() returns the pending region and empties it in one step, so the result must
            // be kept: a second call would have nothing left to clip to.
            const QRegion clip = face.validate();
            paints.push_back(clip);
            // The fill covers the whole window, so only the clip decides which pixels turn green.
            face.paintClipped(clip, [](QPainter& p) { p.fillRect(0, 0, 100, 80, Qt::green); });
        });
    }
};

// Drops the alpha byte, so that colours compare as plain 0xRRGGBB.
QRgb at(const WindowFace& face, int x, int y) { return face.image().pixel(x, y) & 0xFFFFFF; }

} // namespace

TEST(WindowFace, clientPaint_writesAtOnceUnclipped_andDoesNotRunThePaintHandler)
{
    FaceWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Showing the window runs the paint handler once or more. That has to be over and cleared
    // away, or those runs would be counted as the test's own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.paints.empty(); }));
    w.paints.clear();

    w.face.paintClient(QRect(10, 10, 5, 5), [](QPainter& p) { p.fillRect(10, 10, 5, 5, Qt::red); });
    EXPECT_EQ(at(w.face, 12, 12), 0xFF0000u) << "in the face before any paint";
    // Runs the event loop so that a repaint caused by the client draw can happen. Had it gone
    // through the handler, the red would now be green.
    QTest::qWait(30);
    EXPECT_TRUE(w.paints.empty()) << "a client draw's repaint shows the face, it is no update";
    EXPECT_EQ(at(w.face, 12, 12), 0xFF0000u);
}

TEST(WindowFace, invalidate_isPendingUntilThePaintHandlerValidatesIt)
{
    FaceWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.paints.empty(); }));
    w.paints.clear();
    // A blue ground tells pixels the handler left alone from those it painted green.
    w.face.paintClient(w.rect(), [](QPainter& p) { p.fillRect(0, 0, 100, 80, Qt::blue); });

    w.face.invalidate(QRect(20, 20, 10, 10));
    EXPECT_TRUE(w.face.hasUpdate());
    EXPECT_EQ(w.face.updateRect(), QRect(20, 20, 10, 10));
    // The handler runs inside this call; its record is checked without returning to the event
    // loop.
    w.face.updateNow();
    ASSERT_EQ(w.paints.size(), 1u);
    EXPECT_EQ(w.paints[0], QRegion(20, 20, 10, 10));
    EXPECT_FALSE(w.face.hasUpdate());
    EXPECT_EQ(at(w.face, 25, 25), 0x00FF00u) << "painted inside the update region";
    // The update region spans x 20 to 29, so x 35 keeps the blue although the handler's fill
    // reaches over it.
    EXPECT_EQ(at(w.face, 35, 25), 0x0000FFu) << "clipped outside it";
}

TEST(WindowFace, validate_endsThePendingRepaint)
{
    // The window is not shown, so no paint handler can take the region before validate() is called
    // directly.
    FaceWindow w;
    w.face.invalidate(QRect(0, 0, 5, 5));
    EXPECT_EQ(w.face.validate(), QRegion(0, 0, 5, 5));
    EXPECT_FALSE(w.face.hasUpdate());
}

TEST(WindowFace, detached_drawsNothing)
{
    FaceWindow w;
    // From here on invalidate() leaves nothing pending and paintClient() leaves the image as it
    // was; a red fill would read 0xFF0000.
    w.face.detach();
    w.face.invalidate();
    w.face.paintClient(w.rect(), [](QPainter& p) { p.fillRect(0, 0, 100, 80, Qt::red); });
    EXPECT_FALSE(w.face.hasUpdate());
    EXPECT_EQ(at(w.face, 1, 1), 0u);
}

TEST(ColorKey, magentaPixelsAreNotDrawn_evenWhenStretched)
{
    QImage src(4, 1, QImage::Format_RGB32);
    src.setPixel(0, 0, qRgb(255, 0, 255));
    src.setPixel(1, 0, qRgb(10, 20, 30));
    src.setPixel(2, 0, qRgb(255, 0, 254)); // near magenta is a colour like any other
    src.setPixel(3, 0, qRgb(255, 0, 255));
    // Twice the source in both directions: source pixel x lands on columns 2x and 2x + 1, in both
    // rows.
    QImage dst(8, 2, QImage::Format_RGB32);
    dst.fill(qRgb(1, 2, 3));
    {
        QPainter p(&dst);
        drawColorKeyed(p, dst.rect(), src, src.rect());
    }
    // The key columns 0, 1, 6 and 7 keep the ground 0x010203, and 10, 20, 30 comes out as
    // 0x0A141E. Exact values also rule out smooth scaling, which would mix the key into its
    // neighbours.
    const QRgb expected[8] = {0x010203, 0x010203, 0x0A141E, 0x0A141E, 0xFF00FE, 0xFF00FE, 0x010203, 0x010203};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(dst.pixel(x, y) & 0xFFFFFF, expected[x]) << x << "," << y;
}

TEST(ColorKey, region_holdsExactlyThePixelsThatDifferFromTheKey)
{
    QImage img(7, 6, QImage::Format_RGB32);
    img.fill(Qt::white);
    // The black block covers x 1 to 5 and y 1 to 4, leaving a border of the key colour around it.
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 6; ++x)
            img.setPixel(x, y, qRgb(0, 0, 0));
    img.setPixel(3, 2, qRgb(255, 255, 255)); // a hole inside
    img.setPixel(0, 5, qRgb(0, 0, 1));       // a lone pixel in the key border
    const QRegion region = colorKeyRegion(img, qRgb(255, 255, 255));
    // Each pixel is checked both ways, so a region that closes the hole fails just as one that
    // misses the lone pixel, which differs from black by a single step of blue.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            EXPECT_EQ(region.contains(QPoint(x, y)), (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) << x << "," << y;

    QImage plain(5, 5, QImage::Format_RGB32);
    plain.fill(Qt::red);
    EXPECT_TRUE(colorKeyRegion(plain, qRgb(255, 0, 0)).isEmpty()) << "one colour: empty region";
    // A null image has no pixels and gives an empty region too.
    EXPECT_TRUE(colorKeyRegion(QImage(), qRgb(255, 0, 0)).isEmpty());
}
