// Decoder set-up (exact cropping, threads, reorder depth) and picture timing.
#include "media/decoder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qn {
namespace {

// Pictures FFmpeg's stream probe decodes before it trusts the reorder depth it has seen.
long picturesToTrust(int depth) { return depth < 3 ? 7 : depth < 4 ? 18 : 20; }

} // namespace

// Each false return leaves m_ctx null, so a decoder that failed to open is not left half set up.
// Opening again drops the decoder before.
bool VideoDecoder::open(const AVCodecParameters* par, AVRational timeBase, int threads, int reorderDepth, bool shown)
{
    m_ctx.reset();
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return false;
    av::CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0)
        return false;
    m_ctx = std::move(ctx);
    // A negative depth keeps the one the stream's parameters carry.
    if (reorderDepth >= 0)
        m_ctx->has_b_frames = reorderDepth;
    m_ctx->pkt_timebase = timeBase;
    // Apply the stream's cropping exactly, also a left crop that is not aligned.
    m_ctx->flags |= AV_CODEC_FLAG_UNALIGNED;
    m_ctx->thread_count = threads;
    // Pictures that are only counted need no deblocking; the order they come out in stays the
    // same.
    if (!shown)
        m_ctx->skip_loop_filter = AVDISCARD_ALL;
    m_ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(m_ctx.get(), codec, nullptr) < 0) {
        m_ctx.reset();
        return false;
    }
    m_sent = av::makePacket();
    return true;
}

// The tag travels through FFmpeg's reordering with the packet, so a picture that comes out several
// packets later still names the packet it came from. A null packet starts the drain, after which
// the decoder takes no more until flush.
void VideoDecoder::decode(const AVPacket* pkt, std::vector<av::FramePtr>& out, std::int64_t tag)
{
    m_ctx->reordered_opaque = tag;
    int err;
    if (pkt) {
        if (av_packet_ref(m_sent.get(), pkt) < 0)
            return;
        err = avcodec_send_packet(m_ctx.get(), m_sent.get());
        av_packet_unref(m_sent.get());
    } else {
        err = avcodec_send_packet(m_ctx.get(), nullptr);
    }
    (void)err;  // a damaged packet is skipped; pictures already in the decoder still come out
    for (;;) {
        av::FramePtr f = av::makeFrame();
        if (avcodec_receive_frame(m_ctx.get(), f.get()) < 0)
            break;
        if (f->width > 0 && f->height > 0 && f->data[0])
            out.push_back(std::move(f));
    }
}

void VideoDecoder::flush() { avcodec_flush_buffers(m_ctx.get()); }

double VideoDecoder::streamFps() const
{
    AVRational r = m_ctx->framerate;
    if (r.num <= 0 || r.den <= 0)
        return 0;
    double fps = av_q2d(r);
    return fps >= 1 && fps <= 240 ? fps : 0;
}

const char* VideoDecoder::codecName() const { return m_ctx->codec->name; }

bool VideoStage::open(const Source& source, int threads, bool early)
{
    m_par = source.video();
    m_timeBase = source.videoTimeBase();
    m_reorderKnown = source.reorderKnown();
    m_threads = threads;
    m_early = early;
    const AVCodec* codec = avcodec_find_decoder(m_par->codec_id);
    if (!codec)
        return false;
    m_codecName = codec->name;
    // Just the probe opens here, and only for an early picture; the playback decoder waits for
    // endProbe, when the reorder depth is settled.
    return !early || m_probe.open(m_par, m_timeBase, 1);
}

// The limits come first, so a stream that gives no picture cannot pile up packets without end.
// Below them a wanted early picture must be out, and an unknown order needs enough probe pictures:
// 7 at depth 2, 18 at depth 3.
bool VideoStage::probeDone() const
{
    if (m_kept.size() >= kMaxKept || m_keptBytes >= kMaxKeptBytes)
        return true;
    if (m_early && !m_earlyGiven)
        return false;
    if (m_reorderKnown)
        return true;
    return m_probe.isOpen() && m_probePictures >= picturesToTrust(m_probe.reorderDepth());
}

// Returns true only once the closing null packet has gone through the playback decoder. While
// probing, packets are kept as well as probed, because the playback decoder must start from the
// first of them.
bool VideoStage::decode(const AVPacket* pkt, std::int64_t tag, std::vector<av::FramePtr>& out)
{
    // Asked before the new packet is kept: where the order is known and no early picture is
    // wanted, the first packet finds nothing kept and goes straight to the playback decoder.
    if (m_state == State::Probing && pkt && probeDone())
        endProbe();
    if (m_state == State::Direct)
        return mainDecode(pkt, tag, out);
    Kept kept{nullptr, tag};
    if (pkt) {
        kept.pkt = av::makePacket();
        if (av_packet_ref(kept.pkt.get(), pkt) < 0)
            throw std::bad_alloc();
        if (m_state == State::Probing)
            m_keptBytes += static_cast<std::size_t>(pkt->size);
    }
    m_kept.push_back(std::move(kept));
    if (m_state == State::Probing) {
        if (!m_reorderKnown || (m_early && !m_earlyGiven))
            probeDecode(out);
        if (pkt)
            return false;
        endProbe();  // the end: the playback decoder gets all there is
    }
    // Two from the backlog for the one that joined it: it shrinks as the stream goes on.
    return catchUp(out) || catchUp(out);
}

