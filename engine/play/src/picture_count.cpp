/*
 * Answers where a raw stream's keyframes lie in bytes, media time and recorder's clock, from an
 * index that is either scanned on a thread or taken from an earlier offer. Offers wait in a
 * process-wide map by path and are checked against the file's size and modification time when
 * taken. Until an index is in, the lookups return nothing; one mutex guards what the scan thread
 * publishes and callers read.
 */
#include "picture_count.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "media/index_scan.h"
#include "qnplayer.h"

namespace qn {
namespace {

struct Offer {
    off_t size = 0;
    struct timespec mtime {};
    FileIndex index;
};

std::mutex g_offersMutex;  // guards g_offers
std::map<std::string, Offer> g_offers;

bool statOf(const std::string& path, off_t& size, struct timespec& mtime)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    size = st.st_size;
    mtime = st.st_mtim;
    return true;
}

} // namespace

// An index with an error or without a duration is dropped, as is one whose file stat fails on; a
// second offer for a path replaces the first.
void offerIndex(const std::string& path, FileIndex index)
{
    Offer offer;
    if (!index.error.empty() || index.seconds <= 0 || !statOf(path, offer.size, offer.mtime))
        return;
    offer.index = std::move(index);
    std::lock_guard lock(g_offersMutex);
    g_offers[path] = std::move(offer);
}

std::optional<FileIndex> takeOfferedIndex(const std::string& path)
{
    std::optional<Offer> offer;
    {
        std::lock_guard lock(g_offersMutex);
        const auto found = g_offers.find(path);
        if (found == g_offers.end())
            return std::nullopt;
        // Taken out before the file is checked: an offer serves one caller, and a stale one goes
        // too. The stat below then runs without the lock.
        offer = std::move(found->second);
        g_offers.erase(found);
    }
    off_t size = 0;
    struct timespec mtime {};
    if (!statOf(path, size, mtime) || size != offer->size || mtime.tv_sec != offer->mtime.tv_sec ||
        mtime.tv_nsec != offer->mtime.tv_nsec)
        return std::nullopt;
    return std::move(offer->index);
}

PictureCount::PictureCount(FileIndex offered) : m_running(false) { take(std::move(offered)); }

// The constructor for an offered index calls this without the mutex, as no scan thread exists
// then.
void PictureCount::take(FileIndex index)
{
    m_seconds = index.seconds;
    m_keyframes = std::move(index.keyframes);
    // Playback and the seeks count keyframes by their bytes.
    std::sort(m_keyframes.begin(), m_keyframes.end(),
              [](const IndexedKeyframe& a, const IndexedKeyframe& b) { return a.pos < b.pos; });
    m_clock = index.clock != ClockKind::None;
}

PictureCount::PictureCount(std::string path)
{
    m_scanned = true;
    m_thread = std::thread([this, path = std::move(path)] {
        // An exception that left the thread's function would end the process.
        try {
            FileIndex index = indexFile(path.c_str(), &m_cancel);
            if (index.error.empty() && index.seconds > 0) {
                std::lock_guard lock(m_mutex);
                take(std::move(index));
            }
        } catch (...) {
            // No count: the estimate stays.
        }
        // Cleared after the result is published, so whoever sees running() false finds the count
        // if there is one.
        m_running = false;
    });
}

PictureCount::~PictureCount() { stop(); }

std::optional<double> PictureCount::seconds() const
{
    std::lock_guard lock(m_mutex);
    return m_seconds;
}

std::optional<double> PictureCount::keyframeTime(std::int64_t pos) const
{
    std::lock_guard lock(m_mutex);
    const auto at = std::lower_bound(m_keyframes.begin(), m_keyframes.end(), pos,
                                     [](const IndexedKeyframe& k, std::int64_t p) { return k.pos < p; });
    // lower_bound gives the first keyframe at or after `pos`; only an exact hit counts.
    if (at == m_keyframes.end() || at->pos != pos)
        return std::nullopt;
    return at->seconds;
}

std::optional<IndexedKeyframe> PictureCount::keyframeAtTime(double seconds) const
{
    std::lock_guard lock(m_mutex);
    if (!m_seconds || m_keyframes.empty())
        return std::nullopt;
    // The added microsecond lets a time rounded to just below a keyframe still find it: with
    // keyframes at 0, 2 and 4 s, 1.9999995 gives 2, 3.9 gives 2 and -1 the first.
    const auto after = std::upper_bound(m_keyframes.begin(), m_keyframes.end(), seconds + 1e-6,
                                        [](double t, const IndexedKeyframe& k) { return t < k.seconds; });
    return after == m_keyframes.begin() ? m_keyframes.front() : *std::prev(after);
}

std::optional<IndexedKeyframe> PictureCount::keyframeBeforeByte(std::int64_t pos) const
{
    std::lock_guard lock(m_mutex);
    if (!m_seconds || m_keyframes.empty())
        return std::nullopt;
    // Strictly before: with keyframes at bytes 100 and 500, 501 gives 500 and 500 gives 100, while
    // 100 falls back to the first, itself.
    const auto at = std::lower_bound(m_keyframes.begin(), m_keyframes.end(), pos,
                                     [](const IndexedKeyframe& k, std::int64_t p) { return k.pos < p; });
    return at == m_keyframes.begin() ? m_keyframes.front() : *std::prev(at);
}

std::optional<std::int64_t> PictureCount::clockAt(double seconds) const
{
    std::lock_guard lock(m_mutex);
    if (!m_seconds || !m_clock || m_keyframes.empty())
        return std::nullopt;
    // The keyframes are in media order too: the last one at or before the time.
    const auto after = std::upper_bound(m_keyframes.begin(), m_keyframes.end(), seconds + 1e-6,
                                        [](double t, const IndexedKeyframe& k) { return t < k.seconds; });
    const IndexedKeyframe& key = after == m_keyframes.begin() ? m_keyframes.front() : *std::prev(after);
    // A keyframe at 2 s with clock 10000 gives 11500 at 3.5 s. Ahead of the first keyframe the
    // difference is negative, and the clock counts back from it.
    return key.ms + std::llround((seconds - key.seconds) * 1000);
}

void PictureCount::stop()
{
    m_cancel = true;
    // Two threads must not join one std::thread at once; under the mutex the later one finds it no
    // longer joinable.
    std::lock_guard lock(m_joinMutex);
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace qn
