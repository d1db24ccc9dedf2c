/*
 * Waits in engine time for a poke, not at all if one already came.
 */
#include "wakeup.h"

#include "timesource.h"

namespace qn {

void Wakeup::waitUntil(Ticket ticket, double until)
{
    std::unique_lock lock(m_mutex);
    if (m_pokes == ticket)
        timesource::waitUntil(m_cv, lock, until);
}

} // namespace qn
