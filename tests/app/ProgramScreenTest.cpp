// The real program on a real X server: what the screen shows around and inside its window.
#include "app/BmpSize.h"
#include "app/OrvaneDlg.h"
#include "res/Resources.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QCursor>
#include <QFontMetrics>
#include <QApplication>
#include <QMouseEvent>
#include <QTextLayout>
#include <QToolTip>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Spreads a window of one colour over the screen, shows the player on top, and compares grabbed
// screen pixels with the skin's pictures. The fixture works out where a centred player must lie;
// start runs the built program, while the dragging test creates the dialog in its own process to
// send it mouse events. grab has to come before at, which reads the last picture taken. Windows
// reach the screen with a delay, so the tests poll with fresh grabs before they check.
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
        // The background has to be on the screen before the program starts, or it could come up
        // over the player.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
        QTest::qWait(100);

        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        // 579 by 478 is the player's size. On a free area of 1280 by 1024 at 0,0 the origin is
        // (350, 273), the halves rounded down.
        origin = QPoint(avail.x() + (avail.width() - 579) / 2, avail.y() + (avail.height() - 478) / 2);
        // The pointer is parked in a corner, so that no hover effect or tip changes the pixels
        // compared.
        QCursor::setPos(avail.bottomRight() - QPoint(5, 5));
    }

    // Starts the program with no files, in the given language.
    void start(const char* lang)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL and LC_MESSAGES take precedence over LANG, so an inherited one would override the
        // language under test.
        env.remove("LC_ALL");
        env.remove("LC_MESSAGES");
        env.insert("LANG", lang);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/bin/orvane", {});
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // Also runs after the dragging test, which never starts the program; both calls then have
    // nothing to do.
    void TearDown() override
    {
        program.kill();
        program.waitForFinished(5000);
    }

    void grab() { screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }
    // Coordinates count from the player's corner and may be negative or beyond its size, to look
    // at what lies around it. The mask drops the alpha byte, which kDesktop does not have.
    QRgb at(int x, int y) const { return screen.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFF; }

    // Waits until the player's skin shows at its place: the title band is no desktop.
    bool waitForSkin(const QImage& skin)
    {
        // One point near the top and one near the bottom must match, so a half-painted window does
        // not pass. The last grab stays in screen.
        return QTest::qWaitFor([&] {
            grab();
            return at(300, 10) == (skin.pixel(300, 10) & 0xFFFFFF) && at(300, 470) == (skin.pixel(300, 470) & 0xFFFFFF);
        }, 15000);
    }
};

// These controls paint over the skin, so pixels inside them cannot be compared with the picture.
// right() and bottom() are treated as just outside the rectangle.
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
    start("C");
    const CBmpSize skin(IDB_SKIN_NORMAL);
    ASSERT_TRUE(waitForSkin(skin.m_bitmap)) << "the player never showed at the centre of the screen";
    int keyPixels = 0, keyShowingDesktop = 0, skinPixels = 0, skinShown = 0;
    const auto count = [&] {
        grab();
        // Polled repeatedly, so each round starts from zero; the last round's counts are the ones
        // checked below.
        keyPixels = keyShowingDesktop = skinPixels = skinShown = 0;
        for (int y = 0; y < 478; ++y) {
            for (int x = 0; x < 579; ++x) {
                const QRgb expected = skin.m_bitmap.pixel(x, y) & 0xFFFFFF;
                // White in the picture is the key colour: such a pixel is cut out of the window
                // and must show the desktop.
                if (expected == 0xFFFFFF) {
                    ++keyPixels;
                    keyShowingDesktop += at(x, y) == kDesktop;
                } else if (!underControl(x, y)) {
                    ++skinPixels;
                    skinShown += at(x, y) == expected;
                }
            }
        }
        return keyShowingDesktop == keyPixels && skinShown == skinPixels;
    };
    // The shape and the whole face reach the screen some time after the first skin pixels.
    (void)QTest::qWaitFor(count, 10000);
    // Counted from the picture, not the screen, so it changes only with the picture. It also keeps
    // the next check from passing with 0 of 0.
    EXPECT_EQ(keyPixels, 2209);
    EXPECT_EQ(keyShowingDesktop, keyPixels) << "the shape must leave the key border and corners out";
    EXPECT_EQ(skinShown, skinPixels) << "the face must show picture 129";
    // One pixel to the left of the window, and below it one pixel above.
    EXPECT_EQ(at(-1, 200), kDesktop);
    EXPECT_EQ(at(300, -1), kDesktop);
    EXPECT_EQ(at(100, 200), 0u) << "the video panel is black";

    // The play list, docked flush with the right edge: picture 141 from its top to its bottom.
    // It is a window of its own, shown after the player, so it may reach the screen later.
    const QImage list = res::loadBitmap(IDB_PLAYLIST_SKIN);
    (void)QTest::qWaitFor([&] {
        grab();
        return at(579 + 150, 440) == (list.pixel(150, 440) & 0xFFFFFF) && at(579 + 150, 1) == (list.pixel(150, 1) & 0xFFFFFF) &&
               at(579 + 150, 476) == (list.pixel(150, 476) & 0xFFFFFF);
    }, 10000);
    // Saved before the checks, so the picture is there to look at when one of them fails.
    screen.save(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/tests/program_screen.png");
    EXPECT_EQ(at(579 + 150, 440), list.pixel(150, 440) & 0xFFFFFF) << "the footer between the buttons";
    EXPECT_EQ(at(579 + 150, 1), list.pixel(150, 1) & 0xFFFFFF);
    EXPECT_EQ(at(579 + 150, 476), list.pixel(150, 476) & 0xFFFFFF);
    // Rows run from 0 to 477, so 478 is the first below the list; likewise column 289 is the first
    // to its right.
    EXPECT_EQ(at(579 + 150, 478), kDesktop);
    EXPECT_EQ(at(579 + 289, 200), kDesktop) << "289 wide";
}

