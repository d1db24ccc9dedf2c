// Recordings made at test time: pictures that carry their own number in their pixels (a bar
// code of ten bars, the lowest bit on the left), as raw H.264 or MP4 from the ffmpeg command,
// and raw streams wrapped the way recorders export them, with the recorder's clock in a
// header before every picture and G.711 sound between the pictures.
#pragma once

#include <cstdint>
#include <string>

namespace orvane::testing {

// Runs the ffmpeg command to make `seconds` of numbered pictures at `fps`, a keyframe every
// second, into `out` (.264: raw H.264; .mp4 with `created`, "YYYY-MM-DDTHH:MM:SSZ", as its
// creation time). False when ffmpeg fails.
bool makeNumberedClip(const std::string& out, int seconds, int fps, const std::string& created = {});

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

// The number a picture's bar code gives, from a 24-bit BMP snapshot; -1 when it does not read.
int numberInBmp(const std::string& bmp);

} // namespace orvane::testing
