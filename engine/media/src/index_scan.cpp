// indexFile: what a catalogue keeps of a recording, without decoding. A raw stream is read
// once from start to end through the raw source playback reads it with, its pictures cut by
// the same rule (FFmpeg's parser), so that positions and media times are the ones playback
// gives; a container is read through its demuxer's index. The file's SHA-256 is taken from those same
// reads, and only bytes they did not reach are read for it. fileClock: the recorded span
// alone, from the file's start and end.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "media/decoder.h"
#include "media/index_scan.h"
#include "media/log.h"
#include "media/raw_source.h"
#include "media/raw_survey.h"
#include "media/source.h"
#include "media/unique_fd.h"
#include "qnmedia.h"

extern "C" {
#include <libavformat/avio.h>
}
#include <openssl/evp.h>

namespace qn {
namespace {

constexpr std::size_t kBlock = 2 << 20;
constexpr std::int64_t kHeaderRoom = 32;    // a recorder's picture header stands this close before its units
constexpr std::size_t kParseLook = 1 << 20;  // the parser finds the picture size within this
constexpr double kSoundRate = 8000;
constexpr double kMaxSeconds = 7 * 86400;   // no recording is longer: beyond, it is damage
constexpr double kKeySpacing = 0.1;         // the keyframe table needs no more than this

double frameRate(AVRational r)
{
    const double fps = r.num > 0 && r.den > 0 ? av_q2d(r) : 0;
    return fps >= 1 && fps <= 240 ? fps : 0;
}

void addBytes(FileIndex& index, double seconds, std::int64_t bytes)
{
    if (!(seconds >= 0) || seconds > kMaxSeconds)
        return;
    const auto second = static_cast<std::size_t>(seconds);
    if (index.bytesPerSecond.size() <= second)
        index.bytesPerSecond.resize(second + 1, 0);
    index.bytesPerSecond[second] += bytes;
}

// The file's SHA-256 (whole, and of its first kHeadHashBytes) from the bytes the index reads:
// each read that carries on where the hash stands goes into it; what no read reached is read
// at the end.
class FileHash {
public:
    FileHash() : m_whole(EVP_MD_CTX_new()), m_head(EVP_MD_CTX_new())
    {
        if (!m_whole || !m_head || !EVP_DigestInit_ex(m_whole.get(), EVP_sha256(), nullptr) ||
            !EVP_DigestInit_ex(m_head.get(), EVP_sha256(), nullptr))
            throw std::bad_alloc();
    }

    // `size` bytes read at byte `pos` of the file.
    void read(const std::uint8_t* data, std::size_t size, std::int64_t pos)
    {
        if (pos > m_next || pos + static_cast<std::int64_t>(size) <= m_next)
            return;
        const auto skip = static_cast<std::size_t>(m_next - pos);
        data += skip;
        size -= skip;
        if (m_next < kHeadHashBytes)
            EVP_DigestUpdate(m_head.get(), data, static_cast<std::size_t>(std::min<std::int64_t>(kHeadHashBytes - m_next, size)));
        EVP_DigestUpdate(m_whole.get(), data, size);
        m_next += static_cast<std::int64_t>(size);
    }

    // Reads from where the hash stands to the end of `fd`; the hashes into `index`, or none on
    // a read error.
    void finish(int fd, FileIndex& index)
    {
        std::vector<std::uint8_t> buf(kBlock);
        for (;;) {
            const ssize_t got = readAt(fd, buf.data(), buf.size(), m_next);
            if (got < 0)
                return;
            if (got == 0)
                break;
            read(buf.data(), static_cast<std::size_t>(got), m_next);
        }
        index.sha256 = hex(m_whole.get());
        index.headSha256 = hex(m_head.get());
    }

private:
    static std::string hex(EVP_MD_CTX* ctx)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned size = 0;
        EVP_DigestFinal_ex(ctx, digest, &size);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned i = 0; i < size; ++i)
            out += {digits[digest[i] >> 4], digits[digest[i] & 15]};
        return out;
    }

    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> m_whole, m_head;
    std::int64_t m_next = 0;  // the first byte not hashed yet
};

