// The catalogue's one pool of worker threads: indexing, motion analysis, searches in the
// pictures and queue workers all run on it, while the calling thread alone writes what they give.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "qnmedia.h"

namespace orvane::catalogue {

// The cores this process may run on (its affinity mask), at least 1: the engine's count, which
// its decoders are sized from too.
using qn::usableCores;

// How many of a pool's workers may start a job now, changed from any thread while the pool
// runs: playback takes the first claim on the cores by lowering it (0 pauses every worker).
// A worker beyond it finishes the job it is on and waits.
class WorkerLimit {
public:
    explicit WorkerLimit(int allowed) : m_allowed(allowed) {}
    void set(int allowed)
    {
        {
            std::lock_guard lock(m_mutex);
            m_allowed = allowed;
        }
        m_changed.notify_all();
    }
    int allowed() const
    {
        std::lock_guard lock(m_mutex);
        return m_allowed;
    }
    // Until worker `index` (from 0) may start a job, or `cancel` or `stop` is set (looked at now
    // and then).
    void wait(int index, const std::atomic<bool>* cancel, const std::atomic<bool>& stop) const
    {
        std::unique_lock lock(m_mutex);
        while (index >= m_allowed && !(cancel && cancel->load()) && !stop)
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_allowed;  // guarded by m_mutex
};

// Runs work(job) on every job with up to `threads` workers (0 or less: one per usable core),
// while this thread hands the jobs done to done(batch), at most `batch` at a time, in the
// order they finished. `work` must not throw (what it throws is dropped, the job handed on as
// it is); once `cancel` is set or done() throws, no further job starts. With `limit`, only as
// many workers as it allows start a job at a time.
template <typename T, typename Work, typename Done>
void runPool(std::vector<T>& jobs, int threads, const std::atomic<bool>* cancel, Work work, Done done,
             std::size_t batch = 1, const WorkerLimit* limit = nullptr)
{
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T*> finished;  // guarded by mutex
    int running = 0;          // guarded by mutex
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    auto worker = [&](int index) {
        for (;;) {
            if (limit)
                limit->wait(index, cancel, stop);
            if (stop || (cancel && cancel->load()))
                break;
            const std::size_t i = next.fetch_add(1);
            if (i >= jobs.size())
                break;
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
        workers.emplace_back(worker, i);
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