// Empties the whole backlog in one call, with take after each packet so that the caller can
// release pictures as they come instead of holding them all.
void VideoStage::decodeThrough(const AVPacket* pkt, std::int64_t tag,
                               std::vector<av::FramePtr>& out, const std::function<void()>& take)
{
    decode(pkt, tag, out);
    take();
    while (backlog()) {
        catchUp(out);
        take();
    }
}

bool VideoStage::catchUp(std::vector<av::FramePtr>& out)
{
    if (m_state != State::Replaying)
        return false;
    const Kept k = std::move(m_kept.front());
    m_kept.pop_front();
    if (m_kept.empty())
        m_state = State::Direct;
    return mainDecode(k.pkt.get(), k.tag, out);
}

void VideoStage::probeDecode(std::vector<av::FramePtr>& out)
{
    // Once the first picture is out, the probe's pictures are only counted.
    if (!m_probe.isOpen() && !m_probe.open(m_par, m_timeBase, 1, -1, m_early && !m_earlyGiven))
        throw std::runtime_error("the probe decoder does not open");
    std::vector<av::FramePtr> pictures;
    // m_probeFed marks how far the probe has got in m_kept, whose packets stay there for the
    // playback decoder.
    for (; m_probeFed < m_kept.size(); ++m_probeFed) {
        const Kept& k = m_kept[m_probeFed];
        m_probe.decode(k.pkt.get(), pictures, k.tag);
        m_probePictures += static_cast<long>(pictures.size());
        if (!pictures.empty())
            m_streamFps = m_probe.streamFps();
        if (m_early && !m_earlyGiven && !pictures.empty()) {
            m_earlyGiven = true;
            // mainDecode finds the same picture again by this tag and drops it, or it would be
            // given out twice.
            m_earlyTag = pictures.front()->reordered_opaque;
            out.push_back(std::move(pictures.front()));
        }
        pictures.clear();
    }
    m_depth = std::max(m_depth, m_probe.reorderDepth());
    // Where the order is known, the probe only gave the first picture early.
    if (m_reorderKnown && (m_earlyGiven || !m_early)) {
        m_probe.close();
        m_probeFed = 0;
        m_probePictures = 0;
    }
}

void VideoStage::endProbe()
{
    if (m_probe.isOpen())
        m_depth = std::max(m_depth, m_probe.reorderDepth());
    m_probe.close();
    // Given the depth the probe saw, the decoder does not release a picture before one that
    // belongs ahead of it.
    if (!m_main.open(m_par, m_timeBase, m_threads, m_reorderKnown ? -1 : m_depth))
        throw std::runtime_error("the video decoder does not open");
    m_keptBytes = 0;
    m_state = m_kept.empty() ? State::Direct : State::Replaying;
}

bool VideoStage::mainDecode(const AVPacket* pkt, std::int64_t tag, std::vector<av::FramePtr>& out)
{
    const std::size_t from = out.size();
    m_main.decode(pkt, out, tag);
    if (out.size() > from)
        m_streamFps = m_main.streamFps();
    if (m_earlyTag >= 0)
        for (auto f = out.begin() + static_cast<std::ptrdiff_t>(from); f != out.end(); ++f)
            if ((*f)->reordered_opaque == m_earlyTag) {
                out.erase(f);
                m_earlyTag = -1;
                break;
            }
    return !pkt;
}

// Kept packets belong to the old place in the stream and are dropped. A running probe goes on with
// the pictures it has counted, and an early picture already given is not given a second time.
void VideoStage::restart()
{
    if (m_state == State::Probing) {
        if (m_probe.isOpen())
            m_probe.flush();
        m_probeFed = 0;
    } else {
        m_main.flush();
        m_state = State::Direct;
    }
    m_kept.clear();
    m_keptBytes = 0;
    m_earlyTag = -1;
}

void Timeline::setup(const SourceInfo& info, AVRational timeBase, double fps)
{
    m_info = info;
    m_tb = timeBase;
    m_fps = fps > 0 ? fps : 25;
    restart();
}

// Raw streams are timed by number: with the last picture at 1.00 and two skipped at 25 fps, m_last
// moves to 1.08 and this picture gets 1.12. Others use their timestamp less the start time, where
// they have one.
double Timeline::pts(const AVFrame* f, std::uint64_t skipped)
{
    if (m_info.rawTiming && skipped > 0 && m_last >= 0) {
        m_count += static_cast<long long>(skipped);
        m_last += static_cast<double>(skipped) / m_fps;
    }
    double t;
    if (m_info.rawTiming || f->best_effort_timestamp == AV_NOPTS_VALUE)
        t = m_last < 0 ? m_start + static_cast<double>(m_count) / m_fps : m_last + 1.0 / m_fps;
    else
        t = static_cast<double>(f->best_effort_timestamp) * av_q2d(m_tb) - m_info.startTime;
    // Damaged timestamps must not stop the clock: never go back within one run.
    if (m_last >= 0 && (t < m_last || !std::isfinite(t)))
        t = m_last + 1.0 / m_fps;
    ++m_count;
    m_last = t;
    return t;
}

// From 0 to 1, or -1 where the byte position is unknown. With data from byte 100 to 1100, a packet
// at 600 stands at 0.5.
double Timeline::position(const AVFrame* f, double pts) const
{
    if (!m_info.bytePositions)
        return std::clamp(pts / m_info.duration, 0.0, 1.0);
    std::int64_t span = m_info.fileSize - m_info.dataStart;
    if (f->pkt_pos < 0 || span <= 0)
        return -1;
    return std::clamp(static_cast<double>(f->pkt_pos - m_info.dataStart) / static_cast<double>(span), 0.0, 1.0);
}

} // namespace qn
