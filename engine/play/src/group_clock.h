// The engine's side of a GroupClock: the clock itself, and the ports to wake when it changes.
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "clock.h"
#include "qnplayer.h"

namespace qn {

struct GroupClock::State {
    mutable std::mutex mutex;  // the clock; never held while a port's lock is taken
    Clock clock;

    // Media time of the clock at engine time `now`, and the engine time it reaches `time`.
    double at(double now) const;
    double timeOf(double time, double now) const;

    // A follower is woken after every change. Calls hold wakeMutex, so that a follower that
    // leaves (under wakeMutex) is never called afterwards.
    int follow(std::function<void()> wake);
    void leave(int id);
    void wakeAll();

private:
    std::mutex m_wakeMutex;
    std::map<int, std::function<void()>> m_followers;
    int m_nextId = 0;
};

} // namespace qn