namespace {

struct TipCase { const char* lang; QString text; };

// The tool tip box under the cursor: its bounding box in tool-tip colour, or an empty rect.
QRect findTip(const QImage& screen, const QPoint& cursor, QRgb base)
{
    QRect box;
    // From 40 pixels left of the cursor to 259 right of it, and 80 rows down. Clipping to the
    // screen keeps pixel() within the image near an edge.
    const QRect search = QRect(cursor - QPoint(40, 0), QSize(300, 80)).intersected(screen.rect());
    for (int y = search.top(); y <= search.bottom(); ++y)
        for (int x = search.left(); x <= search.right(); ++x)
            if ((screen.pixel(x, y) & 0xFFFFFF) == base)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// Each language runs as a test of its own, with a fresh background and a newly started program.
class ToolTips : public Program, public ::testing::WithParamInterface<TipCase> {};

TEST_P(ToolTips, hoveringThePlayButton_showsItsTipInTheSystemsLanguage)
{
    const TipCase& c = GetParam();
    start(c.lang);
    const CBmpSize skin(IDB_SKIN_NORMAL);
    ASSERT_TRUE(waitForSkin(skin.m_bitmap));

    // Area 5 ("Pause", tool 6) is found before area 6 on the shared rectangle.
    const QPoint cursor = origin + QPoint(32, 455);
    // Two moves with a pause between them, so the pointer arrives nearby first and then visibly
    // moves to the spot.
    QCursor::setPos(cursor - QPoint(3, 3));
    QTest::qWait(50);
    QCursor::setPos(cursor);
    // Read from this process's palette, so the search relies on the program using the same tip
    // colour.
    const QRgb base = QToolTip::palette().color(QPalette::ToolTipBase).rgb() & 0xFFFFFF;
    QRect tip;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        grab();
        tip = findTip(screen, cursor, base);
        // More than 10 pixels each way, so a few stray pixels of that colour are not taken for a
        // tip.
        return tip.width() > 10 && tip.height() > 10;
    }, 10000)) << "no tool tip under the cursor";
    // The first match may be a tip still being drawn; after the pause it is grabbed and measured
    // again.
    QTest::qWait(300);
    grab();
    screen.save(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/tests/tooltip_" + QString(c.lang).left(2) + ".png");
    // A program that ended would take its tip with it, so this is checked before the measurements.
    ASSERT_EQ(program.state(), QProcess::Running)
        << "the program ended while hovered: status " << program.exitStatus() << ", code " << program.exitCode();
    tip = findTip(screen, cursor, base);
    EXPECT_GT(tip.top(), cursor.y()) << "below the cursor";

    // Ink of the text inside the tip, and a width that fits the expected text.
    int ink = 0;
    // Dark pixels count as text: a box in the right colour but without writing would fail here.
    for (int y = tip.top(); y <= tip.bottom(); ++y)
        for (int x = tip.left(); x <= tip.right(); ++x)
            ink += qGray(screen.pixel(x, y)) < 128;
    EXPECT_GT(ink, 20);
    const int textWidth = QFontMetrics(QToolTip::font()).horizontalAdvance(c.text);
    // The box may be 0 to 16 pixels wider than the text: for a text of 40 pixels, 40 to 56.
    EXPECT_NEAR(tip.width(), textWidth + 8, 8) << "tip " << tip.width() << " for text " << textWidth;
}

