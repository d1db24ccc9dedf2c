// Seams for tests: the engine's clock, forced keyframes-only playback, a stage that fails.
#pragma once

namespace qn {

// Test seam: engine time in seconds comes from `now` instead of the steady clock; null puts
// the steady clock back. Install it only while no port is open.
void setTestClock(double (*now)());

// Test seam: fast steps from 4 times on decode keyframes only, as when full decoding cannot
// keep up on this machine.
bool forceKeyframesOnly(int port, bool force);

// Test seam: a stretch of backward play holds at most this many pictures (0: as many as its
// bytes allow), so that short clips show longer runs from a keyframe in parts.
bool holdBackwardPictures(int port, int pictures);

// Test seam: the next step of that thread of the port throws, as a failed allocation would.
enum class Stage { Reader, Decoder, Sound };
bool failNext(int port, Stage stage);

} // namespace qn
