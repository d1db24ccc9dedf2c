// What the footage holds: the queries of the time line, the player and the exports, over the
// files in scope, each answered in the reviewer's time.
#include "catalogue/Footage.h"

#include <algorithm>

namespace orvane::catalogue {
namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kGapMs = 1000;  // recorders' clocks tick in seconds: shorter holes are none
constexpr int kCandidates = 8;         // files that start before a moment, looked at for one that covers it

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

} // namespace

std::int64_t FootageQueries::longestMs()
{
    if (!m_longestMs) {
        auto q = m_db.cached("SELECT MAX(end_ms - start_ms) FROM files");
        m_longestMs = q->step() ? q->integer(0) : 0;
    }
    return *m_longestMs;
}

std::vector<std::string> FootageQueries::channels()
{
    std::vector<std::string> out;
    // One look into the (channel, start) index per channel, not a walk over every file.
    auto q = m_db.cached(
        "SELECT name FROM channels c WHERE EXISTS (SELECT 1 FROM files f WHERE f.channel = c.name"
        " AND f.error IS NULL AND f.path >= ?1 AND f.path < ?2) ORDER BY name");
    q->bind(1, m_scope.from).bind(2, m_scope.to);
    while (q->step())
        out.push_back(q->text(0));
    return out;
}

namespace {

// Columns 0..4 of the queries below: channel, path, start, end, seconds; the offset applied.
Recording recordingOf(const Statement& q, std::int64_t offset)
{
    Recording r{q.text(0), q.text(1), q.optInteger(2), q.optInteger(3), q.real(4)};
    if (r.startMs)
        *r.startMs += offset;
    if (r.endMs)
        *r.endMs += offset;
    return r;
}

} // namespace

std::vector<Recording> FootageQueries::recordings()
{
    std::vector<Recording> out;
    auto q = m_db.cached(
        "SELECT f.channel, f.path, f.start_ms, f.end_ms, f.seconds, c.offset_ms FROM files f"
        " JOIN channels c ON c.name = f.channel WHERE f.error IS NULL AND f.path >= ?1 AND f.path < ?2"
        " ORDER BY f.channel, f.start_ms IS NULL, f.start_ms, f.path");
    q->bind(1, m_scope.from).bind(2, m_scope.to);
    while (q->step())
        out.push_back(recordingOf(*q, q->integer(5)));
    return out;
}

std::vector<Damaged> FootageQueries::damaged()
{
    std::vector<Damaged> out;
    auto q = m_db.cached(
        "SELECT path, error FROM files WHERE error IS NOT NULL AND path >= ?1 AND path < ?2 ORDER BY path");
    q->bind(1, m_scope.from).bind(2, m_scope.to);
    while (q->step())
        out.push_back({q->text(0), q->text(1)});
    return out;
}

void FootageQueries::eachInWindow(const char* sql, const std::string& channel, std::int64_t fromMs, std::int64_t toMs,
                             const std::function<void(const Statement&, std::int64_t offset)>& row)
{
    const std::int64_t off = m_annotations.offset(channel);
    auto q = m_db.cached(sql);
    // The index on (channel, start) bounds the search: nothing that starts longer than the
    // longest file before the window reaches into it.
    q->bind(1, channel).bind(2, toMs - off).bind(3, fromMs - off - longestMs()).bind(4, fromMs - off);
    q->bind(5, m_scope.from).bind(6, m_scope.to);
    while (q->step())
        row(*q, off);
}

std::vector<Recording> FootageQueries::recordings(const std::string& channel, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<Recording> out;
    eachInWindow("SELECT channel, path, start_ms, end_ms, seconds FROM files WHERE channel = ?1 AND start_ms < ?2"
                 " AND start_ms >= ?3 AND end_ms > ?4 AND path >= ?5 AND path < ?6 ORDER BY start_ms",
                 channel, fromMs, toMs, [&](const Statement& q, std::int64_t off) { out.push_back(recordingOf(q, off)); });
    return out;
}

std::optional<Hit> FootageQueries::covering(const std::string& channel, std::int64_t ms, std::int64_t& fileId)
{
    const std::int64_t recorder = ms - m_annotations.offset(channel);
    auto files = m_db.cached(
        "SELECT id, path, start_ms, end_ms, seconds FROM files WHERE channel = ?1 AND start_ms <= ?2"
        " AND path >= ?3 AND path < ?4 ORDER BY start_ms DESC LIMIT ?5");
    files->bind(1, channel).bind(2, recorder).bind(3, m_scope.from).bind(4, m_scope.to).bind(5, kCandidates);
    while (files->step()) {
        if (files->integer(3) <= recorder)
            continue;
        fileId = files->integer(0);
        // The file's length in `seconds` until a keyframe says where the moment is.
        return Hit{files->text(1), files->real(4), files->integer(2) + ms - recorder, files->integer(3) + ms - recorder};
    }
    return std::nullopt;
}