// Size and rate of a raw stream from FFmpeg's H.264 parser over its first pictures.
void rawStreamFacts(int fd, std::int64_t dataStart, FileIndex& index)
{
    std::vector<std::uint8_t> head(kParseLook + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const ssize_t got = readAt(fd, head.data(), kParseLook, dataStart);
    av::ParserPtr parser(av_parser_init(AV_CODEC_ID_H264));
    av::CodecPtr ctx(avcodec_alloc_context3(nullptr));
    if (got <= 0 || !parser || !ctx)
        return;
    ctx->ticks_per_frame = 2;  // as the H.264 decoder counts, so that the rate is the decoder's
    const std::uint8_t* data = head.data();
    int left = static_cast<int>(got);
    for (bool flushed = false; !flushed && parser->width <= 0;) {
        flushed = left == 0;
        std::uint8_t* unit = nullptr;
        int unitSize = 0;
        const int used = av_parser_parse2(parser.get(), ctx.get(), &unit, &unitSize, data, left, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        const int taken = std::clamp(used, 0, left);
        data += taken;
        left -= taken;
        if (taken == 0 && unitSize == 0 && !flushed)
            left = 0;  // stuck: flush what it holds
    }
    index.width = std::max(0, parser->width);
    index.height = std::max(0, parser->height);
    index.fps = frameRate(ctx->framerate);
}

// Splits the units of a raw stream into pictures, one unit at a time.
class RawScan {
public:
    RawScan(FileIndex& index, bool vendorSound, double fps) : m_index(index), m_vendorSound(vendorSound), m_fps(fps) {}

    // The next picture as the reader cuts it (its sound packets left out).
    void picture(const SourcePacket& packet)
    {
        if (m_full)
            return;
        // The second of two fields is the rest of the picture before it, as playback counts.
        if (packet.secondField) {
            addBytes(m_index, m_last.seconds, packet.pkt->size);
            return;
        }
        Picture p;
        p.pos = packet.pkt->pos;
        p.sound = m_vendorSound ? packet.pkt->pts : 0;
        p.key = packet.key;
        p.timed = packet.recordedMs >= 0;
        p.ms = packet.recordedMs;
        p.bytes = packet.pkt->size;
        add(p);
    }

    // True once the media time has gone past what any recording holds: the scan ends there.
    bool full() const { return m_full; }

    // After the last unit: the recorded times before the first clock, the segments and the
    // file's span.
    void finish()
    {
        if (m_count == 0)
            return;
        m_index.seconds = m_last.seconds + 1.0 / m_fps;
        if (!m_timed)
            return;
        // Keyframes before the recorder's first clock stand back from it.
        for (IndexedKeyframe& k : m_index.keyframes)
            if (k.seconds < m_firstTimed.seconds)
                k.ms = at(m_firstTimed, k.seconds);
        std::vector<ClockSegment>& segments = m_index.segments;
        segments.front().firstPicture = 0;
        segments.front().fromSeconds = m_first.seconds;
        segments.front().startMs = at(m_firstTimed, m_first.seconds);
        endSegment(m_count, m_index.seconds);
        m_index.clock = ClockKind::Recorder;
        m_index.startMs = segments.front().startMs;
        m_index.endMs = segments.front().endMs;
        for (const ClockSegment& s : segments) {
            m_index.startMs = std::min(m_index.startMs, s.startMs);
            m_index.endMs = std::max(m_index.endMs, s.endMs);
        }
    }

private:
    struct Picture {
        std::int64_t pos = -1;
        std::int64_t sound = 0;   // vendor sound samples before it
        bool key = false;
        bool timed = false;
        std::int64_t ms = 0;
        std::int64_t bytes = 0;
        double seconds = 0;
    };

    // Recorded time at `seconds` of media time, from a picture whose clock is known.
    static std::int64_t at(const Picture& from, double seconds)
    {
        return from.ms + std::llround((seconds - from.seconds) * 1000);
    }

    // The open segment ends before picture `picture`, at media time `seconds`, where its
    // last clock puts it.
    void endSegment(long long picture, double seconds)
    {
        ClockSegment& s = m_index.segments.back();
        s.pictures = picture - s.firstPicture;
        s.toSeconds = seconds;
        s.endMs = at(m_clock, seconds);
    }

    // A keyframe with a clock: the clock runs on, or a new segment starts at it.
    void clockAt(const Picture& p)
    {
        if (!m_timed) {
            m_timed = true;
            m_firstTimed = p;
            m_index.segments.emplace_back();  // from the first picture, set at the end
        } else if (std::llabs(p.ms - at(m_clock, p.seconds)) > kClockJitterMs) {
            const bool first = m_index.segments.size() == 1;
            if (p.seconds > (first ? m_first.seconds : m_index.segments.back().fromSeconds)) {
                endSegment(m_count - 1, p.seconds);
                m_index.segments.push_back({m_count - 1, 0, p.seconds, 0, p.ms, 0});
            } else if (first) {
                m_firstTimed = p;  // nothing of the open segment lasts (no sound between): its clock is this one
            } else {
                m_index.segments.back().startMs = p.ms;
            }
        }
        m_clock = p;
    }

    // Its media time is the one playback gives it: from the vendor sound before it where the
    // file has some, else its number at the stream's rate.
    void add(Picture p)
    {
        p.seconds = m_vendorSound ? static_cast<double>(p.sound) / kSoundRate : static_cast<double>(m_count) / m_fps;
        if (p.seconds > kMaxSeconds) {
            m_full = true;
            return;
        }
        ++m_count;
        addBytes(m_index, p.seconds, p.bytes);
        if (m_count == 1)
            m_first = p;
        m_last = p;
        if (!p.key)
            return;
        if (p.timed)
            clockAt(p);
        // Keyframes closer together than the table needs are left out (all-intra streams,
        // damage); one that carries a clock of its own is always kept.
        const auto& keys = m_index.keyframes;
        if (!p.timed && !keys.empty() && p.seconds - keys.back().seconds < kKeySpacing)
            return;
        m_index.keyframes.push_back({p.pos, p.seconds, m_timed ? at(m_clock, p.seconds) : 0});
    }

    FileIndex& m_index;
    const bool m_vendorSound;
    const double m_fps;
    bool m_full = false;
    long long m_count = 0;
    Picture m_first, m_firstTimed;  // the first picture, the first with a clock (once m_timed)
    bool m_timed = false;
    Picture m_last, m_clock;  // the last picture, the last keyframe with a clock
};

// Reads the stream from its start to its end through the reader playback uses, so that its
// pictures are cut as playback cuts them, and hands each to the scan. False on a read error or
// when cancelled.
bool scanPictures(RawH264Source& source, RawScan& scan, const std::atomic<bool>* cancel)
{
    SourcePacket p;
    while (!scan.full() && source.read(p)) {
        if (cancel && cancel->load())
            return false;
        if (!p.audio)
            scan.picture(p);
    }
    return !source.readFailed() && !(cancel && cancel->load());
}

void indexRaw(const char* path, Source& source, FileIndex& index, const std::atomic<bool>* cancel)
{
    const SourceInfo& si = source.info();
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        index.error = std::string("cannot read: ") + std::strerror(errno);
        return;
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    index.codec = "h264";
    rawStreamFacts(fd.get(), si.dataStart, index);
    const double fps = index.fps > 0 ? index.fps : 25;
    index.fps = fps;
    RawScan scan(index, source.audio() != nullptr, fps);
    FileHash hash;
    // The bytes in front of the stream (a recorder's file header) come first.
    std::vector<std::uint8_t> front(static_cast<std::size_t>(si.dataStart));
    if (const ssize_t got = readAt(fd.get(), front.data(), front.size(), 0); got > 0)
        hash.read(front.data(), static_cast<std::size_t>(got), 0);
    auto& raw = static_cast<RawH264Source&>(source);
    raw.setPictureRate(fps);
    raw.scanOnly([&hash](const std::uint8_t* data, std::size_t size, std::int64_t pos) { hash.read(data, size, pos); });
    // From the recorder's header of the first picture, which stands just before the stream.
    raw.restartAt(std::max<std::int64_t>(0, si.dataStart - kHeaderRoom));
    if (!scanPictures(raw, scan, cancel)) {
        index.error = cancel && cancel->load() ? std::string("cancelled") : std::string("read error: ") + std::strerror(errno);
        return;
    }
    scan.finish();
    hash.finish(fd.get(), index);
}

// A container read through the demuxer with its bytes going into the file's hash as they
// are read.
struct HashedInput {
    UniqueFd fd;
    std::int64_t pos = 0;
    std::int64_t size = 0;
    FileHash hash;

    static int read(void* opaque, std::uint8_t* buf, int size)
    {
        auto* in = static_cast<HashedInput*>(opaque);
        const ssize_t got = readAt(in->fd.get(), buf, static_cast<std::size_t>(size), in->pos);
        if (got < 0)
            return AVERROR(errno);
        if (got == 0)
            return AVERROR_EOF;
        in->hash.read(buf, static_cast<std::size_t>(got), in->pos);
        in->pos += got;
        return static_cast<int>(got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* in = static_cast<HashedInput*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return in->size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += in->pos;
            break;
        case SEEK_END:
            offset += in->size;
            break;
        default:
            return -1;
        }
        if (offset < 0)
            return -1;
        return in->pos = offset;
    }
};

struct AvioFree {
    void operator()(AVIOContext* c) const
    {
        if (c)
            av_freep(&c->buffer);
        avio_context_free(&c);
    }
};

// A container: keyframes and sizes from the demuxer's index where it has one (MP4, MOV,
// Matroska), else from its packets, read but not decoded.
void indexContainer(const char* path, const Source& source, FileIndex& index)
{
    const SourceInfo& si = source.info();
    HashedInput in;
    in.fd = UniqueFd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!in.fd) {
        index.error = std::string("cannot read: ") + std::strerror(errno);
        return;
    }
    in.size = si.fileSize;
    constexpr int kIoBuffer = 1 << 16;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    std::unique_ptr<AVIOContext, AvioFree> io(
        ioBuffer ? avio_alloc_context(ioBuffer, kIoBuffer, 0, &in, &HashedInput::read, nullptr, &HashedInput::seek) : nullptr);
    if (!io) {
        av_free(ioBuffer);
        throw std::bad_alloc();
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        throw std::bad_alloc();
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0) {  // frees the context on failure
        index.error = "the container does not open";
        return;
    }
    av::FormatPtr ctx(raw);
    int video = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0 && avformat_find_stream_info(ctx.get(), nullptr) >= 0)
        video = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        index.error = "no video stream";
        return;
    }
    AVStream* st = ctx->streams[video];
    const AVCodecDescriptor* codec = avcodec_descriptor_get(source.video()->codec_id);
    index.codec = codec ? codec->name : "unknown";
    index.width = source.video()->width;
    index.height = source.video()->height;
    index.fps = frameRate(st->avg_frame_rate) > 0 ? frameRate(st->avg_frame_rate) : frameRate(st->r_frame_rate);
    if (index.fps <= 0)
        index.fps = 25;
    const double tb = av_q2d(st->time_base);
    double last = 0;
    long long count = 0;
    // Streams without timestamps of their own are timed as playback times them: by number.
    auto add = [&](std::int64_t ts, std::int64_t pos, int size, bool key) {
        if (!si.rawTiming && ts == AV_NOPTS_VALUE)
            return;
        const double seconds = si.rawTiming ? static_cast<double>(count) / index.fps
                                            : static_cast<double>(ts) * tb - si.startTime;
        ++count;
        last = std::max(last, seconds);
        addBytes(index, seconds, size);
        if (key)
            index.keyframes.push_back({pos, seconds, 0});
    };
    if (const int entries = avformat_index_get_entries_count(st); entries > 0) {
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            add(e->timestamp, e->pos, e->size, e->flags & AVINDEX_KEYFRAME);
        }
    } else {
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            ctx->streams[i]->discard = static_cast<int>(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        av::PacketPtr pkt = av::makePacket();
        while (av_read_frame(ctx.get(), pkt.get()) >= 0) {
            if (pkt->stream_index == video)
                add(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, pkt->pos, pkt->size, pkt->flags & AV_PKT_FLAG_KEY);
            av_packet_unref(pkt.get());
        }
    }
    if (index.keyframes.empty()) {
        index.error = "no keyframe";
        return;
    }
    std::sort(index.keyframes.begin(), index.keyframes.end(),
              [](const IndexedKeyframe& a, const IndexedKeyframe& b) { return a.seconds < b.seconds; });
    index.seconds = si.duration > 0 ? si.duration : last + 1.0 / index.fps;
    if (si.createdMs) {
        index.clock = ClockKind::Estimated;
        index.startMs = *si.createdMs;
        index.endMs = *si.createdMs + std::llround(index.seconds * 1000);
        // A creation time says when the file began, nothing of a clock set since: one segment.
        index.segments.push_back({0, count, 0, index.seconds, index.startMs, index.endMs});
        for (IndexedKeyframe& k : index.keyframes)
            k.ms = *si.createdMs + std::llround(k.seconds * 1000);
    }
    ctx.reset();
    in.hash.finish(in.fd.get(), index);
}

} // namespace

