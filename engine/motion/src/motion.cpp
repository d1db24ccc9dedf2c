// Motion search: keyframes first, the pictures between two keyframes only where they differ
// in the region or are too far apart to tell. One pass over the file, no seeks, so that media
// times come from the same Timeline playback uses.
#include "motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "media/decoder.h"
#include "media/log.h"
#include "media/source.h"
#include "qnmedia.h"

namespace qn {
namespace {

constexpr int kSampleSide = 96;          // the longer side of a sample, at most
constexpr int kPixelNoise = 10;          // grey levels a sample's pixel may drift without motion
constexpr double kMergeGap = MotionRuns::kMergeGap;
// A change seen in one sample at a time is a flicker: what moves stays changed for a memory.
constexpr int kMinRun = 2;
constexpr double kStaleMemory = 1.5 * MotionDetector::kMotionMemory;
constexpr double kMaxKeyGap = 2.0;       // keyframes further apart: every picture is decoded
constexpr double kDenseStep = 0.2;       // seconds between the pictures compared in full decoding
constexpr double kKeyShare = 0.5;        // keyframes differing by this part of minShare are looked into
constexpr std::size_t kMaxKeptBytes = 16 << 20;  // a stretch bigger than this is decoded as it comes
// Of each decoder, as FFmpeg's own count from the cores: more only costs memory.
constexpr int kMaxDecoderThreads = 16;

} // namespace

bool RegionSampler::setup(int x, int y, int width, int height, int pictureWidth, int pictureHeight, int sampleWidth,
                          int sampleHeight)
{
    const int x0 = std::clamp(x, 0, pictureWidth), y0 = std::clamp(y, 0, pictureHeight);
    const int x1 = std::clamp(x + std::max(width, 0), 0, pictureWidth);
    const int y1 = std::clamp(y + std::max(height, 0), 0, pictureHeight);
    if (x1 - x0 < 8 || y1 - y0 < 8)
        return false;
    m_pictureWidth = pictureWidth;
    m_pictureHeight = pictureHeight;
    m_x = x0;
    m_y = y0;
    m_width = x1 - x0;
    m_height = y1 - y0;
    // Always smaller than the region: swscale then averages, and applies the blur.
    const double scale = std::min(0.5, static_cast<double>(kSampleSide) / std::max(m_width, m_height));
    m_sampleWidth = sampleWidth > 0 ? sampleWidth : std::max(4, static_cast<int>(std::lround(m_width * scale)));
    m_sampleHeight = sampleHeight > 0 ? sampleHeight : std::max(4, static_cast<int>(std::lround(m_height * scale)));
    // A blur of about one sample pixel, in the region's pixels.
    const double across = sampleWidth > 0 && sampleHeight > 0
                              ? std::min(static_cast<double>(m_sampleWidth) / m_width, static_cast<double>(m_sampleHeight) / m_height)
                              : scale;
    m_blur.reset(sws_getDefaultFilter(static_cast<float>(0.5 / across), 0, 0, 0, 0, 0, 0));
    m_sws.reset(sws_getContext(m_width, m_height, AV_PIX_FMT_GRAY8, m_sampleWidth, m_sampleHeight, AV_PIX_FMT_GRAY8,
                               SWS_AREA, m_blur.get(), nullptr, nullptr));
    m_scaledStride = FFALIGN(m_sampleWidth, 64) + 64;
    m_scaled.assign(static_cast<std::size_t>(m_scaledStride) * (m_sampleHeight + 1), 0);
    return m_sws != nullptr;
}

bool RegionSampler::sample(const AVFrame* f, GreyPicture& out)
{
    Picture pic;
    if (f->width != m_pictureWidth || f->height != m_pictureHeight || !viewPicture(f, m_converter, pic))
        return false;
    const std::uint8_t* src[4] = {pic.plane[0] + static_cast<std::ptrdiff_t>(m_y) * pic.stride[0] + m_x};
    const int srcStride[4] = {pic.stride[0]};
    std::uint8_t* dst[4] = {m_scaled.data()};
    const int dstStride[4] = {m_scaledStride};
    if (sws_scale(m_sws.get(), src, srcStride, 0, m_height, dst, dstStride) <= 0)
        return false;
    out.resize(static_cast<std::size_t>(m_sampleWidth) * m_sampleHeight);
    for (int row = 0; row < m_sampleHeight; ++row)
        std::memcpy(out.data() + static_cast<std::size_t>(row) * m_sampleWidth,
                    m_scaled.data() + static_cast<std::size_t>(row) * m_scaledStride, m_sampleWidth);
    return true;
}

double defaultMotionShare(int x, int y, int width, int height, int pictureWidth, int pictureHeight)
{
    const double across = std::clamp(x + std::max(width, 0), 0, pictureWidth) - std::clamp(x, 0, pictureWidth);
    const double down = std::clamp(y + std::max(height, 0), 0, pictureHeight) - std::clamp(y, 0, pictureHeight);
    if (across <= 0 || down <= 0)
        return 0;
    const double person = kPersonShare * pictureWidth * pictureHeight / (across * down);
    return std::min(kDefaultMotionShare, person);
}

int lightShift(const GreyPicture& before, const GreyPicture& after)
{
    if (before.size() != after.size() || before.empty())
        return 0;
    std::array<std::size_t, 511> histogram{};
    for (std::size_t i = 0; i < before.size(); ++i)
        ++histogram[static_cast<std::size_t>(after[i] - before[i] + 255)];
    std::size_t seen = 0, median = 0;
    while (median < histogram.size() && (seen += histogram[median]) * 2 < before.size())
        ++median;
    return static_cast<int>(median) - 255;
}

bool pixelChanged(std::uint8_t before, std::uint8_t after, int light)
{
    return std::abs(after - before - light) > kPixelNoise;
}

double changedShare(const GreyPicture& before, const GreyPicture& after)
{
    if (before.size() != after.size() || before.empty())
        return 0;
    const int light = lightShift(before, after);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        changed += pixelChanged(before[i], after[i], light);
    return static_cast<double>(changed) / static_cast<double>(before.size());
}

// The newest sample a memory older; where the samples before were sparse (keyframes only) and
// that one is much older, the oldest sample within a memory and a half: over a longer time,
// light that changes slowly would count.
const SampleHistory::Sample* SampleHistory::reference(double t) const
{
    const Sample* ref = m_samples.empty() ? nullptr : &m_samples.front();
    for (const Sample& s : m_samples)
        if (s.t <= t - kMotionMemory + 1e-6)
            ref = &s;
    if (ref && ref->t < t - kStaleMemory)
        for (const Sample& s : m_samples)
            if (s.t >= t - kStaleMemory)
                return &s;
    return ref;
}

void SampleHistory::push(double t, GreyPicture grey)
{
    m_samples.push_back({t, std::move(grey)});
    // Keep the newest sample old enough to be a later one's reference, and all after it.
    while (m_samples.size() > 2 && m_samples[1].t <= t - kMotionMemory)
        m_samples.pop_front();
}

MotionRuns::MotionRuns(double minShare, double from, double to, std::function<void(const MotionHit&)> onHit)
    : m_minShare(minShare), m_from(from), m_to(to), m_onHit(std::move(onHit))
{
}

void MotionRuns::add(double t, double refT, double share, const GreyPicture* picture)
{
    if (past(t)) {
        finish();
        return;
    }
    const bool inside = t >= m_from;
    if (m_open && t - m_lastMoving > kMergeGap)
        close();
    if (inside && refT >= 0 && share >= m_minShare) {
        if (!m_open) {
            m_open = true;
            m_hit.from = std::max(m_from, m_lastStill >= 0 ? m_lastStill : refT);
            m_hit.to = t;
            m_hit.peak = 0;
            m_hit.picture.clear();
            m_longestRun = 0;
        }
        m_longestRun = std::max(m_longestRun, ++m_run);
        m_lastMoving = t;
        // A change stays in sight for a memory after the motion ends: it ended after the
        // reference of the last sample that saw it.
        m_hit.to = std::max(m_hit.to, refT);
        if (share > m_hit.peak) {
            m_hit.peak = share;
            if (picture)
                m_hit.picture = *picture;
        }
    } else {
        m_lastStill = t;
        m_run = 0;
    }
}

void MotionRuns::stillFrom(double t)
{
    if (m_open)
        m_hit.to = std::max(m_hit.to, t);
}

void MotionRuns::finish()
{
    if (!m_open)
        return;
    // Still changing where the search ends: it may go on after.
    if (m_run > 0)
        m_hit.to = std::max(m_hit.to, m_lastMoving);
    close();
}

void MotionRuns::close()
{
    m_open = false;
    if (m_longestRun < kMinRun)
        return;
    ++m_hits;
    if (m_onHit)
        m_onHit(m_hit);
}

MotionDetector::MotionDetector(double minShare, double from, double to, std::function<void(const MotionHit&)> onHit)
    : m_runs(minShare, from, to, std::move(onHit))
{
}

void MotionDetector::add(double t, GreyPicture grey)
{
    if (m_runs.past(t)) {
        m_runs.finish();
        return;
    }
    const SampleHistory::Sample* ref = m_history.reference(t);
    m_runs.add(t, ref ? ref->t : -1, ref ? changedShare(ref->grey, grey) : 0, &grey);
    m_history.push(t, std::move(grey));
}

namespace {

// One search over one file. Packets are read in order and kept from one keyframe to the
// next (a stretch); once the keyframe after a stretch has been decoded, the stretch is decoded
// in full where the two keyframes differ in the region, else only its keyframe counts.
// Keyframes go through a frame-threaded decoder of their own, which decodes the next ones
// while a stretch is looked into: a stretch waits until the keyframe after it comes out. A
// stretch longer than kMaxKeyGap could hide a whole event between its keyframes: it is
// decoded as it comes.
class Search {
public:
    Search(const MotionScan& scan, MotionProbe& probe, MotionStats& stats) : m_scan(scan), m_probe(probe), m_stats(stats) {}
    bool run(const char* path);

private:
    struct Stretch {
        std::vector<av::PacketPtr> packets;  // from its keyframe on, while kept
        std::size_t bytes = 0;
        double start = 0;
        std::int64_t tag = 0;      // its keyframe's, in the keyframe decoder
        bool keyDone = false;      // its keyframe came out of the decoder, or never will
        av::FramePtr key;          // null when it did not decode
        GreyPicture grey;
        bool streamed = false;     // decoded as it came
    };

