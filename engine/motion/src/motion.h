// Motion analysis: small grey copies of a region, how much of a region changed between two of
// them, the runs of change that make hits, and the tiered decoding that feeds them.
#pragma once

#include <atomic>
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
    // False when fewer than 8 x 8 pixels of the region lie inside a picture of that size. The
    // sample is of the size given, else at most 96 pixels along its longer side.
    bool setup(int x, int y, int width, int height, int pictureWidth, int pictureHeight, int sampleWidth = 0,
               int sampleHeight = 0);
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

// The change common to every pixel of two samples of one size (the light): the median of
// their differences.
int lightShift(const GreyPicture& before, const GreyPicture& after);
// Whether a pixel changed by more than noise, once the light's shift is taken out.
bool pixelChanged(std::uint8_t before, std::uint8_t after, int light);

// The share (0..1) of pixels that differ by more than noise between two samples of one
// region, once the change common to the whole region (the light) is taken out.
double changedShare(const GreyPicture& before, const GreyPicture& after);

// The samples a search keeps, and the one a new sample is compared with: the last one at least
// kMotionMemory seconds older (or the oldest kept). A short memory, so that what changes
// slowly, like daylight, never adds up to motion.
class SampleHistory {
public:
    static constexpr double kMotionMemory = 1.0;
    struct Sample {
        double t;
        GreyPicture grey;
    };
    // Null while nothing is kept.
    const Sample* reference(double t) const;
    void push(double t, GreyPicture grey);

private:
    std::deque<Sample> m_samples;
};

// Turns the changed shares of samples in time order into hits. Samples that differ from their
// reference by `minShare` or more move; runs of them less than a second apart make one hit,
// from the last still sample before it to the reference of its last moving one (at least its
// first moving one). A hit whose samples never moved two in a row is a flicker. Only samples
// inside [from, to] (to < 0: no end) count.
class MotionRuns {
public:
    static constexpr double kMergeGap = 1.0;  // runs of motion closer than this are one hit

    MotionRuns(double minShare, double from, double to, std::function<void(const MotionHit&)> onHit);
    // The sample at `t` changed by `share` since its reference at `refT` (below 0: none);
    // `picture`, when given, is kept with the hit where it changed most.
    void add(double t, double refT, double share, const GreyPicture* picture = nullptr);
    // Past the range's end: what comes from `t` on is left out.
    bool past(double t) const { return m_to >= 0 && t > m_to; }
    // The region has looked the same since the sample at `t`, until the next sample: the
    // open hit ends there (when the samples in between are left out).
    void stillFrom(double t);
    // Ends the hit that is open, if any.
    void finish();
    long long hits() const { return m_hits; }

private:
    void close();

    double m_minShare, m_from, m_to;
    std::function<void(const MotionHit&)> m_onHit;
    MotionHit m_hit;
    bool m_open = false;
    int m_run = 0;         // samples in a row that moved
    int m_longestRun = 0;  // in the open hit
    double m_lastStill = -1;
    double m_lastMoving = -1;
    long long m_hits = 0;
};

// Turns samples of one region in time order into hits: each compared with its reference in
// a SampleHistory, the shares made into hits by MotionRuns.
class MotionDetector {
public:
    static constexpr double kMotionMemory = SampleHistory::kMotionMemory;

    MotionDetector(double minShare, double from, double to, std::function<void(const MotionHit&)> onHit);
    void add(double t, GreyPicture grey);
    void stillFrom(double t) { m_runs.stillFrom(t); }
    void finish() { m_runs.finish(); }
    long long hits() const { return m_runs.hits(); }

private:
    SampleHistory m_history;
    MotionRuns m_runs;
};

// What the tiered search looks at in the pictures it decodes: the region of a query, or the
// grid of a whole picture.
class MotionProbe {
public:
    virtual ~MotionProbe() = default;
    // The first picture's size; false when there is nothing to look at in it.
    virtual bool setup(int width, int height) = 0;
    // False when the picture cannot be sampled.
    virtual bool sample(const AVFrame* f, GreyPicture& out) = 0;
    // Two samples differ enough to look at the pictures between them.
    virtual bool differ(const GreyPicture& a, const GreyPicture& b) const = 0;
    // The samples compared, in time order; `next`, when known, the sample of the keyframe after
    // it, which ends the look between keyframes once the picture looks as there.
    virtual void add(double t, GreyPicture grey, const GreyPicture* next) = 0;
    virtual void stillFrom(double t) = 0;
    virtual void finish() = 0;
};

// The part of a file the tiered search reads, and how it reports.
struct MotionScan {
    double from = 0;  // media seconds
    double to = -1;   // below 0: the end of the file
    std::function<void(double)> onProgress;
    const std::atomic<bool>* cancel = nullptr;
    int decoderThreads = 0;  // of each decoder; 0: from the cores the process may use
};

// Decodes keyframes first, the pictures between two keyframes only where the probe says
// they differ or where they are too far apart to tell, and gives the probe its samples.
// False when the file does not open or no picture of it can be looked at.
bool scanMotion(const char* path, const MotionScan& scan, MotionProbe& probe, MotionStats& stats);

} // namespace qn