FileIndex indexFile(const char* path) { return indexFile(path, nullptr); }

namespace {

void indexInto(const char* path, FileIndex& index, const std::atomic<bool>* cancel)
{
    struct stat st {};
    if (::stat(path, &st) != 0) {
        index.error = std::string("cannot read: ") + std::strerror(errno);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        index.error = S_ISREG(st.st_mode) ? "empty file" : "not a regular file";
        return;
    }
    ReadGuard guard;
    const std::unique_ptr<Source> source = openSource(path, guard);
    if (!source) {
        index.error = "no video stream found";
        return;
    }
    index.format = source->info().format;
    if (index.format == "h264")
        indexRaw(path, *source, index, cancel);
    else
        indexContainer(path, *source, index);
    if (index.error.empty() && index.keyframes.empty())
        index.error = "no complete picture";
}

} // namespace

FileIndex indexFile(const char* path, const std::atomic<bool>* cancel)
{
    log::install();
    FileIndex index;
    try {
        indexInto(path, index, cancel);
        // A file that is no recording, or a damaged one, is still told apart from a changed one.
        struct stat st {};
        if (index.sha256.empty() && !(cancel && cancel->load()))
            if (UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)); fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
                FileHash().finish(fd.get(), index);
    } catch (const std::exception& e) {
        index.error = std::string("cannot index: ") + e.what();
    }
    if (!index.error.empty()) {
        index.keyframes.clear();
        index.bytesPerSecond.clear();
        index.segments.clear();
        index.clock = ClockKind::None;
    }
    return index;
}

FileClock fileClock(const char* path)
{
    log::install();
    FileClock clock;
    try {
        struct stat st {};
        if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
            return clock;
        ReadGuard guard;
        guard.setBudget(kOpenBytes, kOpenTime);
        const std::unique_ptr<Source> source = openSource(path, guard);
        if (!source)
            return clock;
        const SourceInfo& si = source->info();
        if (si.format == "h264") {
            // The recorder's headers of the first picture and of the last one's keyframe.
            FileIndex facts;
            if (UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC)); fd)
                rawStreamFacts(fd.get(), si.dataStart, facts);
            RawSurvey survey(path, si.dataStart, si.fileSize, source->audio() != nullptr, facts.fps);
            if (survey.clockAt(si.dataStart, clock.startMs) && survey.clockAt(si.fileSize, clock.endMs))
                clock.clock = ClockKind::Recorder;
        } else if (si.createdMs) {
            clock.clock = ClockKind::Estimated;
            clock.startMs = *si.createdMs;
            clock.endMs = *si.createdMs + std::llround(std::max(0.0, si.duration) * 1000);
        }
    } catch (const std::exception&) {
        clock = {};
    }
    if (clock.clock == ClockKind::None)
        clock = {};
    return clock;
}

} // namespace qn
