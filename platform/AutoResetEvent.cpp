// Auto-reset event on a mutex and a condition variable.
#include "AutoResetEvent.h"

#include "Clock.h"

#include <chrono>

namespace orvane::platform {

void AutoResetEvent::set()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_signalled = true;
    }
    // One waiter is enough, since whoever wakes first consumes the signal; two sets before a wait
    // also count as one.
    m_cond.notify_one();
}

void AutoResetEvent::reset()
{
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool AutoResetEvent::wait(int limitMs)
{
    std::unique_lock lock(m_mutex);
    m_cond.wait_for(lock, std::chrono::milliseconds(scaledMs(limitMs)),
                    [this] { return m_signalled || m_closed; });
    // Reached on time-out and after close, which clears the signal. A signal set before the wait
    // began is still found, because the predicate is tested first.
    if (!m_signalled)
        return false;
    m_signalled = false;
    return true;
}

void AutoResetEvent::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_signalled = false;
    }
    m_cond.notify_all();
}

} // namespace orvane::platform
