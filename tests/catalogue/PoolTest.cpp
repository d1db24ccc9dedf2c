// The catalogue's worker pool: as wide as the cores the process may use, and every job handed
// back once, in batches no larger than asked.
#include <gtest/gtest.h>

#include <sched.h>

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

} // namespace
