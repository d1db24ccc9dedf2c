// The review grid over four channels made at test time, whose pictures carry their number in
// their pixels: staggered starts, files of different lengths, a gap in ch02 and a file that
// follows another at once in ch01. The engine runs on the test clock, so a view is right when
// the picture it shows, read back from its pixels, is the one its channel recorded at the
// grid's clock.
#include "CatalogueTime.h"
#include "review/ChannelGrid.h"
#include "review/ChannelView.h"
#include "review/HoverPreview.h"
#include "review/ReviewWindow.h"
#include "review/TimeLine.h"
#include "review/TransportBar.h"

#include "GridViews.h"
#include "ScratchSuite.h"
#include "VendorClip.h"
#include "catalogue/Catalogue.h"
#include "qnplay.h"
#include "qnplayer.h"
#include "qntesting.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace cat = orvane::catalogue;

namespace {

constexpr int kFps = 25;

std::atomic<double> g_now{1000.0};
double testNow() { return g_now.load(); }

const std::int64_t kT0 = at("2024-05-01 10:00:00");

// A channel's file: its channel, its start after kT0 and its length, in seconds.
struct Clip {
    const char* channel;
    int start;
    int seconds;
};
// ch01: 0-20 then 20-30 at once; ch02: 3-18, a gap, 25-35; ch03: 6-36; ch04: 10-22.
const Clip kClips[] = {{"ch01", 0, 20}, {"ch01", 20, 10}, {"ch02", 3, 15}, {"ch02", 25, 10},
                       {"ch03", 6, 30}, {"ch04", 10, 12}};

// The number of the picture a channel recorded at `ms` (the one on screen then), -1 in a gap.
int expectedNumber(const std::string& channel, std::int64_t ms, std::int64_t offsetMs = 0)
{
    for (const Clip& c : kClips) {
        const std::int64_t from = kT0 + c.start * 1000 + offsetMs;
        if (channel == c.channel && ms >= from && ms < from + c.seconds * 1000)
            return static_cast<int>((ms - from) * kFps / 1000);
    }
    return -1;
}

class ChannelGridTest : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        for (const Clip& c : kClips) {
            const std::string dir = s_tmp + "/export/" + c.channel;
            fs::create_directories(dir);
            const std::string bare = s_tmp + "/bare" + std::to_string(c.seconds) + ".264";
            if (!fs::exists(bare)) {
                ASSERT_TRUE(orvane::testing::makeNumberedClip(bare, c.seconds, kFps));
            }
            const std::string name = dir + "/" + c.channel + "_" + std::to_string(c.start) + ".264";
            ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(bare, name, kT0 + c.start * 1000, kFps, true));
        }
    }

    void SetUp() override
    {
        g_now = 1000.0;
        qn::setTestClock(testNow);
        QSettings().clear();
        openWindow();
    }
    void openWindow()
    {
        window = std::make_unique<ReviewWindow>(QString::fromStdString(s_tmp + "/export"),
                                                QString::fromStdString(s_tmp + "/catalogue.sqlite"));
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->indexing(); }, 30000));
        grid = window->grid();
        ASSERT_EQ(grid->layoutSize(), 4);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(grid->view(i)->channel().toStdString(), "ch0" + std::to_string(i + 1));
    }
    void TearDown() override
    {
        if (grid)
            grid->setOffset("ch04", 0);
        window.reset();
        qn::setTestClock(nullptr);
    }

    // The number in the picture on the view's screen; -1 when none reads.
    int shownNumber(int view) { return shownNumberOf(*grid, view, s_tmp + "/shown.bmp"); }

    // Every view that shows its recording has shown a picture and is not still seeking or
    // stepping (one waiting in a gap shows nothing yet), and none keeps a keyframe to ask for.
    bool settled()
    {
        if (grid->keyframeWaiting())
            return false;
        return viewsPresenting(*grid);
    }

    // Each view shows the picture of the clock's time, give or take `slack` pictures.
    void expectInStep(int slack, std::int64_t offsetCh04 = 0)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, 10000)) << [&] {
            std::string out;
            for (int i = 0; i < 4; ++i) {
                qn::PortStats s;
                const bool open = qn::portStats(grid->view(i)->port(), s);
                out += grid->view(i)->channel().toStdString() + (open ? " open" : " closed") + " presented " +
                       std::to_string(s.presented) + " stepping " + std::to_string(s.stepping) + " behind " +
                       std::to_string(s.behind) + " pts " + std::to_string(s.lastPts) + " path " + grid->path(i) + "\n";
            }
            return out;
        }();
        QTest::qWait(20);  // let a view's state follow the clock
        const std::int64_t now = grid->now();
        for (int i = 0; i < 4; ++i) {
            const std::string channel = grid->view(i)->channel().toStdString();
            const int expected = expectedNumber(channel, now, channel == "ch04" ? offsetCh04 : 0);
            SCOPED_TRACE(channel + " at " + cat::formatTime(now));
            EXPECT_EQ(grid->view(i)->recording(), expected >= 0);
            if (expected >= 0) {
                EXPECT_LE(std::abs(shownNumber(i) - expected), slack) << "expected " << expected;
            }
        }
    }

    // The engine's time runs on by `seconds`, a step for each real millisecond or so: steps of
    // 10 ms at 1x or 2x, of 1 ms at 16x, leave the engine's threads the time they need.
    void run(double seconds, double step = 0.01)
    {
        for (double done = 0; done < seconds; done += step) {
            g_now = g_now + step;
            QTest::qWait(1);
        }
    }

    // The left button or none, pressed, moved or let go over the time line at the moment, on
    // the axis or on a lane.
    void mouse(QEvent::Type type, std::int64_t ms, Qt::MouseButtons buttons, int lane = -1)
    {
        TimeLine* line = window->timeLine();
        const QPointF p(line->xOf(ms), lane < 0 ? TimeLine::kAxisHeight / 2 : line->laneTop(lane) + TimeLine::kLaneHeight / 2);
        QMouseEvent e(type, p, line->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(line, &e);
    }

    std::unique_ptr<ReviewWindow> window;
    ChannelGrid* grid = nullptr;
};


