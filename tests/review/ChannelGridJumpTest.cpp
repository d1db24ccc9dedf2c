// The review grid over files whose recorder's clock was set while they recorded, made at test
// time as a recorder writes them (two recordings of one channel joined into one file): ch01's
// clock jumps forward (10:00:00-04, then 10:00:10-14), ch02's back (10:00:04-08, then
// 10:00:05-09). Every picture carries the number of its 40 ms since 10:00:00, so a view is right
// when its number is the clock's; in ch02's overlap its media time says which recording it is.
#include "CatalogueTime.h"
#include "review/ChannelGrid.h"
#include "review/ChannelView.h"
#include "review/ReviewWindow.h"

#include "GridViews.h"
#include "ScratchSuite.h"
#include "VendorClip.h"
#include "catalogue/Catalogue.h"
#include "qnplay.h"
#include "qnplayer.h"
#include "qntesting.h"

#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace cat = orvane::catalogue;

namespace {

constexpr int kFps = 25;

std::atomic<double> g_now{1000.0};
double testNow() { return g_now.load(); }

const std::int64_t kT0 = at("2024-05-01 10:00:00");

// Each part of a joined file: the number of its first picture (and so its clock), 100 pictures.
struct Joined {
    const char* channel;
    int first[2];
};
const Joined kFiles[] = {{"ch01", {0, 250}}, {"ch02", {100, 125}}};

// The pictures at the edges of each view's gaps (before its footage, in it and after it).
const int kEdges[2][2] = {{99, 250}, {100, 224}};

// The number of the picture a channel recorded at `ms`, -1 where it recorded nothing.
int expectedNumber(int view, std::int64_t ms)
{
    const std::int64_t n = (ms - kT0) / 40;
    const bool recorded = view == 0 ? (n >= 0 && n < 100) || (n >= 250 && n < 350) : n >= 100 && n < 225;
    return recorded ? static_cast<int>(n) : -1;
}

class ChannelGridJumpTest : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        for (const Joined& j : kFiles) {
            const std::string dir = s_tmp + "/export/" + j.channel;
            fs::create_directories(dir);
            std::ofstream joined(dir + "/" + j.channel + "_joined.264", std::ios::binary);
            for (const int first : j.first) {
                orvane::testing::NumberedClip clip;
                clip.pictures = 100;
                clip.first = first;
                const std::string bare = s_tmp + "/bare.264", framed = s_tmp + "/framed.264";
                ASSERT_TRUE(orvane::testing::makeNumberedClip(bare, clip));
                ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(bare, framed, kT0 + first * 40, kFps, true));
                joined << std::ifstream(framed, std::ios::binary).rdbuf();
            }
        }
    }

    void SetUp() override
    {
        g_now = 1000.0;
        qn::setTestClock(testNow);
        QSettings().clear();
        window = std::make_unique<ReviewWindow>(QString::fromStdString(s_tmp + "/export"),
                                                QString::fromStdString(s_tmp + "/catalogue.sqlite"));
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->indexing(); }, 30000));
        grid = window->grid();
        ASSERT_EQ(grid->view(0)->channel(), "ch01");
        ASSERT_EQ(grid->view(1)->channel(), "ch02");
    }
    void TearDown() override
    {
        window.reset();
        qn::setTestClock(nullptr);
    }

    // The engine's time runs on by `seconds`, 10 ms a step.
    void run(double seconds)
    {
        for (double done = 0; done < seconds; done += 0.01) {
            g_now = g_now + 0.01;
            QTest::qWait(1);
        }
    }

    int shownNumber(int view) { return shownNumberOf(*grid, view, s_tmp + "/shown.bmp"); }
    double mediaShown(int view)
    {
        qn::PortStats s;
        return qn::portStats(grid->view(view)->port(), s) ? s.lastPts : -1;
    }

    // Paused at about `moment`: each view shows the picture of the clock's time, or says that
    // nothing was recorded then, and shows no picture of another time.
    void pauseAndCheck(const char* moment)
    {
        grid->pause();
        SCOPED_TRACE(moment);
        const std::int64_t now = grid->now();
        ASSERT_NEAR(static_cast<double>(now - at(moment)), 0, 100);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->keyframeWaiting() && viewsPresenting(*grid); }, 10000));
        QTest::qWait(20);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const int expected = expectedNumber(i, now);
            EXPECT_EQ(grid->view(i)->recording(), expected >= 0);
            if (expected >= 0) {
                // (A picture asked for before may still be on its way.)
                EXPECT_TRUE(QTest::qWaitFor([&] { return shownNumber(i) == expected; }, 5000))
                    << shownNumber(i) << ", expected " << expected;
                continue;
            }
            // In the gap the view shows at most a picture at its edge: the last one before it, or
            // the next recording's first, waiting; never one of the time the gap stands for.
            const int shown = shownNumber(i);
            EXPECT_TRUE(shown == -1 || shown == kEdges[i][0] || shown == kEdges[i][1]) << shown;
        }
    }

    std::unique_ptr<ReviewWindow> window;
    ChannelGrid* grid = nullptr;
};

// Forwards: ch01 says nothing is recorded through its gap, shows no picture of after the jump
// early, and picks up its second recording at its own time; ch02 plays its first recording to
// its end, then the rest of the second, each moment once.
TEST_F(ChannelGridJumpTest, forwards_aJumpIsAGap_andAnOverlapIsPlayedOnce)
{
    window->goTo(at("2024-05-01 10:00:03"));
    pauseAndCheck("2024-05-01 10:00:03");
    const std::string joined = grid->path(0);
    for (const char* moment : {"2024-05-01 10:00:06", "2024-05-01 10:00:08.5", "2024-05-01 10:00:10.5"}) {
        grid->play();
        run(static_cast<double>(at(moment) - grid->now()) / 1000.0);
        ASSERT_NO_FATAL_FAILURE(pauseAndCheck(moment));
        EXPECT_EQ(grid->path(0), joined);  // waiting in the file for its next recording
    }
    grid->seek(at("2024-05-01 10:00:06.5"));
    pauseAndCheck("2024-05-01 10:00:06.5");
    EXPECT_LT(mediaShown(1), 4.0);  // ch02's first recording holds 10:00:04-08
    grid->seek(at("2024-05-01 10:00:08.5"));
    pauseAndCheck("2024-05-01 10:00:08.5");
    EXPECT_GE(mediaShown(1), 7.0);  // the second its last second
}

// Backwards (J) the same: ch01 back through its second recording's start into the gap, and on
// into its first recording's end; ch02 back from its second recording into its first.
TEST_F(ChannelGridJumpTest, backwards_aJumpIsAGap_andAnOverlapIsPlayedOnce)
{
    window->goTo(at("2024-05-01 10:00:11"));
    pauseAndCheck("2024-05-01 10:00:11");
    for (const char* moment : {"2024-05-01 10:00:09", "2024-05-01 10:00:06.5", "2024-05-01 10:00:03"}) {
        grid->playBackward();
        run(static_cast<double>(grid->now() - at(moment)) / 1000.0);
        ASSERT_NO_FATAL_FAILURE(pauseAndCheck(moment));
        if (std::string(moment) == "2024-05-01 10:00:06.5") {
            EXPECT_LT(mediaShown(1), 4.0);
        }
    }
}

} // namespace
