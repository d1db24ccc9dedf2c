// Reads blocks of a raw stream with pread and splits them into units the way the raw source
// does, so that its pictures, positions and sound times are the ones playback sees.
#include "raw_survey.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "annexb.h"

namespace qn {
namespace {

constexpr std::int64_t kWindow = 2 << 20;          // samples for the duration, each this long
constexpr std::int64_t kFirstLook = 256 << 10;     // the clock first looks this far back
constexpr std::int64_t kLookLimit = 8 << 20;       // and gives up beyond this: GOPs are smaller
constexpr std::int64_t kAfter = 64 << 10;          // room after a byte for its picture's units
constexpr double kSoundRate = 8000;
constexpr std::size_t kStartCode = 3;
constexpr std::int64_t kHeaderRoom = 16;           // a picture header stands this close before its units

} // namespace

RawSurvey::RawSurvey(const char* path, std::int64_t dataStart, std::int64_t fileSize, bool vendorSound, double fps)
    : m_fd(::open(path, O_RDONLY | O_CLOEXEC)), m_dataStart(dataStart), m_fileSize(fileSize),
      m_vendorSound(vendorSound), m_fps(fps > 0 ? fps : 25)
{
}

bool RawSurvey::read(std::int64_t from, std::int64_t to, Block& block)
{
    block = {};
    from = std::max<std::int64_t>(0, std::max(from, m_dataStart) - kHeaderRoom);
    to = std::min(to, m_fileSize);
    if (!m_fd || to <= from)
        return false;
    const auto want = static_cast<std::size_t>(to - from);
    m_buf.resize(want);
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(m_fd.get(), m_buf.data() + got, want - got, from + static_cast<std::int64_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    const bool toEnd = from + static_cast<std::int64_t>(got) >= m_fileSize;
    block.bytes = static_cast<std::int64_t>(got);
    const std::uint8_t* data = m_buf.data();

    Picture current;
    bool open = false, hasUnit = false, hasSlice = false;
    long count = 0;
    auto close = [&] {
        if (open && hasSlice) {
            current.index = count++;
            block.pictures.push_back(current);
        }
        open = hasUnit = hasSlice = false;
    };
    for (std::size_t at = annexb::findStartCode(data, got, 0); at < got;) {
        const std::size_t next = annexb::findStartCode(data, got, at + kStartCode);
        if (next >= got && !toEnd)
            break;  // the last unit may go on past the block
        const std::uint8_t* unit = data + at + kStartCode;
        std::size_t size = next - at - kStartCode;
        while (size > 0 && unit[size - 1] == 0)
            --size;
        const std::int64_t pos = from + static_cast<std::int64_t>(at);
        annexb::VendorPicture header;
        if (size > 0 && annexb::vendorPicture(unit, got - at - kStartCode, header)) {
            if (!block.vendor) {
                // What came before the first header belongs to a picture whose header is
                // before the block.
                block.pictures.clear();
                count = 0;
                open = false;
            }
            close();
            block.vendor = true;
            current = {};
            current.key = header.key;
            current.timed = header.timed;
            current.ms = header.ms;
            open = true;
        } else if (annexb::vendorSoundLength(unit, size) > 0) {
            if (m_vendorSound)
                block.sound += static_cast<std::int64_t>(annexb::vendorSoundPayload(unit, size));
        } else if (const annexb::NalFacts facts = annexb::inspect(unit, size); size > 0 && facts.valid && facts.type != 12) {
            const bool slice = facts.type == annexb::kSlice || facts.type == annexb::kIdr;
            if (!block.vendor && slice && facts.firstSlice) {
                close();  // without vendor headers a picture starts at its first slice
                current = {};
                current.pos = pos;
                current.sound = block.sound;
                open = hasUnit = true;
            }
            if (open && !hasUnit) {
                current.pos = pos;
                current.sound = block.sound;
                hasUnit = true;
            }
            hasSlice = hasSlice || (open && slice);
        }
        at = next;
    }
    close();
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
        m_timed = std::any_of(block.pictures.begin(), block.pictures.end(), [](const Picture& p) { return p.timed; });
    }
    if (!*m_timed)
        return false;
    pos = std::clamp(pos, m_dataStart, m_fileSize);
    // A position that went through a float may fall a little short of its picture's start.
    const std::int64_t slack = 2 + static_cast<std::int64_t>(static_cast<double>(m_fileSize) * 0x1p-23);
    for (std::int64_t back = kFirstLook;; back = std::min(back * 4, kLookLimit)) {
        const std::int64_t from = std::max(m_dataStart, pos - back);
        if (!read(from, pos + kAfter, block))
            return false;
        const auto& pics = block.pictures;
        auto shown = std::find_if(pics.rbegin(), pics.rend(), [&](const Picture& p) { return p.pos <= pos + slack; });
        if (shown == pics.rend() && from == m_dataStart && !pics.empty())
            shown = std::prev(pics.rend());  // before the first picture: the first one
        if (shown != pics.rend()) {
            auto key = std::find_if(shown, pics.rend(), [](const Picture& p) { return p.key && p.timed; });
            if (key != pics.rend()) {
                ms = key->ms + std::llround(secondsBetween(*key, *shown) * 1000);
                return true;
            }
        }
        if (from == m_dataStart || back >= kLookLimit)
            return false;
    }
}

RawSurvey::Duration RawSurvey::duration()
{
    std::lock_guard lock(m_mutex);
    if (m_duration)
        return *m_duration;
    Duration d;
    const std::int64_t span = m_fileSize - m_dataStart;
    Block block;
    if (span <= 3 * kWindow) {
        // Small enough to count: from the first picture to the end of the last one.
        if (read(m_dataStart, m_fileSize, block) && !block.pictures.empty())
            d.seconds = secondsBetween(block.pictures.front(), block.pictures.back()) + 1.0 / m_fps;
    } else {
        // Media time per byte in three samples (start, middle, end), over the whole stream.
        double seconds = 0, bytes = 0;
        for (std::int64_t from : {m_dataStart, m_dataStart + (span - kWindow) / 2, m_fileSize - kWindow}) {
            if (!read(from, from + kWindow, block))
                continue;
            seconds += m_vendorSound ? static_cast<double>(block.sound) / kSoundRate
                                     : static_cast<double>(block.pictures.size()) / m_fps;
            bytes += static_cast<double>(block.bytes);
        }
        d.seconds = bytes > 0 ? seconds / bytes * static_cast<double>(span) : 0;
        d.estimated = true;
    }
    m_duration = d;
    return d;
}

} // namespace qn
