// Engine time: the steady clock, or a clock that a test drives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qn::timesource {

double now();
bool isTest();
void setTest(double (*now)());

// Waits on cv until engine time reaches `until` or the cv is notified. A test clock is polled
// every millisecond, since nothing notifies when a test moves it.
void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double until);

} // namespace qn::timesource
