// How a stage's thread waits for any of the things it waits on (room in a queue, a picture, a
// change of mode or generation, its time): it takes a ticket, looks at the state, and waits
// until someone pokes after taking the ticket. Whoever changes something a stage waits on
// pokes that stage afterwards, so that no wake-up is lost between looking and waiting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qn {

class Wakeup {
public:
    using Ticket = std::uint64_t;

    Ticket ticket() const
    {
        std::lock_guard lock(m_mutex);
        return m_pokes;
    }

    void poke()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_pokes;
        }
        m_cv.notify_all();
    }

    // Returns once poked after `ticket` was taken.
    void wait(Ticket ticket)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_pokes != ticket; });
    }

    // Returns once poked after `ticket`, or about when engine time reaches `until` (early
    // returns are possible: a test clock is polled).
    void waitUntil(Ticket ticket, double until);

private:
    mutable std::mutex m_mutex;  // a leaf: nothing else is locked while it is held
    std::condition_variable m_cv;
    Ticket m_pokes = 0;
};

} // namespace qn
