// A coarse grid of change over a whole recording, made once by the same tiered analysis motion
// search uses, then asked about any region without decoding again.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qnmotion.h"

namespace qn {

constexpr int kGridColumns = 16;
constexpr int kGridRows = 16;
constexpr int kGridCells = kGridColumns * kGridRows;
// Sample pixels along a cell's side: a cell's change is a count of 0..64 pixels.
constexpr int kGridCellSide = 8;
constexpr int kGridCellPixels = kGridCellSide * kGridCellSide;
// Changed pixels in a cell that make two keyframes worth a look between them: a single one
// is sensor noise as often as not.
constexpr int kGridNoisePixels = 2;

// One picture the analysis compared, with the one about a second before it.
struct GridSample {
    double t = 0;          // media seconds
    double ref = -1;  // the picture compared with; below 0: none (the first)
    std::array<std::uint8_t, kGridCells> cells{};  // changed sample pixels per cell, row by row
    // Between keyframes: the cells that look as at the next keyframe. A region all of whose
    // cells do has settled: its motion search would look no further until that keyframe.
    bool between = false;
    std::bitset<kGridCells> asNext;
};

// Pictures left out between two samples looked as the samples around them do: where nothing
// changed, only keyframes are kept.
struct MotionGrid {
    int width = 0;  // of the picture
    int height = 0;
    std::vector<GridSample> samples;  // in time order
};

struct GridOptions {
    const std::atomic<bool>* cancel = nullptr;  // set from any thread: the analysis ends soon
    // Of each of its two decoders; 0: from the cores the process may use (one file alone).
    int decoderThreads = 0;
    MotionStats* stats = nullptr;
};

// Analyses the file on the calling thread. False when it does not open or no picture decodes;
// a file that ends early or is cancelled keeps the samples up to there.
bool analyseMotion(const char* path, MotionGrid& grid, const GridOptions& options = {});

// What a grid tells of a region (source pixels) at `minShare` (0: defaultMotionShare): the hits
// it is sure of, and the media stretches where cells the region covers in part changed enough
// that only the pictures can tell. False when fewer than 8 x 8 pixels of the region lie inside
// the picture.
struct GridAnswer {
    std::vector<MotionHit> hits;                      // without pictures
    std::vector<std::pair<double, double>> unsure;    // in time order, apart from each other
};
bool answerFromGrid(const MotionGrid& grid, int x, int y, int width, int height, double minShare, GridAnswer& out);

// Hits in time order, those closer than motion search's merge gap (a second) joined.
std::vector<MotionHit> mergeHits(std::vector<MotionHit> hits);

} // namespace qn