// Paused after a "go to", each view shows exactly the picture of that moment; views whose
// channel recorded nothing then say so; the same after a seek to another moment.
TEST_F(ChannelGridTest, goToWhilePaused_showsEveryChannelsPictureOfThatMoment)
{
    for (const char* moment : {"2024-05-01 10:00:12.340", "2024-05-01 10:00:20.000", "2024-05-01 10:00:05.500"}) {
        window->goTo(at(moment));
        EXPECT_TRUE(grid->paused());
        EXPECT_EQ(grid->now(), at(moment));
        expectInStep(0);
        for (int i = 0; i < 4; ++i) {
            // The time of the picture shown (the files start on whole seconds), else the moment.
            const std::int64_t shown = grid->view(i)->recording() ? at(moment) / 40 * 40 : at(moment);
            EXPECT_EQ(grid->view(i)->timeText().toStdString().substr(0, 23), cat::formatTime(shown)) << i;
        }
    }
    EXPECT_EQ(grid->view(1)->Message().toStdString(), "");
    window->goTo(at("2024-05-01 10:00:21"));
    expectInStep(0);
    EXPECT_EQ(grid->view(1)->Message(), "no recording\nch02");
}

// Each view opens its file with the catalogue's index of it: none reads its file for one.
TEST_F(ChannelGridTest, viewsOpenTheirFiles_withTheCataloguesIndex)
{
    window->goTo(at("2024-05-01 10:00:12"));
    expectInStep(0);
    for (int i = 0; i < 4; ++i) {
        qn::PortStats s;
        ASSERT_TRUE(qn::portStats(grid->view(i)->port(), s)) << i;
        EXPECT_FALSE(s.indexScanned) << grid->path(i);
    }
}

