// The UI's background jobs: what a run posts and what it returns reach the UI thread in order;
// a cancel drops its posts but not its end; a stop or a new run drops everything of the old
// one, also what it waits for the UI thread to run.
#include "playback/BackgroundJob.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using JobRun = BackgroundJob::Run;
using Then = BackgroundJob::Then;

class BackgroundJobTest : public ::testing::Test {
protected:
    // Holds a run until it is cancelled: its stop token waited on.
    static void waitForCancel(JobRun& run)
    {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait(lock, run.stopToken(), [] { return false; });
    }

    QObject context;
    std::vector<std::string> seen;  // UI thread
};

TEST_F(BackgroundJobTest, postsThenWhatTheWorkReturns_reachTheUiThreadInOrder)
{
    BackgroundJob job(&context);
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id worker;
    job.start([&](JobRun& run) {
        worker = std::this_thread::get_id();
        run.post([&] { seen.push_back(std::this_thread::get_id() == ui ? "post on the UI thread" : "post elsewhere"); });
        return Then([&] { seen.push_back(std::this_thread::get_id() == ui ? "end on the UI thread" : "end elsewhere"); });
    });
    EXPECT_TRUE(job.running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job.running(); }, 30000));
    EXPECT_NE(worker, ui);
    EXPECT_EQ(seen, (std::vector<std::string>{"post on the UI thread", "end on the UI thread"}));
}

TEST_F(BackgroundJobTest, cancel_setsTheFlag_dropsWhatItPosts_andItsEndStillComes)
{
    BackgroundJob job(&context);
    bool flagSet = false;
    job.start([&](JobRun& run) {
        waitForCancel(run);
        flagSet = *run.cancelFlag();
        run.post([&] { seen.push_back("post after the cancel"); });
        const bool ran = run.runOnUi([&] { seen.push_back("run on the UI thread after the cancel"); });
        return Then([&, ran] { seen.push_back(ran ? "ran" : "end"); });
    });
    job.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job.running(); }, 30000));
    EXPECT_TRUE(flagSet);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<std::string>{"end"});
}

// A run replaced while the UI thread holds its post and its request; one stopped while it waits
// for the UI thread, which must not run what it asked for.
TEST_F(BackgroundJobTest, aRunStoppedOrReplaced_leavesNothingOnTheUiThread)
{
    BackgroundJob job(&context);
    std::atomic<bool> asked{false};
    std::atomic<int> answers{-1};
    const auto asking = [&](const char* name) {
        return [&, name](JobRun& run) {
            run.post([&, name] { seen.push_back(std::string(name) + " posted"); });
            asked = true;
            answers = run.runOnUi([&, name] { seen.push_back(std::string(name) + " ran on the UI thread"); });
            return Then([&, name] { seen.push_back(std::string(name) + " ended"); });
        };
    };
    job.start(asking("first"));
    while (!asked)  // without running the UI thread's queue, where the first's post waits
        std::this_thread::yield();
    asked = false;
    job.start(asking("second"));  // stops the first: its request comes back unanswered
    EXPECT_EQ(answers, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job.running(); }, 30000));
    EXPECT_EQ(seen, (std::vector<std::string>{"second posted", "second ran on the UI thread", "second ended"}));

    seen.clear();
    asked = false;
    job.start(asking("third"));
    while (!asked)
        std::this_thread::yield();
    job.stop();
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(job.running());
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty()) << seen.front();
}

} // namespace
