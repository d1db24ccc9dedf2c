// The time seam shared by timers, event waits and sleeps.
#include "Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace orvane::platform {

namespace {
std::atomic<double> g_scale{1.0};
}

double timeScale() { return g_scale.load(); }

void setTimeScale(double scale) { g_scale.store(scale); }

int scaledMs(int ms)
{
    if (ms <= 0)
        return 0;
    return std::max(1, static_cast<int>(std::lround(ms * timeScale())));
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(scaledMs(ms)));
}

} // namespace orvane::platform
