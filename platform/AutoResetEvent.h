// The end-of-file signal between the UI thread and a worker: an auto-reset event. A successful
// wait consumes the signal; waits are limited in program milliseconds (scaled by the time seam).
#pragma once

#include <condition_variable>
#include <mutex>

namespace orvane::platform {

class AutoResetEvent {
public:
    void set();
    void reset();
    // True when the event came within the limit (and is now reset), false on time-out.
    bool wait(int limitMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false; // guarded by m_mutex
};

} // namespace orvane::platform
