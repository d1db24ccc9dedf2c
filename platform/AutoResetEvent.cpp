// Auto-reset event on a mutex and a condition variable.
#include "AutoResetEvent.h"

#include "Clock.h"

#include <chrono>

namespace orvane::platform {

void AutoResetEvent::set()
{
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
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
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(scaledMs(limitMs)), [this] { return m_signalled; }))
        return false;
    m_signalled = false;
    return true;
}

} // namespace orvane::platform
