// The catalogue's worker pool: as wide as the cores the process may use, every job handed
// back once, in batches no larger than asked, and no more jobs at once than its limit allows.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "catalogue/Pool.h"

namespace cat = orvane::catalogue;

namespace {

// Run on one core of the mask the process had, as a job scheduler would give it.
class OneCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sched_getaffinity(0, sizeof m_was, &m_was), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_was)) {
                CPU_SET(cpu, &one);
                break;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    }
    void TearDown() override { sched_setaffinity(0, sizeof m_was, &m_was); }
    cpu_set_t m_was;
};

TEST_F(OneCore, poolOfDefaultWidth_runsOnTheCoresTheProcessMayUse)
{
    EXPECT_EQ(qn::usableCores(), 1);
    std::vector<int> jobs(20);
    std::mutex mutex;
    std::set<std::thread::id> workers;
    std::multiset<int*> done;
    cat::runPool(jobs, 0, nullptr,
                 [&](int& job) {
                     job = 1;
                     std::lock_guard lock(mutex);
                     workers.insert(std::this_thread::get_id());
                 },
                 [&](const std::vector<int*>& batch) {
                     EXPECT_LE(batch.size(), 8u);
                     done.insert(batch.begin(), batch.end());
                 },
                 8);
    EXPECT_EQ(workers.size(), 1u);
    EXPECT_EQ(done.size(), jobs.size());
    for (int& job : jobs) {
        EXPECT_EQ(job, 1);
        EXPECT_EQ(done.count(&job), 1u);
    }
}

// Each job waits until two run at once: with a limit of two, two always do and never more;
// raised from a job, the limit lets the rest run wider.
TEST(PoolLimit, noMoreJobsAtOnceThanAllowed_andARaisedLimitTakesEffect)
{
    cat::WorkerLimit limit(2);
    std::vector<int> jobs(12);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0, finished = 0;
    cat::runPool(jobs, 4, nullptr,
                 [&](int&) {
                     std::unique_lock lock(mutex);
                     ++running;
                     if (finished < 8)  // admitted before the limit was raised
                         most = std::max(most, running);
                     changed.notify_all();
                     // Only a fault keeps a job here for long.
                     changed.wait_for(lock, std::chrono::seconds(5), [&] { return running >= 2 || finished >= 10; });
                     --running;
                     if (++finished == 8)
                         limit.set(4);
                 },
                 [](const std::vector<int*>&) {}, 1, &limit);
    EXPECT_EQ(finished, 12);
    EXPECT_EQ(most, 2) << "the jobs before the limit was raised";
}

} // namespace
