// A recorder's archive of four channels with movements at known times, for the motion index's
// tests, made at test time with the ffmpeg command.
#pragma once

#include <string>
#include <vector>

#include "ShellCommand.h"

namespace orvane::testing {

// A box crossing the region of the archive's pictures (x 50..190, y 30..140) or falling
// beside it (x 270..300), in seconds from the archive's start.
struct Movement {
    double from, to;
    bool inside;
};

struct ArchiveChannel {
    const char* name;
    int keyframeSeconds;
    std::vector<Movement> movements;
};

// ch01 inside 60-64, 297-303 (over its file boundary), 500-504, beside 120-125; ch02 inside
// 30-33, 400-405, beside 200-206; ch03 (a keyframe every 10 s) inside 580-585, beside 100-110;
// ch04 inside 250-252.5, beside 450-455.
const std::vector<ArchiveChannel>& motionArchiveChannels();

// Ten minutes per channel from 2024-05-17 10:00:00 into DIR/chNN/: two MP4 files of five
// minutes each (the second created where the first ends), 320x180 at 10 fps, a still and
// noisy scene. False when ffmpeg fails.
bool makeMotionArchive(const std::string& dir);

// `QNPLAY index DIR --motion --db DB`, the motion index of an archive made above (DB a file or
// a server's address): its exit status and what it printed on either stream.
Output indexMotionArchive(const std::string& qnplay, const std::string& dir, const std::string& db);

} // namespace orvane::testing
