// Speed changes and seeks of the review grid against the pictures' own numbers: four channels
// of one long MP4 each, whose creation time is the recorder's clock, played through the real
// engine on its test clock. After every change each view shows the picture its label states,
// and the transport's readout says the same moment.
#include "CatalogueTime.h"
#include "review/ChannelGrid.h"
#include "review/ChannelView.h"
#include "review/ReviewWindow.h"
#include "review/TransportBar.h"

#include "GridViews.h"
#include "NumberedClip.h"
#include "ScratchSuite.h"
#include "TestDatabase.h"
#include "catalogue/Catalogue.h"
#include "qnplay.h"
#include "qnplayer.h"
#include "qntesting.h"

#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;
namespace cat = orvane::catalogue;

namespace {

constexpr int kFps = 25;
constexpr int kSeconds = 100;

std::atomic<double> g_now{1000.0};
double testNow() { return g_now.load(); }

// Every channel records 09:00:00-09:01:40; ch03 starts 20 s later, its pictures numbered on.
struct Channel {
    const char* name;
    int start;  // seconds after 09:00:00
};
const Channel kChannels[] = {{"ch01", 0}, {"ch02", 0}, {"ch03", 20}, {"ch04", 0}};

const std::int64_t kT0 = at("2024-05-01 09:00:00");

class ChannelGridSpeedTest : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        for (const Channel& c : kChannels) {
            fs::create_directories(s_tmp + "/export/" + c.name);
            orvane::testing::NumberedClip clip;
            clip.fps = kFps;
            clip.pictures = kSeconds * kFps;
            clip.keyframeEvery = 2 * kFps;
            clip.created = "2024-05-01T09:00:" + std::string(c.start < 10 ? "0" : "") + std::to_string(c.start) + "Z";
            ASSERT_TRUE(orvane::testing::makeNumberedClip(s_tmp + "/export/" + c.name + "/" + c.name + ".mp4", clip));
        }
    }
    void SetUp() override
    {
        g_now = 1000.0;
        qn::setTestClock(testNow);
        QSettings().clear();
        openWindow(s_tmp + "/catalogue.sqlite");
    }
    void openWindow(const std::string& db)
    {
        window = std::make_unique<ReviewWindow>(QString::fromStdString(s_tmp + "/export"), QString::fromStdString(db));
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->indexing(); }, 30000));
        grid = window->grid();
        ASSERT_EQ(grid->layoutSize(), 4);
    }
    void TearDown() override
    {
        window.reset();
        qn::setTestClock(nullptr);
    }

    // The number of the picture the view's channel recorded at the reviewer's time `ms`.
    int expected(int view, std::int64_t ms) const
    {
        const std::int64_t from = kT0 + kChannels[view].start * 1000 + offsetMs[static_cast<std::size_t>(view)];
        return ms >= from && ms < from + kSeconds * 1000 ? static_cast<int>((ms - from) * kFps / 1000) : -1;
    }

    int shownNumber(int view) { return shownNumberOf(*grid, view, s_tmp + "/shown.bmp"); }

    bool settled()
    {
        return viewsPresenting(*grid);
    }

    // Paused: every view shows the picture of the clock's time, its label and the readout say
    // that time to the millisecond. The labels follow the pictures at the grid's next tick, so
    // that is waited for.
    void expectExact(const char* what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(grid->paused());
        const std::int64_t now = grid->now();
        // The picture of that moment, and its own time on its view (the files start on whole
        // seconds), with its place in the second.
        const auto label = [&](int i) {
            const std::int64_t picture = (now - offsetMs[static_cast<std::size_t>(i)]) / 40 * 40;
            return cat::formatTime(picture) + "  " + std::to_string(picture % 1000 / 40 + 1) + "/25";
        };
        (void)QTest::qWaitFor([&] {  // what never comes is told below
            if (!settled() || window->transport()->timeText().toStdString() != cat::formatTime(now))
                return false;
            for (int i = 0; i < 4; ++i)
                if (grid->view(i)->timeText().toStdString() != label(i) || shownNumber(i) != expected(i, now))
                    return false;
            return true;
        }, 10000);
        ASSERT_TRUE(settled());
        EXPECT_EQ(window->transport()->timeText().toStdString(), cat::formatTime(now));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(grid->view(i)->channel().toStdString() + " at " + cat::formatTime(now));
            EXPECT_EQ(shownNumber(i), expected(i, now));
            EXPECT_EQ(grid->view(i)->timeText().toStdString(), label(i));
        }
    }

    // The engine's time runs on by `seconds`, 1 ms of it for each real millisecond or so.
    void run(double seconds, double step = 0.001)
    {
        for (double done = 0; done < seconds; done += step) {
            g_now = g_now + step;
            QTest::qWait(1);
        }
    }

    std::unique_ptr<ReviewWindow> window;
    ChannelGrid* grid = nullptr;
    std::array<std::int64_t, 4> offsetMs{};  // the channels' clock offsets
};

