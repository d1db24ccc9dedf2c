// The steady clock in seconds, replaceable by a test clock.
#include "timesource.h"

#include <atomic>
#include <cmath>

#include "qntesting.h"

namespace qn::timesource {
namespace {

std::atomic<double (*)()> g_test{nullptr};

double steadyNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

double now()
{
    // Loaded once, so that clearing the test clock between the check and the call cannot lead to a
    // null call.
    auto test = g_test.load();
    return test ? test() : steadyNow();
}

bool isTest() { return g_test.load() != nullptr; }

// Null brings the steady clock back.
void setTest(double (*now)()) { g_test.store(now); }

void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double until)
{
    using namespace std::chrono;
    double left = until - now();
    if (left <= 0)
        return;
    // An infinite wait has no usable duration, so it goes in slices of 200 ms; callers must look
    // at their state again after each return.
    if (isTest() || !std::isfinite(left)) {
        cv.wait_for(lock, isTest() ? milliseconds(1) : milliseconds(200));
        return;
    }
    cv.wait_for(lock, duration<double>(left));
}

} // namespace qn::timesource

namespace qn {
void setTestClock(double (*now)()) { timesource::setTest(now); }
} // namespace qn