std::optional<Hit> FootageQueries::at(const std::string& channel, std::int64_t ms)
{
    std::int64_t id = 0;
    std::optional<Hit> hit = covering(channel, ms, id);
    if (hit)
        hit->seconds = secondsInFile(id, hit->seconds, ms - m_annotations.offset(channel));
    return hit;
}

double FootageQueries::secondsInFile(std::int64_t id, double fileSeconds, std::int64_t recorder)
{
    // The last keyframe (in media order) whose time is not after the moment, then the media
    // time since it, up to the next keyframe.
    auto key = m_db.cached(
        "SELECT seconds, ms FROM keyframes WHERE file_id = ?1 AND ms <= ?2 ORDER BY seconds DESC LIMIT 1");
    key->bind(1, id).bind(2, recorder);
    if (key->step()) {
        const double from = key->real(0);
        auto after = m_db.cached(
            "SELECT seconds FROM keyframes WHERE file_id = ?1 AND seconds > ?2 ORDER BY seconds LIMIT 1");
        after->bind(1, id).bind(2, from);
        const double limit = after->step() ? after->real(0) : fileSeconds;
        return std::min(from + static_cast<double>(recorder - key->integer(1)) / 1000.0, limit);
    }
    // Before the first keyframe's time: back from it.
    auto first = m_db.cached("SELECT seconds, ms FROM keyframes WHERE file_id = ?1 ORDER BY seconds LIMIT 1");
    first->bind(1, id);
    if (first->step())
        return std::max(0.0, first->real(0) - static_cast<double>(first->integer(1) - recorder) / 1000.0);
    return 0;
}

std::optional<double> FootageQueries::secondsAt(const std::string& path, std::int64_t ms)
{
    auto q = m_db.cached("SELECT id, seconds, channel FROM files WHERE path = ?1 AND error IS NULL");
    q->bind(1, path);
    if (!q->step())
        return std::nullopt;
    const std::int64_t id = q->integer(0);
    const double fileSeconds = q->real(1);
    const std::string channel = q->text(2);
    return secondsInFile(id, fileSeconds, ms - m_annotations.offset(channel));
}

std::optional<std::int64_t> FootageQueries::keyframeAtOrBefore(const std::string& path, std::int64_t ms)
{
    std::int64_t off = 0;
    {
        auto q = m_db.cached("SELECT channel FROM files WHERE path = ?1");
        q->bind(1, path);
        if (!q->step())
            return std::nullopt;
        off = m_annotations.offset(q->text(0));
    }
    auto q = m_db.cached("SELECT k.ms FROM keyframes k JOIN files f ON f.id = k.file_id WHERE f.path = ?1 AND k.ms <= ?2"
                         " ORDER BY k.ms DESC LIMIT 1");
    q->bind(1, path).bind(2, ms - off);
    return q->step() ? std::optional(q->integer(0) + off) : std::nullopt;
}

std::optional<Recording> FootageQueries::next(const std::string& channel, std::int64_t ms)
{
    const std::int64_t off = m_annotations.offset(channel);
    auto q = m_db.cached(
        "SELECT channel, path, start_ms, end_ms, seconds FROM files WHERE channel = ?1 AND start_ms > ?2"
        " AND path >= ?3 AND path < ?4 ORDER BY start_ms LIMIT 1");
    q->bind(1, channel).bind(2, ms - off).bind(3, m_scope.from).bind(4, m_scope.to);
    if (q->step())
        return recordingOf(*q, off);
    return std::nullopt;
}

std::optional<Recording> FootageQueries::previous(const std::string& channel, std::int64_t ms)
{
    const std::int64_t off = m_annotations.offset(channel);
    auto q = m_db.cached(
        "SELECT channel, path, start_ms, end_ms, seconds FROM files WHERE channel = ?1 AND start_ms < ?2"
        " AND path >= ?3 AND path < ?4 ORDER BY start_ms DESC LIMIT ?5");
    q->bind(1, channel).bind(2, ms - off).bind(3, m_scope.from).bind(4, m_scope.to).bind(5, kCandidates);
    while (q->step())
        if (q->integer(3) <= ms - off)
            return recordingOf(*q, off);
    return std::nullopt;
}

