// Timers with fixed ids, the auto-reset event and the trace function, all on the time seam.
#include "platform/AutoResetEvent.h"
#include "platform/Clock.h"
#include "platform/TimerTable.h"
#include "platform/Trace.h"
#include "tests/support/TraceCapture.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

using namespace orvane::platform;

namespace {

// Program time runs a thousand times faster in these tests.
class Timing : public ::testing::Test {
protected:
    // Real milliseconds are program milliseconds times the scale, so 1000 becomes 1. The scale
    // outlives a test, so TearDown puts 1.0 back, also after tests that change it themselves.
    void SetUp() override { setTimeScale(0.001); }
    void TearDown() override { setTimeScale(1.0); }
};

} // namespace

TEST_F(Timing, timer_firesWithItsIdAndSettingARunningIdReplacesIt)
{
    // The owner and `ticks` are declared before the table, so they outlive the timers and the
    // callback that use them.
    QObject owner;
    std::vector<unsigned> ticks;
    TimerTable timers(&owner, [&](unsigned id) { ticks.push_back(id); });

    timers.set(778899, 1000);
    EXPECT_TRUE(timers.isActive(778899));
    EXPECT_EQ(timers.interval(778899), 1000);
    // Two ticks, not one, show that the timer repeats. The wait also runs the event loop that the
    // ticks need.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 2; }, 2000));
    EXPECT_EQ(ticks[0], 778899u);

    timers.set(778899, 500);
    EXPECT_EQ(timers.interval(778899), 500) << "one timer per id, with the newest interval";

    timers.kill(778899);
    EXPECT_FALSE(timers.isActive(778899));
    EXPECT_EQ(timers.interval(778899), 0);
    // Counted after the kill; at this scale the 20 real milliseconds that follow would have room
    // for many more ticks.
    const auto count = ticks.size();
    QTest::qWait(20);
    EXPECT_EQ(ticks.size(), count) << "a killed timer stays quiet";
    timers.kill(12345); // unknown ids are ignored
}

TEST_F(Timing, scaledDurations)
{
    // 25000 * 0.001 is 25. 100 * 0.001 is 0.1, which is raised to 1, while 0 stays 0.
    EXPECT_EQ(scaledMs(25000), 25);
    EXPECT_EQ(scaledMs(100), 1) << "a positive duration never becomes 0";
    EXPECT_EQ(scaledMs(0), 0);
    setTimeScale(1.0);
    EXPECT_EQ(scaledMs(2000), 2000);
}

TEST_F(Timing, autoResetEvent_aWaitConsumesTheSignal)
{
    AutoResetEvent event;
    EXPECT_FALSE(event.wait(1000)) << "starts not signalled";
    event.set();
    EXPECT_TRUE(event.wait(1000));
    // The successful wait above took the signal with it, so this one runs into its timeout, about
    // 1 ms of real time.
    EXPECT_FALSE(event.wait(1000)) << "auto reset";
    event.set();
    event.reset();
    EXPECT_FALSE(event.wait(1000));
}

TEST_F(Timing, autoResetEvent_wakesAWaiterOnAnotherThread_andTimesOutScaled)
{
    AutoResetEvent event;
    // At the fixture's scale the 25 s wait would end after 25 ms, too close to the 20 ms sleep to
    // tell a wake-up from a timeout.
    setTimeScale(1.0);
    // A plain bool is enough: the waiter writes it and this thread reads it only after the join.
    bool woke = false;
    std::thread waiter([&] { woke = event.wait(25000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.set();
    waiter.join();
    EXPECT_TRUE(woke);

    setTimeScale(0.001);
    QElapsedTimer clock;
    clock.start();
    // The waiter used up the signal, so only the timeout can end this wait.
    EXPECT_FALSE(event.wait(25000));
    EXPECT_LT(clock.elapsed(), 5000) << "25 s of program time take 25 ms";
}

TEST_F(Timing, closingTheEvent_wakesEveryWaiterAtOnce_andLaterWaitsFail)
{
    AutoResetEvent event;
    setTimeScale(1.0); // a 25 s wait that only the close can end
    std::vector<std::thread> waiters;
    // Atomic because three threads add to it; a wait ended by the close returns false and counts
    // 1.
    std::atomic<int> failed{0};
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] { failed += event.wait(25000) ? 0 : 1; });
    // Gives the threads time to block, so that the close has waiters to wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QElapsedTimer clock;
    clock.start();
    event.close();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(failed, 3);
    EXPECT_LT(clock.elapsed(), 5000);
    // The scale is still 1.0 here, so a wait that did not fail at once would hold the test for 25
    // s.
    event.set();
    EXPECT_FALSE(event.wait(25000)) << "a closed event neither waits nor signals";
}

TEST(Trace, isOffByDefault_andWhenOnLogsTheTextExactly)
{
    {
        TraceCapture byDefault(false);
        trace("m_iCurAreaIdx:%d\r\n", 5);
    }
    // lines() is static and is read after the capture has gone out of scope.
    EXPECT_TRUE(TraceCapture::lines().isEmpty());

    {
        TraceCapture capture;
        trace("m_iCurAreaIdx:%d\r\n", 5);
        trace("PLAY_TIMER!!!!!!!!!!!!!!!11\r\n");
    }
    // Whole strings are compared: %d is filled in and the \r\n stays at the end.
    EXPECT_EQ(TraceCapture::lines(),
              (QStringList{"m_iCurAreaIdx:5\r\n", "PLAY_TIMER!!!!!!!!!!!!!!!11\r\n"}));
}
