/*
 * Works out times in a raw H.264 stream by reading stretches of it through one RawH264Source: the
 * clock time at a byte position, and the length of the whole stream. read() turns a byte range
 * into a list of pictures, and secondsBetween() measures between two of them, by sound samples
 * when there is vendor sound and by picture count otherwise. clockAt(), clockAfter() and
 * duration() move the same source about, so they hold the mutex for their whole run, and read()
 * relies on that lock. The duration and whether the stream carries times are worked out once and
 * kept.
 */
#include "media/raw_survey.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>

namespace qn {
namespace {

constexpr std::int64_t kWindow = 2 << 20;          // samples for the duration, each this long
constexpr std::int64_t kFirstLook = 256 << 10;     // the clock first looks this far back
constexpr std::int64_t kLookLimit = 8 << 20;       // and gives up beyond this: GOPs are smaller
constexpr std::int64_t kAfter = 64 << 10;          // room after a byte for its picture's units
constexpr double kSoundRate = 8000;
constexpr std::int64_t kHeaderRoom = 16;           // a picture header stands this close before its units

} // namespace

// A frame rate of zero or less becomes 25, so later divisions by m_fps hold. If the file does not
// open, m_source stays null and read() returns false.
RawSurvey::RawSurvey(const char* path, std::int64_t dataStart, std::int64_t fileSize, bool vendorSound, double fps)
    : m_dataStart(dataStart), m_fileSize(fileSize), m_vendorSound(vendorSound), m_fps(fps > 0 ? fps : 25)
{
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd)
        m_source = std::make_unique<RawH264Source>(std::move(fd), fileSize, dataStart, vendorSound, true, m_guard);
}

bool RawSurvey::read(std::int64_t from, std::int64_t to, Block& block)
{
    block = {};
    // Starts a little early so that a header just before the first picture is seen; without it
    // that picture would have no recorded time.
    from = std::max<std::int64_t>(0, std::max(from, m_dataStart) - kHeaderRoom);
    to = std::min(to, m_fileSize);
    if (!m_source || to <= from)
        return false;
    m_source->restartAt(from);
    SourcePacket p;
    // A picture belongs to the range if it starts before the end, even when its bytes run past it.
    while (m_source->read(p) && p.pkt->pos < to) {
        if (p.audio) {
            block.sound += p.pkt->size;
        } else if (!p.secondField) {
            Picture pic;
            pic.pos = p.pkt->pos;
            // The source's running sample count, which restartAt() does not reset: compare it only
            // within one block, like index.
            pic.sound = m_vendorSound ? p.pkt->pts : 0;
            pic.index = static_cast<long>(block.pictures.size());
            pic.ms = p.recordedMs;
            block.pictures.push_back(pic);
        }
    }
    block.bytes = to - from;
    return true;
}

double RawSurvey::secondsBetween(const Picture& a, const Picture& b) const
{
    return m_vendorSound ? static_cast<double>(b.sound - a.sound) / kSoundRate
                         : static_cast<double>(b.index - a.index) / m_fps;
}

bool RawSurvey::clockAt(std::int64_t pos, std::int64_t& ms)
{
    std::lock_guard lock(m_mutex);
    Block block;
    if (!m_timed) {
        read(m_dataStart, m_dataStart + kWindow, block);
        m_timed = std::any_of(block.pictures.begin(), block.pictures.end(), [](const Picture& p) { return p.ms >= 0; });
    }
    if (!*m_timed)
        return false;
    // The answer is the recorded time of the nearest timed picture at or before the position, plus
    // the time between: 10000 ms and 5 pictures at 25 fps give 10200.
    pos = std::clamp(pos, m_dataStart, m_fileSize);
    // A position that went through a float may fall a little short of its picture's start.
    const std::int64_t slack = 2 + static_cast<std::int64_t>(static_cast<double>(m_fileSize) * 0x1p-23);
    // Looks back 256 KiB, then 1, 4 and 8 MiB, reading afresh each time, until a timed picture
    // turns up.
    for (std::int64_t back = kFirstLook;; back = std::min(back * 4, kLookLimit)) {
        const std::int64_t from = std::max(m_dataStart, pos - back);
        if (!read(from, pos + kAfter, block))
            return false;
        const auto& pics = block.pictures;
        auto shown = std::find_if(pics.rbegin(), pics.rend(), [&](const Picture& p) { return p.pos <= pos + slack; });
        if (shown == pics.rend() && from == m_dataStart && !pics.empty())
            shown = std::prev(pics.rend());  // before the first picture: the first one
        if (shown != pics.rend()) {
            // These are reverse iterators, so going forward from shown means going to earlier
            // pictures; shown itself may be the timed one.
            auto key = std::find_if(shown, pics.rend(), [](const Picture& p) { return p.ms >= 0; });
            if (key != pics.rend()) {
                ms = key->ms + std::llround(secondsBetween(*key, *shown) * 1000);
                return true;
            }
        }
        if (from == m_dataStart || back >= kLookLimit)
            return false;
    }
}

// Counts on from a keyframe whose time the caller knows, so no recorded times are needed. The
// whole stretch from key to pos is read, however long.
bool RawSurvey::clockAfter(std::int64_t key, std::int64_t keyMs, std::int64_t pos, std::int64_t& ms)
{
    std::lock_guard lock(m_mutex);
    Block block;
    pos = std::clamp(pos, m_dataStart, m_fileSize);
    // In a 1 GiB file this is 2 + 128 = 130 bytes.
    const std::int64_t slack = 2 + static_cast<std::int64_t>(static_cast<double>(m_fileSize) * 0x1p-23);
    if (!read(key, pos + kAfter, block))
        return false;
    const auto& pics = block.pictures;
    const auto first = std::find_if(pics.begin(), pics.end(), [&](const Picture& p) { return p.pos >= key; });
    const auto shown = std::find_if(pics.rbegin(), pics.rend(), [&](const Picture& p) { return p.pos <= pos + slack; });
    if (first == pics.end() || shown == pics.rend() || shown->pos < first->pos)
        return false;
    ms = keyMs + std::llround(secondsBetween(*first, *shown) * 1000);
    return true;
}

RawSurvey::Duration RawSurvey::duration()
{
    std::lock_guard lock(m_mutex);
    if (m_duration)
        return *m_duration;
    Duration d;
    const std::int64_t span = m_fileSize - m_dataStart;
    Block block;
    // Above this size the three sample windows cannot overlap.
    if (span <= 3 * kWindow) {
        // Small enough to count: from the first picture to the end of the last one.
        if (read(m_dataStart, m_fileSize, block) && !block.pictures.empty())
            d.seconds = secondsBetween(block.pictures.front(), block.pictures.back()) + 1.0 / m_fps;
    } else {
        // Media time per byte in three samples (start, middle, end), over the whole stream.
        double seconds = 0, bytes = 0;
        for (std::int64_t from : {m_dataStart, m_dataStart + (span - kWindow) / 2, m_fileSize - kWindow}) {
            // A failed window adds neither time nor bytes, so the rate comes from the others
            // alone.
            if (!read(from, from + kWindow, block))
                continue;
            seconds += m_vendorSound ? static_cast<double>(block.sound) / kSoundRate
                                     : static_cast<double>(block.pictures.size()) / m_fps;
            bytes += static_cast<double>(block.bytes);
        }
        // About 60 seconds in 6 MiB of samples makes a 600 MiB stream about 6000 seconds.
        d.seconds = bytes > 0 ? seconds / bytes * static_cast<double>(span) : 0;
        d.estimated = true;
    }
    m_duration = d;
    return d;
}

} // namespace qn
