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
    // True when the event came within the limit (and is now reset), false on time-out or
    // when the event is closed.
    bool wait(int limitMs);
    // CloseHandle while threads may still wait: every wait returns false at once, now and
    // from then on, and set does nothing. The object itself must outlive its waiters.
    void close();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false; // guarded by m_mutex
    bool m_closed = false;    // guarded by m_mutex
};

} // namespace orvane::platform
