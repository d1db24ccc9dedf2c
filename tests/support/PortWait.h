// Waiting on an engine port from a test: the engine works on threads of its own, so a test
// polls for the state it wants, with a bound so that a fault fails instead of hanging.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "qnplayer.h"

inline bool eventually(const std::function<bool()>& done, double seconds = 20)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline qn::PortStats portStatsOf(int port)
{
    qn::PortStats s;
    qn::portStats(port, s);
    return s;
}