std::vector<Span> FootageQueries::spans(const std::string& channel, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<Span> out;
    eachInWindow("SELECT start_ms, end_ms FROM files WHERE channel = ?1 AND start_ms < ?2 AND start_ms >= ?3"
                 " AND end_ms > ?4 AND path >= ?5 AND path < ?6 ORDER BY start_ms",
                 channel, fromMs, toMs, [&](const Statement& q, std::int64_t off) {
                     const Span s{q.integer(0) + off, q.integer(1) + off};
                     if (!out.empty() && s.fromMs - out.back().toMs < kGapMs)
                         out.back().toMs = std::max(out.back().toMs, s.toMs);
                     else
                         out.push_back(s);
                 });
    return out;
}

std::vector<Span> FootageQueries::gaps(const std::string& channel, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<Span> out;
    std::int64_t covered = fromMs;  // footage runs without a hole up to here
    for (const Span& s : spans(channel, fromMs, toMs)) {
        if (s.fromMs - covered >= kGapMs)
            out.push_back({covered, s.fromMs});
        covered = std::max(covered, s.toMs);
    }
    if (toMs - covered >= kGapMs)
        out.push_back({covered, toMs});
    return out;
}

std::vector<std::int64_t> FootageQueries::days()
{
    std::vector<std::int64_t> out;
    auto q = m_db.cached(
        "SELECT f.start_ms + c.offset_ms, f.end_ms + c.offset_ms FROM files f JOIN channels c ON c.name = f.channel"
        " WHERE f.start_ms IS NOT NULL AND f.path >= ?1 AND f.path < ?2");
    q->bind(1, m_scope.from).bind(2, m_scope.to);
    while (q->step()) {
        const std::int64_t last = floorDiv(std::max(q->integer(0), q->integer(1) - 1), kDayMs);
        for (std::int64_t d = floorDiv(q->integer(0), kDayMs); d <= last; ++d)
            out.push_back(d * kDayMs);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::int64_t> FootageQueries::activity(const std::string& path)
{
    std::vector<std::int64_t> out;
    auto q = m_db.cached(
        "SELECT s.second, s.bytes FROM seconds s JOIN files f ON f.id = s.file_id WHERE f.path = ?1 ORDER BY s.second");
    q->bind(1, path);
    while (q->step()) {
        const auto s = static_cast<std::size_t>(q->integer(0));
        out.resize(std::max(out.size(), s + 1), 0);
        out[s] = q->integer(1);
    }
    return out;
}

std::vector<Unplaced> FootageQueries::unplaced()
{
    std::vector<Unplaced> out;
    auto q = m_db.cached(
        "SELECT channel, path, error, seconds FROM files WHERE (error IS NOT NULL OR start_ms IS NULL)"
        " AND path >= ?1 AND path < ?2 ORDER BY path");
    q->bind(1, m_scope.from).bind(2, m_scope.to);
    while (q->step())
        out.push_back({q->text(0), q->text(1), q->isNull(2) ? std::string() : q->text(2), q->real(3)});
    return out;
}

std::optional<Footage> FootageQueries::extent()
{
    auto q = m_db.cached(
        "SELECT MIN(f.start_ms + c.offset_ms), MAX(f.end_ms + c.offset_ms), MAX(f.start_ms + c.offset_ms)"
        " FROM files f JOIN channels c ON c.name = f.channel"
        " WHERE f.start_ms IS NOT NULL AND f.error IS NULL AND f.path >= ?1 AND f.path < ?2");
    q->bind(1, m_scope.from).bind(2, m_scope.to);
    if (!q->step() || q->isNull(0))
        return std::nullopt;
    return Footage{q->integer(0), q->integer(1), q->integer(2)};
}

std::optional<Hit> FootageQueries::keyframeAt(const std::string& channel, std::int64_t ms, std::int64_t& keyMs)
{
    const std::int64_t off = m_annotations.offset(channel);
    std::int64_t id = 0;
    std::optional<Hit> hit = covering(channel, ms, id);
    if (!hit)
        return std::nullopt;
    // The last keyframe not after the moment, else the file's first.
    auto key = m_db.cached(
        "SELECT seconds, ms FROM keyframes WHERE file_id = ?1 ORDER BY ms <= ?2 DESC,"
        " CASE WHEN ms <= ?2 THEN seconds ELSE -seconds END DESC LIMIT 1");
    key->bind(1, id).bind(2, ms - off);
    if (!key->step())
        return std::nullopt;
    hit->seconds = key->real(0);
    keyMs = key->integer(1) + off;
    return hit;
}

} // namespace orvane::catalogue