// Playing, pausing, stepping both ways and playing twice as fast keep every view within one
// picture of the clock; at 16x within one keyframe's distance.
TEST_F(ChannelGridTest, playPauseStepsAndSpeed_keepTheViewsInStep)
{
    window->goTo(at("2024-05-01 10:00:11"));
    grid->play();
    run(2.0);
    grid->pause();
    expectInStep(1);
    const std::int64_t paused = grid->now();
    EXPECT_NEAR(static_cast<double>(paused - at("2024-05-01 10:00:13")), 0, 50);

    for (int i = 0; i < 3; ++i)
        grid->step(true);
    EXPECT_EQ(grid->now(), paused + 3 * 1000 / kFps);
    expectInStep(1);
    for (int i = 0; i < 5; ++i)
        grid->step(false);
    EXPECT_EQ(grid->now(), paused - 2 * 1000 / kFps);
    expectInStep(1);

    grid->faster();
    EXPECT_EQ(grid->speed(), 1);
    grid->play();
    run(1.0);
    grid->pause();
    EXPECT_NEAR(static_cast<double>(grid->now() - paused), 2000 - 80, 60);
    expectInStep(1);

    // At 16x a view may show keyframes only (one a second here), but on the same clock.
    for (int i = 0; i < 3; ++i)
        grid->faster();
    EXPECT_EQ(grid->speed(), 4);
    const std::int64_t fast = grid->now();
    grid->play();
    run(0.5, 0.001);
    grid->pause();
    EXPECT_NEAR(static_cast<double>(grid->now() - fast), 8000, 200);
    expectInStep(kFps);
}

// Backwards every view goes back on the one clock: ch01 into the file before its second (back to
// back), ch02 through its second file's start into its gap, ch04 in again from its end; paused,
// every view shows the picture of the clock's moment, and plays backwards on from there.
TEST_F(ChannelGridTest, backwards_everyViewGoesBackInStep_acrossFilesAndGaps)
{
    window->goTo(at("2024-05-01 10:00:27"));
    expectInStep(0);
    grid->playBackward();
    EXPECT_TRUE(grid->backward());
    for (const char* moment : {"2024-05-01 10:00:25", "2024-05-01 10:00:23", "2024-05-01 10:00:21",
                               "2024-05-01 10:00:19", "2024-05-01 10:00:17"}) {
        run(2.0);
        grid->pause();
        SCOPED_TRACE(moment);
        EXPECT_NEAR(static_cast<double>(grid->now() - at(moment)), 0, 60);
        expectInStep(0);
        grid->playBackward();
    }
    EXPECT_EQ(fs::path(grid->path(0)).filename(), "ch01_0.264");
    EXPECT_EQ(fs::path(grid->path(1)).filename(), "ch02_3.264");
    EXPECT_EQ(fs::path(grid->path(3)).filename(), "ch04_10.264");
}

// Views that come too late drop pictures rather than fall behind, and the window says so.
TEST_F(ChannelGridTest, viewsThatCannotKeepUp_dropPictures_andTheWindowSaysSo)
{
    window->goTo(at("2024-05-01 10:00:11"));
    grid->play();
    run(1.5);
    g_now = g_now + 0.3;  // the engine's threads stood still for 300 ms
    run(0.2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->status().startsWith("dropping pictures to keep up: ch0"); }, 5000))
        << window->status().toStdString();
    EXPECT_GT(grid->inStep().dropped, 0u);
    grid->pause();
    expectInStep(1);
    EXPECT_EQ(window->status(), "");  // a paused grid drops nothing
}

