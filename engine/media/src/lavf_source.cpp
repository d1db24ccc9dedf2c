// FFmpeg demuxing with a small probe, an interrupt callback, and seeks by time or by bytes.
#include "lavf_source.h"

#include <algorithm>

#include "media/wallclock.h"

namespace qn {
namespace {

// Demuxers gather a unit in memory until its end shows (a transport stream's PES packet, a
// raw stream's picture): reading this far without a packet coming out is damage.
constexpr std::int64_t kMaxReadWithoutPacket = 4 * kMaxUnitBytes;

double seconds(std::int64_t ts, AVRational tb) { return static_cast<double>(ts) * av_q2d(tb); }

} // namespace

// FFmpeg asks this during every blocking step; 1 ends it.
int LavfSource::interrupted(void* self)
{
    // `self` is the source that open() put into the callback. Two tests end a blocking step: the
    // guard's own, and too long a stretch without a packet. That stretch counts bytes read since
    // `m_lastPacketAt`, not a file position, so a seek far ahead does not look like a long read.
    const auto* src = static_cast<const LavfSource*>(self);
    const std::int64_t read = src->bytesRead();
    return src->m_guard.stop(read) || read - src->m_lastPacketAt > kMaxReadWithoutPacket ? 1 : 0;
}

std::int64_t LavfSource::bytesRead() const
{
    // While avformat_open_input runs, `m_ctx` is still empty and `m_opening` supplies the count.
    // Before the I/O context exists the count is 0.
    const AVFormatContext* ctx = m_ctx ? m_ctx.get() : m_opening;
    return ctx && ctx->pb ? ctx->pb->bytes_read : 0;
}

std::unique_ptr<LavfSource> LavfSource::open(const std::string& path, const AVInputFormat* format,
                                             std::int64_t fileSize, const ReadGuard& guard)
{
    std::unique_ptr<LavfSource> src(new LavfSource(guard));
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx)
        return nullptr;
    // Set before the open so that opening can be interrupted too. The raw pointer stays valid when
    // `src` is returned, as only the unique_ptr moves, not the object.
    ctx->interrupt_callback = {interrupted, src.get()};
    src->m_opening = ctx;
    // Probe only what is needed: the header and, for streams without one, a short stretch.
    ctx->probesize = 1 << 20;
    ctx->max_analyze_duration = AV_TIME_BASE / 2;
    AVDictionary* opts = nullptr;
    // Whatever the file refers to may be opened only through the file protocol. The "file:" prefix
    // below keeps a path with a colon in it from being read as another protocol.
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    int err = avformat_open_input(&ctx, ("file:" + path).c_str(), format, &opts);
    av_dict_free(&opts);
    // Cleared before the error check, because after a failure this pointer would dangle.
    src->m_opening = nullptr;
    if (err < 0)
        return nullptr;  // avformat_open_input frees the context on failure
    src->m_ctx.reset(ctx);

    int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Stream probing costs reads, so it runs only when the header left the streams or the video
    // codec unknown.
    bool needInfo = (ctx->ctx_flags & AVFMTCTX_NOHEADER) || video < 0 ||
                    ctx->streams[video]->codecpar->codec_id == AV_CODEC_ID_NONE;
    if (needInfo) {
        if (avformat_find_stream_info(ctx, nullptr) < 0)
            return nullptr;
        // Probing can add streams or fill in codecs, so the earlier choice is made again.
        video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    }
    if (video < 0 || ctx->streams[video]->codecpar->codec_id == AV_CODEC_ID_NONE)
        return nullptr;
    src->m_video = video;
    int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    // Audio that no decoder handles counts as absent: the index stays -1, and the loop below
    // discards that stream with the others.
    src->m_audio = audio >= 0 && avcodec_find_decoder(ctx->streams[audio]->codecpar->codec_id) ? audio : -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (static_cast<int>(i) != src->m_video && static_cast<int>(i) != src->m_audio)
            ctx->streams[i]->discard = AVDISCARD_ALL;