// As the reviewer's keys do: Space, `]` and `[`, `.`.
void playPause(ReviewWindow& w) { w.transport()->onPlayPause(); }
void speedTo(ReviewWindow& w, int speed)
{
    while (w.grid()->speed() < speed)
        w.transport()->onFaster();
    while (w.grid()->speed() > speed)
        w.transport()->onSlower();
}

// Go to 09:00:40, 16x, play for 3 s, pause, a picture on, go to 09:00:50.200 and a picture on
// there, back to 1x, go to 09:01:10.120 and three pictures on; with every picture decoded, and
// with keyframes only while playing fast, as on a machine that cannot decode them all.
TEST_F(ChannelGridSpeedTest, afterSixteenTimes_everyViewShowsThePictureItsLabelStates)
{
    for (bool keyframesOnly : {false, true}) {
        SCOPED_TRACE(keyframesOnly ? "keyframes only" : "every picture decoded");
        window->goTo(at("2024-05-01 09:00:40"));
        expectExact("go to");
        if (keyframesOnly)
            for (int i = 0; i < 4; ++i)
                qn::forceKeyframesOnly(grid->view(i)->port(), true);
        speedTo(*window, 4);
        playPause(*window);
        run(3.0);
        playPause(*window);
        expectExact("paused at 16x");
        window->transport()->onStepForward();
        expectExact("a picture on at 16x");
        window->goTo(at("2024-05-01 09:00:50.200"));
        expectExact("09:00:50.200 at 16x");
        window->transport()->onStepForward();
        expectExact("a picture on after a go to at 16x");
        speedTo(*window, 0);
        window->goTo(at("2024-05-01 09:01:10.120"));
        expectExact("09:01:10.120");
        for (int i = 0; i < 3; ++i)
            window->transport()->onStepForward();
        expectExact("09:01:10.240");
    }
}

// Every speed from 1/16x to 16x, paused and after playing: a go to, a picture on and one back
// leave every view on its moment's picture; so does a go to while playing, once paused.
TEST_F(ChannelGridSpeedTest, atEverySpeed_goTosAndSteps_leaveEveryViewOnItsPicture)
{
    for (int speed = ChannelGrid::kMinSpeed; speed <= ChannelGrid::kMaxSpeed; ++speed)
        for (bool played : {false, true}) {
            const std::string row = "speed " + std::to_string(speed) + (played ? ", played" : ", paused");
            SCOPED_TRACE(row);
            window->goTo(at("2024-05-01 09:00:30.080"));
            speedTo(*window, speed);
            if (played) {
                playPause(*window);
                run(0.3);
                window->goTo(at("2024-05-01 09:00:45.360"));
                run(0.3);
                playPause(*window);
                expectExact("played on from a go to");
            }
            window->goTo(at("2024-05-01 09:00:37.520"));
            expectExact("go to");
            window->transport()->onStepForward();
            expectExact("a picture on");
            window->transport()->onStepBack();
            window->transport()->onStepBack();
            expectExact("two pictures back");
        }
}

// Another reviewer on the same catalogue sets ch02's clock 20 s on, then 35 s back: this
// window's ch02 label and picture move together, at a go to and at the moment it shows.
TEST_F(ChannelGridSpeedTest, anotherConnectionsOffset_movesThisWindowsLabelsAndPicturesTogether)
{
    using orvane::testing::Backend;
    for (Backend backend : {Backend::Sqlite, Backend::Postgres}) {
        SCOPED_TRACE(orvane::testing::backendName(backend));
        if (backend == Backend::Postgres && orvane::testing::testServer().empty()) {
            ADD_FAILURE() << "no PostgreSQL server: run the tests through ctest";
            continue;
        }
        const std::string db = orvane::testing::freshDatabase(backend, s_tmp, "offsets");
        window.reset();
        offsetMs = {};
        ASSERT_NO_FATAL_FAILURE(openWindow(db));
        window->goTo(at("2024-05-01 09:00:50"));
        expectExact("before");
        cat::Catalogue other(db);
        for (std::int64_t offset : {20000, -15000}) {
            SCOPED_TRACE(offset);
            other.annotations().setOffset("ch02", offset);
            offsetMs[1] = offset;
            // The label of ch02 says its picture's time, which the offset moved.
            const std::string label = cat::formatTime(at("2024-05-01 09:00:50") - offset);
            ASSERT_TRUE(QTest::qWaitFor([&] { return grid->view(1)->timeText().toStdString().rfind(label, 0) == 0; }, 10000))
                << grid->view(1)->timeText().toStdString();
            expectExact("at the moment shown");
            window->goTo(at("2024-05-01 09:00:58.360"));
            expectExact("a go to");
            window->goTo(at("2024-05-01 09:00:50"));
        }
    }
}

} // namespace
