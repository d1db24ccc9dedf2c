// Motion search: the moments something moved in a region of the picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace qn {

// Motion search: the moments something moved in a region of the picture. A stretch between
// two keyframes at most 2 s apart is decoded only where its keyframes differ in the region,
// and only until the region looks as at the next keyframe; longer stretches are always
// decoded, so that a movement of 2 s or more is never missed. Pictures are compared as small
// blurred grey copies of the region, each with the one about a second before it, after taking
// out a change of light common to the whole region.
struct MotionHit {
    double from = 0;  // media seconds (the time durationSeconds counts)
    double to = 0;
    double peak = 0;  // the largest share of the region that changed, 0..1
    // The region where the most changed, as the search compared it: a small, soft grey
    // picture, rows without padding.
    std::vector<std::uint8_t> picture;
    int pictureWidth = 0;
    int pictureHeight = 0;
};

// Smallest changed share of a small region that counts as motion, unless asked otherwise.
constexpr double kDefaultMotionShare = 0.01;
// A person-sized mover, as a share of the whole picture (about 50 x 125 pixels of 1920 x 1080):
// by default a change this large counts in any region, however large the region.
constexpr double kPersonShare = 0.003;

// The smallest changed share of a region (source pixels, cut to the picture) that counts by
// default: kDefaultMotionShare of it, or less where that would be more than kPersonShare of
// the picture. 0 when the region lies outside the picture.
double defaultMotionShare(int x, int y, int width, int height, int pictureWidth, int pictureHeight);

struct MotionQuery {
    int x = 0, y = 0, width = 0, height = 0;  // the region, in the source picture's pixels
    double from = 0;                          // media seconds
    double to = -1;                           // below 0: the end of the file
    double minShare = 0;  // the smallest changed share of the region that counts; 0: defaultMotionShare
    std::function<void(const MotionHit&)> onHit;  // each hit as soon as it is complete
    std::function<void(double)> onProgress;       // 0..1, now and then
    const std::atomic<bool>* cancel = nullptr;    // set from any thread: the search ends soon
    int decoderThreads = 0;  // of each of its two decoders; 0: from the cores the process may use
};

// What the search did, to weigh its tiers.
struct MotionStats {
    long long packets = 0;          // video packets read
    long long keyframes = 0;        // keyframes decoded on their own
    long long densePictures = 0;    // pictures decoded between keyframes
    long long stretches = 0;        // runs of pictures from one keyframe to the next
    long long denseStretches = 0;   // of them, decoded in full
};

// Searches the file on the calling thread. The number of hits, or -1 when the file does not
// open, holds no picture or the region lies outside it. A cancelled search ends early with the
// hits found so far.
long long searchMotion(const char* path, const MotionQuery& query, MotionStats* stats = nullptr);

} // namespace qn