    SourceInfo& info = src->m_info;
    info.format = ctx->iformat->name;
    info.fileSize = fileSize;
    AVStream* vs = ctx->streams[video];
    // An unknown container duration is negative in FFmpeg and fails this test, and the video
    // stream's own duration is tried next.
    double duration = ctx->duration > 0 ? seconds(ctx->duration, AV_TIME_BASE_Q) : -1;
    if (duration <= 0 && vs->duration > 0 && vs->time_base.num > 0 && vs->time_base.den > 0)
        duration = seconds(vs->duration, vs->time_base);
    if (ctx->start_time != AV_NOPTS_VALUE)
        info.startTime = seconds(ctx->start_time, AV_TIME_BASE_Q);
    else if (vs->start_time != AV_NOPTS_VALUE && vs->time_base.den > 0)
        info.startTime = seconds(vs->start_time, vs->time_base);
    bool timeOk = vs->time_base.num > 0 && vs->time_base.den > 0;
    info.duration = duration > 0 && timeOk ? duration : -1;
    // This decides what seekBefore() takes as its key: a byte offset when no duration is known,
    // otherwise microseconds from `startTime`.
    info.bytePositions = info.duration <= 0;
    for (const AVDictionary* meta : {ctx->metadata, vs->metadata}) {
        std::int64_t ms = 0;
        const AVDictionaryEntry* created = av_dict_get(meta, "creation_time", nullptr, 0);
        // The container's date comes first. The video stream's is used only while `createdMs` is
        // still 0, that is, when the first was missing or did not parse.
        if (!info.createdMs && created && wallclock::parse(created->value, ms))
            info.createdMs = ms;
    }
    info.rawTiming = !timeOk || (ctx->iformat->flags & AVFMT_NOTIMESTAMPS) ||
                     !strcmp(ctx->iformat->name, "hevc") || !strcmp(ctx->iformat->name, "h264");
    return src;
}

const AVCodecParameters* LavfSource::video() const { return m_ctx->streams[m_video]->codecpar; }
AVRational LavfSource::videoTimeBase() const { return m_ctx->streams[m_video]->time_base; }
const AVCodecParameters* LavfSource::audio() const
{
    return m_audio >= 0 ? m_ctx->streams[m_audio]->codecpar : nullptr;
}
AVRational LavfSource::audioTimeBase() const
{
    return m_audio >= 0 ? m_ctx->streams[m_audio]->time_base : AVRational{1, 1};
}

bool LavfSource::read(SourcePacket& out)
{
    // A keyframe parked by keyframeAhead() goes out once, ahead of anything new from the demuxer.
    if (m_ready.pkt) {
        out = std::move(m_ready);
        m_ready = {};
        return true;
    }
    av::PacketPtr pkt = av::makePacket();
    // Only EAGAIN uses up the 100 tries; skipped packets do not. End of file, an error and an
    // interruption all return false alike.
    for (int errors = 0; errors < 100;) {
        int err = av_read_frame(m_ctx.get(), pkt.get());
        if (err == AVERROR(EAGAIN)) {
            ++errors;
            continue;
        }
        if (err < 0)
            return false;
        // Dropped packets count as progress too, so a long run of unwanted ones does not trip
        // interrupted().
        m_lastPacketAt = bytesRead();
        // An oversized keyframe is dropped here before `m_needKey` is touched, so the wait goes on
        // to the next one.
        if (pkt->size > kMaxUnitBytes) {
            av_packet_unref(pkt.get());
            continue;
        }
        bool key = pkt->flags & AV_PKT_FLAG_KEY;
        if (pkt->stream_index == m_video) {
            if (m_needKey && !key) {
                av_packet_unref(pkt.get());
                continue;
            }
            m_needKey = false;
            out = {std::move(pkt), false, key};
            return true;
        }
        // Audio ahead of the awaited keyframe is dropped, so after a seek the first packet out is
        // a video keyframe.
        if (pkt->stream_index == m_audio && !m_needKey) {
            out = {std::move(pkt), true, key};
            return true;
        }
        av_packet_unref(pkt.get());
    }
    return false;
}

