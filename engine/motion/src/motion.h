// Motion search's parts that need no file: small grey copies of a region, how much of a
// region changed between two of them, and the runs of change that make hits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "media/av.h"
#include "media/picture.h"
#include "qnmotion.h"

namespace qn {

using GreyPicture = std::vector<std::uint8_t>;

// Cuts the region out of pictures as a small grey picture: the luma plane, downscaled by
// area averaging and blurred, so that sensor noise and coding blocks fade. Owned by one thread.
class RegionSampler {
public:
    // False when fewer than 8 x 8 pixels of the region lie inside a picture of that size.
    bool setup(int x, int y, int width, int height, int pictureWidth, int pictureHeight);
    // False when the picture is not the size set up or cannot be converted.
    bool sample(const AVFrame* f, GreyPicture& out);
    int sampleWidth() const { return m_sampleWidth; }
    int sampleHeight() const { return m_sampleHeight; }

private:
    struct FilterDeleter {
        void operator()(SwsFilter* f) const { sws_freeFilter(f); }
    };

    Yuv420Converter m_converter;
    av::SwsPtr m_sws;
    std::unique_ptr<SwsFilter, FilterDeleter> m_blur;
    GreyPicture m_scaled;  // swscale's output, with room for what it writes past a row's end
    int m_pictureWidth = 0, m_pictureHeight = 0;
    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    int m_sampleWidth = 0, m_sampleHeight = 0, m_scaledStride = 0;
};

// The share (0..1) of pixels that differ by more than noise between two samples of one
// region, once the change common to the whole region (the light) is taken out.
double changedShare(const GreyPicture& before, const GreyPicture& after);

// Turns samples in time order into hits. Each sample is compared with the last one at least
// kMotionMemory seconds older (or the oldest kept): a short memory, so that what changes
// slowly, like daylight, never adds up to motion. Samples that differ by `minShare` or more
// move; runs of them less than a second apart make one hit, from the last still sample
// before it to the reference of its last moving one (at least its first moving one). A hit
// whose samples never moved two in a row is a flicker. Only samples inside [from, to]
// (to < 0: no end) count.
class MotionDetector {
public:
    static constexpr double kMotionMemory = 1.0;

    MotionDetector(double minShare, double from, double to, std::function<void(const MotionHit&)> onHit);
    void add(double t, GreyPicture grey);
    // The region has looked the same since the sample at `t`, until the next sample: the
    // open hit ends there (when the samples in between are left out).
    void stillFrom(double t);
    // Ends the hit that is open, if any.
    void finish();
    long long hits() const { return m_hits; }

private:
    struct Sample {
        double t;
        GreyPicture grey;
    };
    void close();

    double m_minShare, m_from, m_to;
    std::function<void(const MotionHit&)> m_onHit;
    std::deque<Sample> m_history;
    MotionHit m_hit;
    bool m_open = false;
    int m_run = 0;         // samples in a row that moved
    int m_longestRun = 0;  // in the open hit
    double m_lastStill = -1;
    double m_lastMoving = -1;
    long long m_hits = 0;
};

} // namespace qn
