// Recordings made at test time as recorders export them: raw streams with the recorder's clock
// in a header before every picture and G.711 sound between the pictures, made of numbered
// clips (NumberedClip.h).
#pragma once

#include <cstdint>
#include <string>

#include "NumberedClip.h"

namespace orvane::testing {

// Wraps the raw H.264 stream `in` into `out` with the vendor picture headers: keyframes carry
// startMs (a whole second) plus their picture time at `fps`; with `sound`, 8000 Hz A-law
// silence as long as each picture follows it. False when `in` does not read.
bool wrapInVendorHeaders(const std::string& in, const std::string& out, std::int64_t startMs, int fps, bool sound);

// A recorder's export of two channels in `dir`, from `startMs` (a whole second): ch01 holds
// three raw files of 10 s of numbered pictures at 25 fps with vendor headers, at +0 s, +10 s
// and +30 s (two back to back, then a gap); ch02 an MP4 of the same, created at `ch02Created`
// ("YYYY-MM-DDTHH:MM:SSZ"). `scratch` is a folder for the bare stream. False on a failure.
bool makeTwoChannelExport(const std::string& dir, const std::string& scratch, std::int64_t startMs,
                          const std::string& ch02Created);

} // namespace orvane::testing
