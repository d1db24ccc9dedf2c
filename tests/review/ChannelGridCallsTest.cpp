// The engine calls the review grid makes, through the fake engine that records them: a scrub
// asks a port only when its view's keyframe changed, and keeps one target, the latest, while
// the port is still on its way to the last one. The catalogue is written by hand (no file is
// read); ch01 records 10:00:00-10:00:20 and ch02 10:00:03.5-10:00:18.5, a keyframe a second.
#include "CatalogueTime.h"
#include "RecordingEngine.h"
#include "review/ChannelGrid.h"
#include "review/ChannelView.h"
#include "review/SkipStill.h"

#include "catalogue/Catalogue.h"
#include "qntesting.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;
namespace cat = orvane::catalogue;

namespace {

const std::int64_t kT0 = at("2024-05-01 10:00:00");

void storeFile(cat::Catalogue& catalogue, const std::string& path, std::int64_t startMs, int seconds)
{
    qn::FileIndex index;
    index.format = "h264";
    index.codec = "h264";
    index.width = 160;
    index.height = 120;
    index.fps = 25;
    index.seconds = seconds;
    index.clock = qn::ClockKind::Recorder;
    index.startMs = kT0 + startMs;
    index.endMs = index.startMs + seconds * 1000;
    index.segments.push_back({0, seconds * 25LL, 0, static_cast<double>(seconds), index.startMs, index.endMs});
    for (int k = 0; k < seconds; ++k)
        index.keyframes.push_back({k * 1000, static_cast<double>(k), index.startMs + k * 1000});
    catalogue.indexer().store(path, {1000 * seconds, 0}, index);
}

class ChannelGridCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvane-grid-calls-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        tmp = pattern;
        catalogue = std::make_unique<cat::Catalogue>(tmp + "/catalogue.sqlite");
        storeFile(*catalogue, "/rec/ch01/ch01_0.264", 0, 20);
        storeFile(*catalogue, "/rec/ch02/ch02_3.264", 3500, 15);
        engine.streamInfo.fps = 25;
        grid = std::make_unique<ChannelGrid>(catalogue.get(), g_Engine);
        grid->setChannels({"ch01", "ch02"});
        for (int i = 0; i < 2; ++i)
            engine.NameWindow(qn::toWindow(grid->view(i)), i == 0 ? "ch01" : "ch02");
    }
    void TearDown() override
    {
        grid.reset();
        catalogue.reset();
        fs::remove_all(tmp);
    }

    int port(int view) const { return grid->view(view)->port(); }

    // The calls a keyframe or a picture asks of a view's port, paused: `seconds` of its file,
    // standing for the clock's time `ms`.
    std::vector<std::string> shows(int view, std::int64_t ms, double seconds) const
    {
        char offset[32], media[32];
        std::snprintf(offset, sizeof offset, "%.3f", static_cast<double>(ms) / 1000.0 - seconds);
        std::snprintf(media, sizeof media, "%g", seconds);
        const std::string p = std::to_string(port(view));
        // Each file is one stretch of its clock: the port plays all of its media time.
        const std::string window = view == 0 ? "0-20" : "0-15";
        return {"FollowClock(" + p + ", " + offset + ", " + window + ")", "Play(" + p + ", " + (view == 0 ? "ch01" : "ch02") + ")",
                "Pause(" + p + ")", "SeekTo(" + p + ", " + media + ")"};
    }
    // The calls that change what a port shows (no questions), since the last clear.
    std::vector<std::string> moves() const
    {
        std::vector<std::string> out;
        for (const std::string& c : engine.calls)
            if (c.rfind("PortStats(", 0) != 0 && c.rfind("StreamInfo(", 0) != 0)
                out.push_back(c);
        return out;
    }

    // The grid's tick asks every port how it is: by then a view waiting for its port, which
    // looks more often, has looked too.
    void waitForATick() const
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return moves().size() < engine.calls.size(); }, 5000));
    }

    RecordingEngine engine;  // first in, last out: the grid's calls all reach it
    std::string tmp;
    std::unique_ptr<cat::Catalogue> catalogue;
    std::unique_ptr<ChannelGrid> grid;
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ChannelGridCallsTest, aScrubStepOnTheSameKeyframes_makesNoEngineCall_anotherAsksOnlyThoseViews)
{
    grid->scrub(at("2024-05-01 10:00:05.600"));
    engine.calls.clear();

    const std::int64_t still = at("2024-05-01 10:00:05.900");
    grid->scrub(still);
    EXPECT_EQ(engine.calls, std::vector<std::string>{});
    EXPECT_EQ(grid->now(), still);
    EXPECT_EQ(grid->view(0)->timeText(), "2024-05-01 10:00:05.900  23/25");
    EXPECT_TRUE(grid->view(1)->recording());

    // ch01 goes on to its keyframe of 10:00:06, ch02 stays on its 10:00:05.5; then both move.
    const std::int64_t on = at("2024-05-01 10:00:06.200"), both = at("2024-05-01 10:00:07.100");
    grid->scrub(on);
    EXPECT_EQ(moves(), shows(0, on, 6));
    engine.calls.clear();
    grid->scrub(both);
    EXPECT_EQ(moves(), shows(0, both, 7) + shows(1, both, 3));

    // Played from there, each port follows the clock from the moment its keyframe stood for.
    const std::int64_t last = at("2024-05-01 10:00:07.400");
    grid->scrub(last);
    engine.calls.clear();
    grid->play();
    const std::vector<std::string> view0 = shows(0, last, 7), view1 = shows(1, last, 3);
    EXPECT_EQ(moves(), (std::vector<std::string>{view0[0], view0[1], view1[0], view1[1]}));
}