    bool cancelled() const { return m_scan.cancel && m_scan.cancel->load(std::memory_order_relaxed); }
    double estimate(const AVPacket* p) const;
    bool start(const AVPacket* key, const AVPacket* secondField = nullptr);
    void sendKey(const AVPacket* pkt, std::int64_t tag);
    void drainKeys();
    void takeKeys(std::vector<av::FramePtr>& pictures);
    void settle();
    void process(Stretch& s, const Stretch* next);
    void feedDense(const AVPacket* pkt, std::int64_t tag);
    void drainDense();
    void deliverDense(std::vector<av::FramePtr>& pictures);
    bool keep(SourcePacket& sp);

    const MotionScan& m_scan;
    MotionProbe& m_probe;
    MotionStats& m_stats;
    std::unique_ptr<Source> m_source;
    SourceInfo m_info;
    AVRational m_timeBase{1, 1};
    int m_threads = 1;            // of each decoder
    bool m_denseFiltered = false; // with the loop filter, once a long stretch came
    VideoDecoder m_keyDecoder;    // keyframes only
    VideoDecoder m_denseDecoder;  // whole stretches
    bool m_denseLive = false;     // holds pictures of the stretches fed to it: drain before a keyframe counts
    bool m_denseBefore = false;   // the stretch before was looked into
    // A stretch fed to the dense decoder, whose pictures may still come out: a frame-threaded
    // decoder gives them some packets late (more with more threads), in the stretches after.
    // Each is weighed by its own stretch's state, so that what is compared never depends on
    // the threads.
    struct DenseRun {
        std::int64_t tag = 0;  // its pictures' reordered_opaque
        bool hasNext = false;  // the keyframe after it decoded: its pictures settle on it
        GreyPicture next;
        bool settled = false;  // a picture looked as `next`: the rest are left out
    };
    std::deque<DenseRun> m_runs;  // oldest first
    bool m_started = false;       // a keyframe decoded and the probe took its size
    Timeline m_timeline;
    double m_fps = 25;
    std::uint64_t m_skipped = 0;  // pictures left out since the last one timed
    long long m_index = 0;        // video packets from the first keyframe on
    double m_lastDense = -1e9;    // time of the last picture of full decoding compared
    std::int64_t m_tag = 0;
    std::deque<Stretch> m_stretches;  // waiting for the keyframe after them; the last is being read
    bool m_failed = false;            // the region lies outside the picture
    // Field-coded streams: a keyframe's picture is its packet and the second field's after it.
    bool m_fieldPairs = false;
    av::PacketPtr m_firstField;       // before the start: a keyframe that gave no picture alone
    bool m_secondFieldNext = false;   // the next packet is the second field of the keyframe sent
};

double Search::estimate(const AVPacket* p) const
{
    const std::int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (!m_info.rawTiming && ts != AV_NOPTS_VALUE)
        return static_cast<double>(ts) * av_q2d(m_timeBase) - m_info.startTime;
    return static_cast<double>(m_index) / m_fps;
}

// The first keyframe that decodes, alone: it tells the picture's size and the stream's rate.
// False while none has.
bool Search::start(const AVPacket* key, const AVPacket* secondField)
{
    std::vector<av::FramePtr> pictures;
    m_keyDecoder.decode(key, pictures);
    if (secondField)
        m_keyDecoder.decode(secondField, pictures);
    m_keyDecoder.decode(nullptr, pictures);
    m_keyDecoder.flush();
    ++m_stats.keyframes;
    if (pictures.empty())
        return false;
    const double fps = m_keyDecoder.streamFps();
    m_fps = fps > 0 ? fps : 25;
    m_timeline.setup(m_info, m_timeBase, m_fps);
    if (!m_probe.setup(pictures.front()->width, pictures.front()->height)) {
        m_failed = true;
        return false;
    }
    m_started = true;
    Stretch& first = m_stretches.emplace_back();
    first.keyDone = true;
    if (m_probe.sample(pictures.front().get(), first.grey))
        first.key = std::move(pictures.front());
    return true;
}

void Search::sendKey(const AVPacket* pkt, std::int64_t tag)
{
    std::vector<av::FramePtr> pictures;
    m_keyDecoder.decode(pkt, pictures, tag);
    ++m_stats.keyframes;
    takeKeys(pictures);
}

void Search::drainKeys()
{
    std::vector<av::FramePtr> pictures;
    m_keyDecoder.decode(nullptr, pictures);
    m_keyDecoder.flush();
    takeKeys(pictures);
    for (Stretch& s : m_stretches)
        s.keyDone = true;
}

// Keyframes come out in order: one that is out settles those before it that never came.
void Search::takeKeys(std::vector<av::FramePtr>& pictures)
{
    for (av::FramePtr& f : pictures) {
        const std::int64_t tag = f->reordered_opaque;
        for (Stretch& s : m_stretches) {
            if (s.keyDone || s.tag > tag)
                continue;
            s.keyDone = true;
            if (s.tag == tag && m_probe.sample(f.get(), s.grey))
                s.key = std::move(f);
        }
    }
}

// Looks into every stretch whose keyframe and the next one are known.
void Search::settle()
{
    while (m_stretches.size() >= 2 && m_stretches[0].keyDone && m_stretches[1].keyDone) {
        process(m_stretches[0], &m_stretches[1]);
        m_stretches.pop_front();
    }
}

void Search::feedDense(const AVPacket* pkt, std::int64_t tag)
{
    std::vector<av::FramePtr> pictures;
    m_denseDecoder.decode(pkt, pictures, tag);
    m_denseLive = true;
    ++m_stats.densePictures;
    deliverDense(pictures);
}

void Search::drainDense()
{
    if (!m_denseLive)
        return;
    std::vector<av::FramePtr> pictures;
    m_denseDecoder.decode(nullptr, pictures);
    m_denseDecoder.flush();
    m_denseLive = false;
    deliverDense(pictures);
    m_runs.clear();
}

void Search::deliverDense(std::vector<av::FramePtr>& pictures)
{
    for (const av::FramePtr& f : pictures) {
        const double t = m_timeline.pts(f.get(), std::exchange(m_skipped, 0));
        // Weighed by the stretch the picture is of: after it settled, left out.
        while (m_runs.size() > 1 && m_runs.front().tag < f->reordered_opaque)
            m_runs.pop_front();
        DenseRun* run = !m_runs.empty() && m_runs.front().tag == f->reordered_opaque ? &m_runs.front() : nullptr;
        if (run && run->settled)
            continue;
        const GreyPicture* next = run && run->hasNext ? &run->next : nullptr;
        GreyPicture grey;
        if (t - m_lastDense >= kDenseStep - 1e-6 && m_probe.sample(f.get(), grey)) {
            m_lastDense = t;
            const bool settles = next && !m_probe.differ(grey, *next);
            m_probe.add(t, std::move(grey), next);
            if (settles) {
                run->settled = true;
                m_probe.stillFrom(t);
            }
        }
    }
}

// The stretch `s` is looked into; `next` is the one after it (null at the end).
void Search::process(Stretch& s, const Stretch* next)
{
    ++m_stats.stretches;
    const double nextTime = next ? next->start : std::numeric_limits<double>::infinity();
    if (s.streamed) {
        ++m_stats.denseStretches;
    } else {
        const bool wanted = nextTime >= m_scan.from - MotionDetector::kMotionMemory;
        // The last stretch, at most kMaxKeyGap long, cannot hold a whole event of that length
        // without a keyframe: it is looked into only when motion may go on into it, where the
        // one before was looked into (whether that one settled shows only once all its
        // pictures are out, later with more decoder threads).
        const bool differ = next ? !s.key || !next->key ||
                                       m_probe.differ(s.grey, next->grey)
                                 : m_denseBefore || !s.key;
        if (wanted && differ) {
            ++m_stats.denseStretches;
            // Once the region looks as at the next keyframe, what is left of the stretch is
            // shorter than kMaxKeyGap: it cannot hold a whole event of that length.
            DenseRun& run = m_runs.emplace_back();
            run.tag = s.tag;
            run.hasNext = next && next->key;
            if (run.hasNext)
                run.next = next->grey;
            m_denseBefore = true;
            std::size_t fed = 0;
            while (fed < s.packets.size() && !m_runs.back().settled)
                feedDense(s.packets[fed++].get(), s.tag);
            if (m_runs.back().settled) {
                drainDense();
                m_skipped += s.packets.size() - fed;
            }
        } else {
            m_denseBefore = false;
            drainDense();
            std::uint64_t left = s.packets.size();
            if (s.key) {
                const double t = m_timeline.pts(s.key.get(), std::exchange(m_skipped, 0));
                m_probe.add(t, std::move(s.grey), nullptr);
                --left;
            }
            m_skipped += left;
        }
    }
    if (m_scan.onProgress) {
        const double done = m_scan.to > m_scan.from
                                ? (nextTime - m_scan.from) / (m_scan.to - m_scan.from)
                                : static_cast<double>(m_source->bytesRead()) / std::max<std::int64_t>(1, m_info.fileSize);
        m_scan.onProgress(std::clamp(done, 0.0, 1.0));
    }
}

// Takes the next video packet; false when the search has gone far enough.
bool Search::keep(SourcePacket& sp)
{
    // Until a keyframe decodes, no picture does, in playback neither. One that gives none
    // alone may be the first field of a picture, whose second comes next.
    if (!m_started) {
        av::PacketPtr first = std::move(m_firstField);
        if (first && !sp.key && start(first.get(), sp.pkt.get())) {
            m_fieldPairs = true;
            m_stats.packets += 2;
            m_stretches.back().start = estimate(first.get());
            m_stretches.back().bytes = static_cast<std::size_t>(first->size + sp.pkt->size);
            m_stretches.back().packets.push_back(std::move(first));
            m_stretches.back().packets.push_back(std::move(sp.pkt));
            ++m_index;
        } else if (sp.key && start(sp.pkt.get())) {
            ++m_stats.packets;
            m_stretches.back().start = estimate(sp.pkt.get());
            m_stretches.back().bytes = static_cast<std::size_t>(sp.pkt->size);
            m_stretches.back().packets.push_back(std::move(sp.pkt));
        } else if (sp.key && !m_failed) {
            m_firstField = std::move(sp.pkt);
        }
        return !m_failed;
    }
    ++m_index;
    ++m_stats.packets;
    const double t = estimate(sp.pkt.get());
    if (std::exchange(m_secondFieldNext, false) && !sp.key) {
        std::vector<av::FramePtr> pictures;
        m_keyDecoder.decode(sp.pkt.get(), pictures, m_tag);
        takeKeys(pictures);
    }
    if (sp.key) {
        Stretch& s = m_stretches.emplace_back();
        s.start = t;
        s.tag = ++m_tag;
        sendKey(sp.pkt.get(), s.tag);
        m_secondFieldNext = m_fieldPairs;
        settle();
        if (m_scan.to >= 0 && t > m_scan.to + MotionDetector::kMotionMemory)
            return false;
    } else if (m_stretches.back().streamed) {
        feedDense(sp.pkt.get(), m_stretches.back().tag);
        return m_scan.to < 0 || t <= m_scan.to + MotionDetector::kMotionMemory;
    }
    Stretch& s = m_stretches.back();
    s.bytes += static_cast<std::size_t>(sp.pkt->size);
    s.packets.push_back(std::move(sp.pkt));
    const bool longStretch = t - s.start > kMaxKeyGap && t >= m_scan.from - MotionDetector::kMotionMemory;
    if (longStretch || s.bytes > kMaxKeptBytes) {
        // What waits comes first.
        drainKeys();
        settle();
        // Without the loop filter, the pictures drift from what they should be more with
        // every picture after a keyframe: too far over a long stretch (false hits where the
        // light changes slowly, on the engine tests' clip). Pictures no other one refers to
        // pass their errors on to none: theirs is skipped.
        if (!m_denseFiltered) {
            drainDense();
            if (!m_denseDecoder.open(m_source->video(), m_timeBase, m_threads))
                throw std::runtime_error("the video decoder does not open");
            m_denseDecoder.skipLoopFilter(AVDISCARD_NONREF);
            m_denseFiltered = true;
        }
        s.streamed = true;
        m_runs.emplace_back().tag = s.tag;
        for (const av::PacketPtr& p : s.packets)
            feedDense(p.get(), s.tag);
        s.packets.clear();
    }
    return true;
}

bool Search::run(const char* path)
{
    ReadGuard unlimited;
    m_source = openSource(path, unlimited);
    if (!m_source)
        return false;
    m_info = m_source->info();
    m_timeBase = m_source->videoTimeBase();
    m_threads = m_scan.decoderThreads > 0 ? m_scan.decoderThreads : std::min(usableCores(), kMaxDecoderThreads);
    if (!m_keyDecoder.open(m_source->video(), m_timeBase, m_threads, -1, false) ||
        !m_denseDecoder.open(m_source->video(), m_timeBase, m_threads, -1, false))
        return false;
    SourcePacket sp;
    bool more = true;
    while (more && !cancelled() && m_source->read(sp))
        if (!sp.audio)
            more = keep(sp);
    if (m_failed || !m_started)
        return false;
    if (cancelled())
        return true;
    drainKeys();
    settle();
    // Past the range's end, the last stretch is left out.
    if (more)
        process(m_stretches.back(), nullptr);
    drainDense();
    m_probe.finish();
    return true;
}

// The region of a query: hits as MotionDetector makes them, with the sample's size, at the
// query's share or the default for the region in this picture.
class RegionProbe final : public MotionProbe {
public:
    explicit RegionProbe(const MotionQuery& query) : m_query(query) {}
    bool setup(int width, int height) override
    {
        if (!m_sampler.setup(m_query.x, m_query.y, m_query.width, m_query.height, width, height))
            return false;
        m_share = m_query.minShare > 0 ? m_query.minShare
                                        : defaultMotionShare(m_query.x, m_query.y, m_query.width, m_query.height, width, height);
        m_detector.emplace(m_share, m_query.from, m_query.to, [this](const MotionHit& h) {
            if (!m_query.onHit)
                return;
            MotionHit hit = h;
            hit.pictureWidth = m_sampler.sampleWidth();
            hit.pictureHeight = m_sampler.sampleHeight();
            m_query.onHit(hit);
        });
        return true;
    }
    bool sample(const AVFrame* f, GreyPicture& out) override { return m_sampler.sample(f, out); }
    bool differ(const GreyPicture& a, const GreyPicture& b) const override
    {
        return changedShare(a, b) >= kKeyShare * m_share;
    }
    void add(double t, GreyPicture grey, const GreyPicture*) override { m_detector->add(t, std::move(grey)); }
    void stillFrom(double t) override { m_detector->stillFrom(t); }
    void finish() override { m_detector->finish(); }
    long long hits() const { return m_detector ? m_detector->hits() : 0; }

private:
    const MotionQuery& m_query;
    RegionSampler m_sampler;
    double m_share = kDefaultMotionShare;
    std::optional<MotionDetector> m_detector;  // once the picture's size is known
};

} // namespace

bool scanMotion(const char* path, const MotionScan& scan, MotionProbe& probe, MotionStats& stats)
{
    log::install();
    try {
        Search search(scan, probe, stats);
        return search.run(path);
    } catch (...) {
        return false;
    }
}

long long searchMotion(const char* path, const MotionQuery& query, MotionStats* stats)
{
    MotionStats local;
    MotionScan scan;
    scan.from = query.from;
    scan.to = query.to;
    scan.onProgress = query.onProgress;
    scan.cancel = query.cancel;
    scan.decoderThreads = query.decoderThreads;
    try {
        RegionProbe probe(query);
        return scanMotion(path, scan, probe, stats ? *stats : local) ? probe.hits() : -1;
    } catch (...) {
        return -1;
    }
}

} // namespace qn