// ch02 is dark through its gap and starts on time at its next file; ch01 goes on into the file
// that follows its first at once; ch04 ends.
TEST_F(ChannelGridTest, aGapSaysNoRecording_andTheChannelStartsOnTimeAtItsNextFile)
{
    window->goTo(at("2024-05-01 10:00:17"));
    grid->play();
    run(2.0);
    EXPECT_FALSE(grid->view(1)->recording());
    EXPECT_EQ(grid->view(1)->Message(), "no recording\nch02");
    EXPECT_EQ(fs::path(grid->path(1)).filename(), "ch02_25.264");  // open, waiting for the clock
    run(4.0);
    EXPECT_FALSE(grid->view(1)->recording());
    run(2.2);  // 10:00:25.2
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->view(1)->recording(); }, 5000));
    EXPECT_EQ(fs::path(grid->path(0)).filename(), "ch01_20.264");
    grid->pause();
    expectInStep(1);
    EXPECT_EQ(grid->view(3)->Message(), "no recording\nch04");
}

// A file that no longer opens (cut short after it was indexed) leaves its view dark, waiting
// for the channel's next file; the others go on.
TEST_F(ChannelGridTest, aFileThatNoLongerOpens_givesWayToTheChannelsNextFile)
{
    // Zeros of the same size and time: the catalogue does not read it again.
    window.reset();
    const fs::path file = s_tmp + "/export/ch02/ch02_3.264", kept = s_tmp + "/ch02_3.kept";
    const auto written = fs::last_write_time(file);
    fs::copy_file(file, kept, fs::copy_options::overwrite_existing);
    std::ofstream(file, std::ios::binary) << std::string(fs::file_size(kept), '\0');
    fs::last_write_time(file, written);
    openWindow();
    window->goTo(at("2024-05-01 10:00:12"));
    EXPECT_FALSE(grid->view(1)->recording());
    EXPECT_EQ(fs::path(grid->path(1)).filename(), "ch02_25.264");
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, 10000));
    for (int i : {0, 2, 3})
        EXPECT_EQ(shownNumber(i), expectedNumber(grid->view(i)->channel().toStdString(), at("2024-05-01 10:00:12"))) << i;
    window.reset();
    grid = nullptr;
    fs::copy_file(kept, file, fs::copy_options::overwrite_existing);
    fs::last_write_time(file, written);
}

// A channel's offset, kept in the catalogue, shifts what its view shows at the clock's time.
TEST_F(ChannelGridTest, aChannelsOffset_shiftsItsView)
{
    grid->setOffset("ch04", -2500);
    cat::Catalogue catalogue(s_tmp + "/catalogue.sqlite");
    EXPECT_EQ(catalogue.annotations().offset("ch04"), -2500);
    window->goTo(at("2024-05-01 10:00:12"));
    expectInStep(0, -2500);
    grid->setOffset("ch04", 1250);
    expectInStep(0, 1250);
}

// A snapshot is named by the channel and the recorder's time of its picture.
TEST_F(ChannelGridTest, aSnapshot_isNamedByChannelAndRecorderTime)
{
    window->goTo(at("2024-05-01 10:00:14.520"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, 10000));
    grid->choose(2);
    const QString path = grid->snapshot(QString::fromStdString(s_tmp + "/shots"));
    EXPECT_EQ(fs::path(path.toStdString()).filename(), "ch03_20240501-100014.520.bmp");
    EXPECT_EQ(orvane::testing::numberInBmp(path.toStdString()), expectedNumber("ch03", at("2024-05-01 10:00:14.520")));
}