// While a port is still on its way to a keyframe, the view keeps only the latest one asked for
// and asks for it once the port is there; back to the one on its way, it asks for none.
TEST_F(ChannelGridCallsTest, whileAPortIsOnItsWay_theLatestKeyframeWaits_andIsAskedForOnceItIsThere)
{
    grid->scrub(at("2024-05-01 10:00:05.200"));
    engine.stats[port(0)].stepping = true;
    for (const char* moment : {"2024-05-01 10:00:06.100", "2024-05-01 10:00:07.300", "2024-05-01 10:00:08.400"}) {
        engine.calls.clear();
        grid->scrub(at(moment));
        for (const std::string& c : moves())
            EXPECT_EQ(c.find("(" + std::to_string(port(0)) + ","), std::string::npos) << moment << ": " << c;
    }
    engine.calls.clear();
    engine.stats[port(0)].stepping = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !moves().empty(); }, 5000));
    EXPECT_EQ(moves(), shows(0, at("2024-05-01 10:00:08.400"), 8));

    engine.stats[port(0)].stepping = true;
    grid->scrub(at("2024-05-01 10:00:09.500"));
    grid->scrub(at("2024-05-01 10:00:08.600"));  // back to the keyframe on its way
    engine.calls.clear();
    engine.stats[port(0)].stepping = false;
    waitForATick();
    EXPECT_EQ(moves(), std::vector<std::string>{});
}

// An exact seek, a step or playing takes over from a keyframe still waiting.
TEST_F(ChannelGridCallsTest, aSeekWhileAKeyframeWaits_isNotUndoneByIt)
{
    grid->scrub(at("2024-05-01 10:00:05.200"));
    engine.stats[port(0)].stepping = true;
    grid->scrub(at("2024-05-01 10:00:09.500"));
    engine.calls.clear();
    const std::int64_t exact = at("2024-05-01 10:00:10.480");
    grid->seek(exact);
    EXPECT_EQ(moves(), shows(0, exact, 10.48) + shows(1, exact, 6.98));
    engine.calls.clear();
    engine.stats[port(0)].stepping = false;
    waitForATick();
    EXPECT_EQ(moves(), std::vector<std::string>{});
}

// Paused, a step on stays in each view's file and steps its port; a step back seeks each port
// to the picture before.
TEST_F(ChannelGridCallsTest, stepsWhilePaused_stepEachPortOn_orSeekItBack)
{
    const std::int64_t from = at("2024-05-01 10:00:05");
    grid->seek(from);
    engine.calls.clear();
    grid->step(true);
    EXPECT_EQ(grid->now(), from + 40);
    EXPECT_EQ(moves(), (std::vector<std::string>{"StepForward(" + std::to_string(port(0)) + ")",
                                                 "StepForward(" + std::to_string(port(1)) + ")"}));
    engine.calls.clear();
    grid->step(false);
    grid->step(false);
    EXPECT_EQ(grid->now(), from - 40);
    EXPECT_EQ(moves(), shows(0, from, 5) + shows(1, from, 1.5) + shows(0, from - 40, 4.96) + shows(1, from - 40, 1.46));
}

