// The catalogue's one pool of worker threads: indexing, motion analysis, searches in the
// pictures and queue workers all run on it, while the calling thread alone writes what they give.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "qnmedia.h"

namespace orvane::catalogue {

// Runs work(job) on every job with up to `threads` workers (0 or less: one per usable core),
// while this thread hands the jobs done to done(batch), at most `batch` at a time, in the
// order they finished. `work` must not throw (what it throws is dropped, the job handed on as
// it is); once `cancel` is set or done() throws, no further job starts.
template <typename T, typename Work, typename Done>
void runPool(std::vector<T>& jobs, int threads, const std::atomic<bool>* cancel, Work work, Done done,
             std::size_t batch = 1)
{
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T*> finished;  // guarded by mutex
    int running = 0;          // guarded by mutex
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    auto worker = [&] {
        for (std::size_t i; !stop && !(cancel && cancel->load()) && (i = next.fetch_add(1)) < jobs.size();) {
            try {
                work(jobs[i]);
            } catch (...) {
            }
            std::lock_guard lock(mutex);
            finished.push_back(&jobs[i]);
            ready.notify_one();
        }
        std::lock_guard lock(mutex);
        --running;
        ready.notify_one();
    };
    if (threads <= 0)
        threads = qn::usableCores();
    std::vector<std::jthread> workers;
    for (int i = 0; i < threads && static_cast<std::size_t>(i) < jobs.size(); ++i) {
        {
            std::lock_guard lock(mutex);
            ++running;
        }
        workers.emplace_back(worker);
    }
    try {
        for (;;) {
            std::vector<T*> taken;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return !finished.empty() || running == 0; });
                if (finished.empty())
                    break;
                const std::size_t n = std::min(finished.size(), std::max<std::size_t>(batch, 1));
                taken.assign(finished.begin(), finished.begin() + static_cast<std::ptrdiff_t>(n));
                finished.erase(finished.begin(), finished.begin() + static_cast<std::ptrdiff_t>(n));
            }
            done(taken);
        }
    } catch (...) {
        stop = true;  // the workers end after the job each is on, then are joined
        throw;
    }
}

} // namespace orvane::catalogue
