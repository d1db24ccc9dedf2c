/*
 * Keeps one media clock that several ports share and wakes those ports when it changes. A change
 * takes the state's mutex, applies itself at the current engine time, releases the mutex and then
 * runs the followers' wake calls under a second mutex. Readers take the first mutex alone.
 */
#include "group_clock.h"

#include <algorithm>
#include <cmath>

#include "timesource.h"

namespace qn {

double GroupClock::State::at(double now) const
{
    std::lock_guard lock(mutex);
    return clock.get(now);
}

double GroupClock::State::timeOf(double time, double now) const
{
    std::lock_guard lock(mutex);
    return clock.timeOf(time, now);
}

int GroupClock::State::follow(std::function<void()> wake)
{
    std::lock_guard lock(m_wakeMutex);
    m_followers.emplace(++m_nextId, std::move(wake));
    return m_nextId;
}

void GroupClock::State::leave(int id)
{
    std::lock_guard lock(m_wakeMutex);
    m_followers.erase(id);
}

// The callbacks run with m_wakeMutex held, so a wake must not call follow() or leave(): the mutex
// is not recursive.
void GroupClock::State::wakeAll()
{
    std::lock_guard lock(m_wakeMutex);
    for (auto& [id, wake] : m_followers)
        wake();
}

GroupClock::GroupClock() : m_state(std::make_unique<State>()) {}
GroupClock::~GroupClock() = default;

double GroupClock::now() const { return m_state->at(timesource::now()); }

bool GroupClock::paused() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->clock.paused();
}

double GroupClock::rate() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->clock.rate();
}

namespace {

template <typename F>
void change(GroupClock::State& s, F&& f)
{
    {
        std::lock_guard lock(s.mutex);
        f(s.clock, timesource::now());
    }
    // The clock's mutex is free by now, so a woken follower can read the new time at once.
    s.wakeAll();
}

} // namespace

void GroupClock::set(double time)
{
    if (std::isfinite(time))
        change(*m_state, [&](Clock& c, double now) { c.set(time, now); });
}

void GroupClock::play()
{
    change(*m_state, [](Clock& c, double now) { c.resume(now); });
}

void GroupClock::pause()
{
    change(*m_state, [](Clock& c, double now) { c.pause(now); });
}

void GroupClock::setRate(double rate)
{
    if (std::isfinite(rate))
        change(*m_state, [&](Clock& c, double now) {
            // The sign gives the direction, the size is held to 1/16..16: -40 becomes -16, and 0
            // becomes +1/16, not a stop.
            const double speed = std::clamp(std::fabs(rate), 1.0 / 16, 16.0);
            c.setRate(rate < 0 ? -speed : speed, now);
        });
}

} // namespace qn