std::optional<double> LavfSource::seekTime(double seconds)
{
    if (m_info.bytePositions) {
        // Bytes in proportion to the time: the keyframe at or before that byte.
        const double d = m_info.duration;
        if (d <= 0)
            return std::nullopt;
        return seekBefore(std::llround(std::clamp(seconds / d, 0.0, 1.0) * static_cast<double>(m_info.fileSize)) + 1);
    }
    // seekBefore goes half a millisecond before a picture's time: this is the time's picture.
    return seekBefore(std::llround(seconds * 1e6) + 1000);
}

bool LavfSource::keyframeAhead()
{
    // read() does the filtering and clears this flag on success. `m_ready` must be empty on entry,
    // or read() would hand back the old packet; seekBefore() empties it first.
    m_needKey = true;
    SourcePacket p;
    while (read(p))
        if (!p.audio) {
            m_ready = std::move(p);
            return true;
        }
    return false;
}

std::optional<double> LavfSource::seekBefore(std::int64_t key)
{
    AVFormatContext* ctx = m_ctx.get();
    // A packet parked by an earlier seek belongs to the old position. The progress mark is renewed
    // as well, so this seek starts with its full reading allowance.
    m_ready = {};
    m_needKey = true;
    m_lastPacketAt = bytesRead();
    if (!m_info.bytePositions) {
        // Half a millisecond before the picture's time, in the stream's own time base.
        const std::int64_t us = key - 500 + std::llround(m_info.startTime * 1e6);
        // With a start time of 1.4 s, the key 2,001,000 becomes 3,400,500 us, or 306,045 ticks at
        // 1/90000. Rounding down keeps the limit from slipping past the intended time.
        const std::int64_t ts = av_rescale_q_rnd(us, {1, 1000000}, videoTimeBase(), AV_ROUND_DOWN);
        // Each call runs only if the one before failed. The last asks for the lowest timestamp
        // possible, for a target that has no keyframe at or before it.
        const bool found = avformat_seek_file(ctx, m_video, INT64_MIN, ts, ts, 0) >= 0 ||
                           av_seek_frame(ctx, m_video, ts, AVSEEK_FLAG_BACKWARD) >= 0 ||
                           avformat_seek_file(ctx, m_video, INT64_MIN, INT64_MIN, INT64_MIN, 0) >= 0;
        return found ? std::optional<double>(0) : std::nullopt;  // pictures keep their own times
    }
    if (ctx->iformat->flags & AVFMT_NO_BYTE_SEEK)
        return std::nullopt;
    // Byte positions: read the stretch before the picture for its last keyframe, further
    // back each time.
    for (std::int64_t back = 1 << 20;; back *= 4) {
        // With a key at 3 MiB, the first round starts at 2 MiB; the second reaches back 4 MiB and
        // is held at 0, which also ends the loop.
        const std::int64_t from = std::max<std::int64_t>(0, key - back);
        if (av_seek_frame(ctx, -1, from, AVSEEK_FLAG_BYTE) < 0)
            return std::nullopt;
        // Needed in each round, as a read() that delivered a picture clears the flag.
        m_needKey = true;
        const std::int64_t last = lastKeyframeBefore(key);
        // Checked before `last` is used: an aborted scan may have stopped short of a keyframe.
        if (m_guard.aborted())
            return std::nullopt;
        if (last >= 0 || from == 0 || back >= kMaxReadWithoutPacket) {
            // The scan has moved the read position, so a second seek returns to the keyframe. When
            // none was found, `last` is negative and the search for one starts at byte 0.
            const bool found = av_seek_frame(ctx, -1, std::max<std::int64_t>(last, 0), AVSEEK_FLAG_BYTE) >= 0 && keyframeAhead();
            return found ? std::optional<double>(0) : std::nullopt;
        }
    }
}

} // namespace qn
