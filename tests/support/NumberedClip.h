// Recordings made at test time whose pictures carry their own number in their pixels: a bar
// code of 16 bars across the picture, the lowest bit on the left, light for 1 and dark for 0.
// The one maker of such clips for every test, and the readers of the number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::testing {

constexpr int kNumberBars = 16;

struct NumberedClip {
    int width = 160;
    int height = 120;
    int fps = 25;
    int pictures = 0;       // how many pictures
    int first = 0;          // the number the first picture carries
    int keyframeEvery = 0;  // pictures from one keyframe to the next; 0: one a second
    int bframes = 0;
    int qp = 0;             // 0: lossless
    std::string created;    // a container's creation time, "YYYY-MM-DDTHH:MM:SSZ"; empty: none
};

// Runs the ffmpeg command with `args` after its quiet common ones, without a shell, so that
// paths go to it as they are. False when it fails.
bool runFfmpeg(std::vector<std::string> args);

// Runs the ffmpeg command to make the clip into `out`: raw H.264 when its name ends
// in .264, else the container its extension names. False when ffmpeg fails.
bool makeNumberedClip(const std::string& out, const NumberedClip& clip);
// `seconds` of pictures at `fps`, numbered from 0, a keyframe every second.
bool makeNumberedClip(const std::string& out, int seconds, int fps, const std::string& created = {});

// The number a row of pixels across the picture's middle gives: `row` holds `width` pixels
// `step` bytes apart whose first byte is their brightness (grey, luma, or the green of BGR).
int numberInRow(const std::uint8_t* row, int width, int step = 1);

// The number of a 24-bit BMP snapshot's picture; -1 when it does not read.
int numberInBmp(const std::string& bmp);

} // namespace orvane::testing
