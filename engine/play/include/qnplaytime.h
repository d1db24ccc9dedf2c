// Where a port's playback stands in media time, and whether its duration is still being
// counted: what the player's relative seeks and its duration shown need beside qnplayer.h.
#pragma once

namespace qn {

// The media time (as durationSeconds and seekTo count it) to seek from: while a seek is on its
// way, the target of the last one asked for (a seek to a fraction of a raw stream's bytes:
// that fraction of the duration); else the picture on screen's own. False when not open.
bool playTime(int port, double& seconds);

// True while a raw stream's pictures are still being counted for its duration (a scan of
// the file's picture headers that starts when it opens); durationSeconds is meanwhile an
// estimate. False once counted, when the count failed, for containers and when not open.
bool durationCounting(int port);

} // namespace qn
