// The real program on a real X server: what the screen shows around and inside its window.
#include "app/BmpSize.h"
#include "res/Resources.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

constexpr QRgb kDesktop = 0x00A050; // a colour the skin does not use at its edges

// A desktop of one colour behind the program, and the program started on top of it.
class Program : public ::testing::Test {
protected:
    QWidget desktop;
    QProcess program;
    QImage screen;
    QPoint origin; // where the centred player window lies

    void SetUp() override
    {
        desktop.setWindowFlags(Qt::FramelessWindowHint);
        desktop.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(kDesktop));
        desktop.setPalette(palette);
        const QRect all = QGuiApplication::primaryScreen()->geometry();
        desktop.setGeometry(all);
        desktop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
        QTest::qWait(100);

        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        origin = QPoint(avail.x() + (avail.width() - 579) / 2, avail.y() + (avail.height() - 478) / 2);

        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/bin/orvane", {});
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    void TearDown() override
    {
        program.kill();
        program.waitForFinished(5000);
    }

    void grab() { screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }
    QRgb at(int x, int y) const { return screen.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFF; }

    // Waits until the player's skin shows at its place: the title band is no desktop.
    bool waitForSkin(const QImage& skin)
    {
        return QTest::qWaitFor([&] {
            grab();
            return at(300, 10) == (skin.pixel(300, 10) & 0xFFFFFF) && at(300, 470) == (skin.pixel(300, 470) & 0xFFFFFF);
        }, 15000);
    }
};

bool underControl(int x, int y)
{
    for (const skin::Rect& r : {skin::kVideoPanel, skin::kPositionSlider, skin::kVolumeSlider})
        if (x >= r.x && x < r.right() && y >= r.y && y < r.bottom())
            return true;
    return false;
}

} // namespace

TEST_F(Program, windowIsShaped_desktopShowsThroughItsKeyPixels_andTheSkinInside)
{
    const CBmpSize skin(IDB_SKIN_NORMAL);
    ASSERT_TRUE(waitForSkin(skin.m_bitmap)) << "the player never showed at the centre of the screen";
    QTest::qWait(200);
    grab();
    screen.save(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/tests/program_screen.png");

    int keyPixels = 0, keyShowingDesktop = 0, skinPixels = 0, skinShown = 0;
    for (int y = 0; y < 478; ++y) {
        for (int x = 0; x < 579; ++x) {
            const QRgb expected = skin.m_bitmap.pixel(x, y) & 0xFFFFFF;
            if (expected == 0xFFFFFF) {
                ++keyPixels;
                keyShowingDesktop += at(x, y) == kDesktop;
            } else if (!underControl(x, y)) {
                ++skinPixels;
                skinShown += at(x, y) == expected;
            }
        }
    }
    EXPECT_EQ(keyPixels, 2209);
    EXPECT_EQ(keyShowingDesktop, keyPixels) << "the shape must leave the key border and corners out";
    EXPECT_EQ(skinShown, skinPixels) << "the face must show picture 129";
    EXPECT_EQ(at(-1, 200), kDesktop);
    EXPECT_EQ(at(300, -1), kDesktop);
    EXPECT_EQ(at(100, 200), 0u) << "the video panel is black";

    // The play list, docked flush with the right edge: picture 141 from its top to its bottom.
    const QImage list = res::loadBitmap(IDB_PLAYLIST_SKIN);
    EXPECT_EQ(at(579 + 150, 200), list.pixel(150, 200) & 0xFFFFFF);
    EXPECT_EQ(at(579 + 150, 1), list.pixel(150, 1) & 0xFFFFFF);
    EXPECT_EQ(at(579 + 150, 476), list.pixel(150, 476) & 0xFFFFFF);
    EXPECT_EQ(at(579 + 150, 478), kDesktop);
    EXPECT_EQ(at(579 + 289, 200), kDesktop) << "289 wide";
}
