// The time seam: every program delay (timer intervals, event waits, sleeps) is given in the
// program's milliseconds and passes through one scale, which tests shrink so that they never
// wait out real seconds.
#pragma once

namespace orvane::platform {

// Real milliseconds per program millisecond; 1.0 unless a test changes it.
double timeScale();
void setTimeScale(double scale);

// A program duration in real milliseconds (at least 1 for any positive duration).
int scaledMs(int ms);

// Sleep(ms) of the calling thread, scaled.
void sleepMs(int ms);

} // namespace orvane::platform