// Dragging the play head along the axis: while the mouse moves, every view shows its channel's
// keyframe at or before the moment (the files' keyframes stand on whole seconds) and the
// transport says the moment; where the mouse stands still or is let go, every view shows that
// moment's picture.
TEST_F(ChannelGridTest, scrubbing_showsKeyframesWhileMoving_andTheExactPictureWhereItStops)
{
    TimeLine* line = window->timeLine();
    window->goTo(at("2024-05-01 10:00:15"));
    line->setView(at("2024-05-01 10:00:00"), 40000);
    expectInStep(0);
    line->setSettleMs(3600000);  // the mouse never stands still long enough, until told
    mouse(QEvent::MouseButtonPress, at("2024-05-01 10:00:12.5"), Qt::LeftButton);
    for (const char* moment : {"2024-05-01 10:00:13.6", "2024-05-01 10:00:16.7", "2024-05-01 10:00:11.3"}) {
        mouse(QEvent::MouseMove, at(moment), Qt::LeftButton);
        const std::int64_t ms = line->cursor();
        SCOPED_TRACE(cat::formatTime(ms));
        EXPECT_NEAR(static_cast<double>(ms - at(moment)), 0, 50);
        EXPECT_EQ(grid->now(), ms);
        EXPECT_TRUE(grid->paused());
        EXPECT_EQ(window->transport()->timeText().toStdString(), cat::formatTime(ms));
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, 10000));
        for (int i = 0; i < 4; ++i) {
            const int keyframe = expectedNumber(grid->view(i)->channel().toStdString(), ms / 1000 * 1000);
            if (keyframe >= 0) {
                EXPECT_EQ(shownNumber(i), keyframe) << grid->view(i)->channel().toStdString();
            }
        }
    }
    line->setSettleMs(0);
    mouse(QEvent::MouseMove, at("2024-05-01 10:00:14.2"), Qt::LeftButton);
    EXPECT_TRUE(line->scrubbing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNumber(0) == expectedNumber("ch01", line->cursor()); }, 10000));
    expectInStep(0);
    mouse(QEvent::MouseButtonRelease, at("2024-05-01 10:00:17.3"), Qt::NoButton);
    EXPECT_FALSE(line->scrubbing());
    EXPECT_TRUE(grid->paused());
    expectInStep(0);
}

// The number a hover preview's picture carries: its bars across the middle of the 160x120
// picture, which the preview letterboxes.
int previewNumber(const QImage& card)
{
    const double scale = std::min(double(HoverPreview::kWidth) / 160, double(HoverPreview::kHeight) / 120);
    const QImage picture = card.copy(QRect(static_cast<int>((HoverPreview::kWidth - 160 * scale) / 2), 0,
                                           static_cast<int>(160 * scale), HoverPreview::kHeight))
                               .convertToFormat(QImage::Format_RGB888);
    return orvane::testing::numberInRow(picture.constScanLine(picture.height() / 2) + 1, picture.width(), 3);
}

// Hovering a lane shows the channel's recorder time there and its keyframe's picture,
// decoded aside and kept: within the same second again nothing is decoded. In a gap it says
// so; leaving the lanes hides it.
TEST_F(ChannelGridTest, hoveringALane_showsTheKeyframesPictureThere_keptForTheNextTime)
{
    TimeLine* line = window->timeLine();
    line->setView(at("2024-05-01 10:00:00"), 40000);
    HoverPreview* preview = window->preview();
    mouse(QEvent::MouseMove, at("2024-05-01 10:00:17.6"), Qt::NoButton, 2);  // ch03, from 10:00:06
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->picture().isNull(); }, 10000));
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(previewNumber(preview->picture()), (17 - 6) * kFps);
    // Above the transport: its time stays readable.
    const QLineEdit* field = window->transport()->timeField();
    EXPECT_FALSE(preview->frameGeometry().intersects(QRect(field->mapToGlobal(QPoint(0, 0)), field->size())));
    const int decoded = preview->decoded();
    mouse(QEvent::MouseMove, at("2024-05-01 10:00:17.9"), Qt::NoButton, 2);
    EXPECT_FALSE(preview->picture().isNull());
    QTest::qWait(50);
    EXPECT_EQ(preview->decoded(), decoded);
    mouse(QEvent::MouseMove, at("2024-05-01 10:00:21"), Qt::NoButton, 1);  // ch02's gap
    EXPECT_TRUE(preview->picture().isNull());
    EXPECT_TRUE(preview->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(line, &leave);
    EXPECT_FALSE(preview->isVisible());
}

} // namespace
