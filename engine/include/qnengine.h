// C++ extras of the engine for its own tool, tests and benchmarks: stream facts, counters,
// the clock seam, unpaced playback and the plain decoding path. The program needs none of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qn {

struct StreamInfo {
    std::string format;        // container name, or "h264" for a raw stream
    std::string codec;         // video codec name
    int width = 0;             // cropped picture size
    int height = 0;
    double fps = 0;
    bool fpsAssumed = false;   // no rate in the stream: 25 is used
    double durationSeconds = -1; // below 0 when unknown
    bool bytePositions = false;  // positions are fractions of the file's bytes
    std::string audio;         // audio codec name, empty when none
};

// Facts of the file open on the port; false when the port is not open.
bool streamInfo(int port, StreamInfo& info);

struct PortStats {
    std::uint64_t presented = 0;   // pictures shown (with or without a target)
    std::uint64_t dropped = 0;     // pictures skipped because they were late
    double lastPts = 0;            // media time of the picture shown last, in seconds
    bool ended = false;            // the last picture has been shown
    bool keyframesOnly = false;    // fast playback decodes keyframes only
    int speedStep = 0;             // 0 normal, -1..-4 slow (1/2..1/16), 1..4 fast (2..16)
};

// Counters of the port; false when the port is not open.
bool portStats(int port, PortStats& stats);

// Test seam: engine time in seconds comes from `now` instead of the steady clock; null puts
// the steady clock back. Install it only while no port is open.
void setTestClock(double (*now)());

// Unpaced playback shows every picture as soon as it is decoded (benchmarks, checks).
bool setUnpaced(int port, bool unpaced);

// Test seam: fast steps from 4 times on decode keyframes only, as when full decoding cannot
// keep up on this machine.
bool forceKeyframesOnly(int port, bool force);

// Test seam: the next step of that thread of the port throws, as a failed allocation would.
enum class Stage { Reader, Decoder, Sound };
bool failNext(int port, Stage stage);

// One decoded picture before any scaling: cropped planes of a planar YUV format.
struct Picture {
    int width = 0;
    int height = 0;
    int chromaWidth = 0;
    int chromaHeight = 0;
    const std::uint8_t* plane[3] = {};
    int stride[3] = {};
};

// Decodes every picture of the file through the engine's own demuxing and decoding path, in
// display order, unpaced, converted to 8-bit 4:2:0 when it is not already. Returns the number
// of pictures, or -1 when the file does not open. One decoding thread by default: where a
// damaged stream needs concealment, frame-threaded decoding gives pictures that depend on the
// threads' timing, one thread gives the same pictures every time.
long long decodePictures(const char* path, const std::function<void(const Picture&)>& onPicture, int threads = 1);

// Receives FFmpeg's and SDL's log lines (level 0 error, 1 warning, 2 info); null silences them.
using LogHandler = void (*)(int level, const char* line);
void setLogHandler(LogHandler handler);

} // namespace qn