// Pausing, a view whose port played keyframes only (fast, on a machine that cannot decode
// every picture) is sought to the clock's picture, as is one whose picture is not the clock's;
// one on the clock's picture is left alone.
TEST_F(ChannelGridCallsTest, pausing_seeksTheViewsThatPlayedKeyframesOnlyOrAreOff_toTheClock)
{
    const std::int64_t from = at("2024-05-01 10:00:05");
    const std::string p0 = std::to_string(port(0)), p1 = std::to_string(port(1));
    const struct {
        const char* what;
        bool keyframesOnly;
        double lastPts;  // of ch01's port; ch02's shows the clock's picture
        bool sought;
    } rows[] = {{"keyframes only", true, 5, true},
                {"a picture behind", false, 4.96, true},
                {"a picture ahead", false, 5.04, true},
                {"on the clock's picture", false, 5, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        grid->seek(from);
        engine.stats[port(0)] = {};
        engine.stats[port(0)].presented = 1;
        engine.stats[port(0)].lastPts = r.lastPts;
        engine.stats[port(0)].keyframesOnly = r.keyframesOnly;
        engine.stats[port(1)] = {};
        engine.stats[port(1)].presented = 1;
        engine.stats[port(1)].lastPts = 1.5;
        engine.calls.clear();
        grid->pause();
        const std::vector<std::string> paused = {"Pause(" + p0 + ")", "Pause(" + p1 + ")"};
        EXPECT_EQ(moves(), r.sought ? paused + shows(0, from, 5) : paused);
    }
}

// Two grids at once (two review windows) play on ports of their own, apart from each other's.
TEST_F(ChannelGridCallsTest, twoGrids_playOnPortsOfTheirOwn)
{
    ChannelGrid other(catalogue.get(), g_Engine);
    std::set<int> ports;
    for (const ChannelGrid* g : {grid.get(), &other})
        for (int i = 0; i < ChannelGrid::kViews; ++i) {
            EXPECT_GT(g->view(i)->port(), 0);
            ports.insert(g->view(i)->port());
        }
    EXPECT_EQ(ports.size(), 2u * ChannelGrid::kViews);
}

// Skipping still footage on the engine's test clock, which moves only when told: each still
// stretch is passed with no time of the clock spent (a seek of every view to the next
// movement, each port to its own file's picture of it), a movement plays through at the speed
// chosen, and after the last one playback pauses.
double g_testNow = 1000;

TEST_F(ChannelGridCallsTest, skippingStill_jumpsEveryViewToEachMovement_playsItThrough_andPausesAfterTheLast)
{
    qn::setTestClock([] { return g_testNow; });
    struct Restore {
        ~Restore() { qn::setTestClock(nullptr); }
    } restore;
    const std::int64_t t1 = kT0 + 3600000;
    storeFile(*catalogue, "/rec/ch03/ch03_a.264", 3600000, 600);
    storeFile(*catalogue, "/rec/ch04/ch04_a.264", 3602000, 600);  // two seconds later: other media times
    auto skipping = std::make_unique<ChannelGrid>(catalogue.get(), g_Engine);
    skipping->setChannels({"ch03", "ch04"});
    const int p3 = skipping->view(0)->port(), p4 = skipping->view(1)->port();
    SkipStill skip;
    skip.setStretches({{t1 + 30000, t1 + 35000}, {t1 + 300000, t1 + 304000}});
    skipping->seek(t1);
    skipping->faster();  // 2x
    skipping->setSkipStill(&skip);
    auto seeks = [&] {
        std::vector<std::string> out;
        for (const std::string& c : engine.calls)
            if (c.rfind("SeekTo(", 0) == 0)
                out.push_back(c);
        return out;
    };
    auto seekTo = [](int port, double seconds) {
        return "SeekTo(" + std::to_string(port) + ", " + QString::number(seconds).toStdString() + ")";
    };

    engine.calls.clear();
    skipping->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return skipping->now() == t1 + 30000; }, 5000));
    EXPECT_EQ(seeks(), (std::vector<std::string>{seekTo(p3, 30), seekTo(p4, 28)}));

    // Through the movement: 1.5 s of the clock at 2x, no seek.
    engine.calls.clear();
    g_testNow += 1.5;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::any_of(engine.calls.begin(), engine.calls.end(), [](const std::string& c) { return c.rfind("PortStats(", 0) == 0; });
    }, 5000));
    EXPECT_EQ(skipping->now(), t1 + 33000);
    EXPECT_EQ(seeks(), std::vector<std::string>{});
    EXPECT_FALSE(skipping->paused());

    // Half a second of footage past its end (the grid looks ten times a second), the next one:
    // 265 s of still footage passed in a quarter of a second.
    engine.calls.clear();
    g_testNow += 1.25;
    ASSERT_TRUE(QTest::qWaitFor([&] { return skipping->now() == t1 + 300000; }, 5000));
    EXPECT_EQ(seeks(), (std::vector<std::string>{seekTo(p3, 300), seekTo(p4, 298)}));

    // Played through to its end; nothing moves after it: paused there.
    g_testNow += 2.25;
    ASSERT_TRUE(QTest::qWaitFor([&] { return skipping->paused(); }, 5000));
    EXPECT_EQ(skipping->now(), t1 + 304500);
    skipping.reset();
}

} // namespace