INSTANTIATE_TEST_SUITE_P(Languages, ToolTips,
    ::testing::Values(TipCase{"C", "Pause"}, TipCase{"en_US.UTF-8", "Pause"}, TipCase{"zh_CN.UTF-8", "暂停"}));

// Lays the names out without a window. Index 0 is a font's missing-glyph entry, so finding it
// means a character would show as a box.
TEST(ChineseGlyphs, everyChineseAreaNameHasRealGlyphsInTheTipFont)
{
    for (const char* name : {"全屏", "最小化", "退出", "慢放", "停止", "暂停", "播放", "快进", "打开播放列表",
                             "减小音量", "增加音量", "静音", "抓图", "重复播放", "进度条"}) {
        QTextLayout layout(QString::fromUtf8(name), QToolTip::font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (quint32 index : run.glyphIndexes()) {
                EXPECT_NE(index, 0u) << name << " falls back to the missing-glyph box in " << run.rawFont().familyName().toStdString();
                ++glyphs;
            }
        }
        // Expects one glyph for each character, as in 6 for "打开播放列表". size() counts UTF-16 units,
        // which is the same here because these characters take one unit each.
        EXPECT_EQ(glyphs, QString::fromUtf8(name).size()) << name;
    }
}

TEST_F(Program, draggingTheFace_movesThePlayerAndThePlayListTogether)
{
    // Lives in the test's own process, so events can be sent straight to it and its members read.
    COrvaneDlg dlg;
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const CBmpSize skin(IDB_SKIN_NORMAL);
    ASSERT_TRUE(waitForSkin(skin.m_bitmap));

    // Press on the title band, move with the button held, release.
    const QPoint grip(300, 15);
    const QPoint global = dlg.mapToGlobal(grip);
    const QPoint by(-200, 150);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(grip), QPointF(global), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &press);
    for (int step = 1; step <= 10; ++step) {
        // The local position stays at the grip, as it does when a window follows the pointer; the
        // global one advances by tenths, for example (-60, 45) at step 3.
        QMouseEvent move(QEvent::MouseMove, QPointF(grip), QPointF(global + by * step / 10), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &move);
        QTest::qWait(10);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(grip), QPointF(global + by), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &release);

    // at() still counts from the old origin, so the new place is read through moved and the places
    // left behind through at().
    const QPoint moved = origin + by;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        grab();
        return (screen.pixel(moved.x() + 300, moved.y() + 10) & 0xFFFFFF) == (skin.m_bitmap.pixel(300, 10) & 0xFFFFFF) &&
               (screen.pixel(moved.x() + 300, moved.y() + 470) & 0xFFFFFF) == (skin.m_bitmap.pixel(300, 470) & 0xFFFFFF);
    }, 5000)) << "the player did not show at its new place";
    const QImage list = res::loadBitmap(IDB_PLAYLIST_SKIN);
    // The play list follows, and the old places are drawn again, soon after.
    (void)QTest::qWaitFor([&] {
        // The points for the old place lie clear of the new one. Counted from the old origin, the
        // player now covers columns -200 to 378 and the list 379 to 667, both from row 150 down;
        // (578, 1) is above them and (859, 470) to their right.
        grab();
        return (screen.pixel(moved.x() + 579 + 150, moved.y() + 440) & 0xFFFFFF) == (list.pixel(150, 440) & 0xFFFFFF) &&
               (screen.pixel(moved.x() + 579 + 150, moved.y() + 1) & 0xFFFFFF) == (list.pixel(150, 1) & 0xFFFFFF) &&
               (screen.pixel(moved.x() + 579 + 289, moved.y() + 200) & 0xFFFFFF) == kDesktop && at(578, 1) == kDesktop &&
               at(579 + 280, 470) == kDesktop;
    }, 5000);
    screen.save(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/tests/dragged.png");
    EXPECT_EQ(screen.pixel(moved.x() + 579 + 150, moved.y() + 440) & 0xFFFFFF, list.pixel(150, 440) & 0xFFFFFF);
    EXPECT_EQ(screen.pixel(moved.x() + 579 + 150, moved.y() + 1) & 0xFFFFFF, list.pixel(150, 1) & 0xFFFFFF);
    EXPECT_EQ(screen.pixel(moved.x() + 579 + 289, moved.y() + 200) & 0xFFFFFF, kDesktop);
    EXPECT_EQ(at(578, 1), kDesktop) << "the old place of the player's corner shows the desktop";
    EXPECT_EQ(at(579 + 280, 470), kDesktop) << "the play list left its old place";
    EXPECT_EQ(dlg.m_iCurAreaIdx, -1);
    dlg.DestroyWindow();
}
