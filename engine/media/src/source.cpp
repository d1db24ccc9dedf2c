// Decides by content, never by name, what kind of stream a file holds.
#include "media/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "lavf_source.h"
#include "media/annexb.h"
#include "media/raw_source.h"

namespace qn {
namespace {

// Chooses a reader for a recording from its first bytes. openSource reads up to 1 MiB and lets
// FFmpeg probe the first 64 KiB of it; a confident match goes to LavfSource. Otherwise the start
// codes found in the head decide between RawH264Source and FFmpeg's hevc demuxer, and null means
// neither fits. Reads made through readAt add to one process-wide byte count.
constexpr std::size_t kHead = 1 << 20;         // enough to get past any vendor file header
constexpr int kProbeBytes = 64 << 10;           // FFmpeg's probe over more costs tens of ms

bool isRawElementary(const AVInputFormat* f)
{
    // No format at all counts as raw too, so the start code search gets its turn.
    return !f || !strcmp(f->name, "h264") || !strcmp(f->name, "hevc") || !strcmp(f->name, "mpegvideo");
}

// Raw streams of other codecs, whose probes match patterns that a recorder's framing around
// H.264 often holds: where the head has an H.264 SPS, that is what the file is.
bool isOtherRawVideo(const AVInputFormat* f)
{
    for (const char* name : {"h261", "h263", "m4v", "cavsvideo", "vc1", "dirac", "avs2", "avs3"})
        if (!strcmp(f->name, name))
            return true;
    return false;
}

std::atomic<std::int64_t> g_bytesRead{0};

} // namespace

// pread takes its own offset, so the descriptor's file position stays put. A short read is
// returned as it is; only an interrupted call is repeated.
ssize_t readAt(int fd, void* buf, std::size_t size, std::int64_t pos)
{
    ssize_t got;
    do
        got = ::pread(fd, buf, size, pos);
    while (got < 0 && errno == EINTR);
    if (got > 0)
        g_bytesRead.fetch_add(got, std::memory_order_relaxed);
    return got;
}

std::int64_t recordingBytesRead() { return g_bytesRead.load(std::memory_order_relaxed); }

// Reads on from where the source stands and uses up the packets, including the first video packet
// at or past pos. A video packet without a position ends the walk too; -1 means no keyframe came
// before.
std::int64_t Source::lastKeyframeBefore(std::int64_t pos)
{
    std::int64_t last = -1;
    SourcePacket p;
    while (read(p) && (p.audio || (p.pkt->pos >= 0 && p.pkt->pos < pos)))
        if (!p.audio && p.key)
            last = p.pkt->pos;
    return last;
}

std::optional<std::int64_t> pictureKey(const SourceInfo& info, const AVFrame* picture, double pts)
{
    // Without byte positions the time in microseconds is the key: 1.5 s gives 1500000.
    if (!info.bytePositions)
        return std::llround(pts * 1e6);
    if (picture->pkt_pos < 0)
        return std::nullopt;
    return picture->pkt_pos;
}

std::unique_ptr<Source> openSource(const char* path, const ReadGuard& guard)
{
    if (!path || !*path)
        return nullptr;
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG check then turns away.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return nullptr;
    // FFmpeg's probing needs zeroed padding after the data.
    std::vector<std::uint8_t> head(kHead + AVPROBE_PADDING_SIZE, 0);
    ssize_t got = readAt(fd.get(), head.data(), kHead, 0);
    if (got <= 0)
        return nullptr;
    std::size_t size = static_cast<std::size_t>(got);

    AVProbeData probe{};
    probe.filename = "";
    probe.buf = head.data();
    probe.buf_size = static_cast<int>(std::min<std::size_t>(size, kProbeBytes));
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    std::size_t sps = annexb::findSps(head.data(), size);
    if (format && !isRawElementary(format) && score >= AVPROBE_SCORE_EXTENSION / 2 &&
        !(isOtherRawVideo(format) && sps < size))
        return LavfSource::open(path, format, st.st_size, guard);
    std::size_t vps = annexb::findHevcVps(head.data(), size);
    // An offset of size or more counts as not found. With both present the earlier one wins: a VPS
    // at 0 and an SPS match at 40 is not taken as H.264.
    if (sps < size && sps <= vps) {
        // Steps over the three start code bytes, so the unit runs from its header to the next
        // start code.
        const std::size_t unit = annexb::findStartCode(head.data(), size, sps) + 3;
        const std::size_t end = annexb::findStartCode(head.data(), size, unit);
        const bool reorderInSps = annexb::spsTellsReorderDepth(head.data() + unit, end - unit);
        return std::make_unique<RawH264Source>(std::move(fd), st.st_size, static_cast<std::int64_t>(sps),
                                               annexb::hasVendorSound(head.data(), size), reorderInSps, guard);
    }
    if (vps < size)
        return LavfSource::open(path, av_find_input_format("hevc"), st.st_size, guard);
    return nullptr;
}

} // namespace qn
