// Decoder set-up (exact cropping, threads) and picture timing.
#include "decoder.h"

#include <algorithm>
#include <cmath>

namespace qn {

// Time base, flags and thread settings must be in the context before avcodec_open2, which sets up
// the decoder and its threads from them. The null checks stop at the first failure, and m_sent is
// made only once the decoder is open.
bool VideoDecoder::open(const AVCodecParameters* par, AVRational timeBase, int threads)
{
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return false;
    m_ctx.reset(avcodec_alloc_context3(codec));
    if (!m_ctx || avcodec_parameters_to_context(m_ctx.get(), par) < 0)
        return false;
    m_ctx->pkt_timebase = timeBase;
    // Apply the stream's cropping exactly, also a left crop that is not aligned.
    m_ctx->flags |= AV_CODEC_FLAG_UNALIGNED;
    m_ctx->thread_count = threads;
    m_ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(m_ctx.get(), codec, nullptr) < 0)
        return false;
    m_sent = av::makePacket();
    return true;
}

void VideoDecoder::decode(const AVPacket* pkt, std::vector<av::FramePtr>& out, std::int64_t tag)
{
    // The decoder carries this value through its reordering to the picture, so it has to be set
    // before the packet is sent.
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
    // Takes pictures until the decoder wants more input or has ended. One packet can give none or
    // several, and emptying it here leaves room for the next send.
    for (;;) {
        av::FramePtr f = av::makeFrame();
        if (avcodec_receive_frame(m_ctx.get(), f.get()) < 0)
            break;
        if (f->width > 0 && f->height > 0 && f->data[0])
            out.push_back(std::move(f));
    }
}

// Also needed after a null packet before decoding can go on, since a drained decoder takes no more
// input.
void VideoDecoder::flush() { avcodec_flush_buffers(m_ctx.get()); }

double VideoDecoder::streamFps() const
{
    AVRational r = m_ctx->framerate;
    if (r.num <= 0 || r.den <= 0)
        return 0;
    double fps = av_q2d(r);
    // A rate outside 1..240 counts as not given; Timeline::setup then falls back to 25.
    return fps >= 1 && fps <= 240 ? fps : 0;
}

const char* VideoDecoder::codecName() const { return m_ctx->codec->name; }

void Timeline::setup(const SourceInfo& info, AVRational timeBase, double fps)
{
    m_info = info;
    m_tb = timeBase;
    m_fps = fps > 0 ? fps : 25;
    restart();
}

double Timeline::pts(const AVFrame* f, std::uint64_t skipped)
{
    // Moves the clock over the pictures left out. At 25 fps, with the last picture at 1.0 s and 3
    // skipped, m_last becomes 1.12 and this picture gets 1.16.
    if (m_info.rawTiming && skipped > 0 && m_last >= 0) {
        m_count += static_cast<long long>(skipped);
        m_last += static_cast<double>(skipped) / m_fps;
    }
    double t;
    if (m_info.rawTiming || f->best_effort_timestamp == AV_NOPTS_VALUE)
        t = m_last < 0 ? static_cast<double>(m_count) / m_fps : m_last + 1.0 / m_fps;
    else
        t = static_cast<double>(f->best_effort_timestamp) * av_q2d(m_tb) - m_info.startTime;
    // Damaged timestamps must not stop the clock: never go back within one run.
    if (m_last >= 0 && (t < m_last || !std::isfinite(t)))
        t = m_last + 1.0 / m_fps;
    ++m_count;
    m_last = t;
    return t;
}

// Gives -1 when byte positions are in use but the packet's offset is unknown; Player::show then
// keeps its former position. With data from byte 1000 to 5000, a packet at 2000 stands at 0.25.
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
