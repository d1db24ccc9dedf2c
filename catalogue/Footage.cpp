// What the footage holds: the queries of the time line, the player and the exports, over the
// files in scope, each answered in the reviewer's time.
#include "catalogue/Footage.h"

#include <algorithm>
#include <cmath>

namespace orvane::catalogue {
namespace {

// Answers where footage lies and which picture belongs to a moment, by SQL over files, their runs
// (segments) and their keyframes. Stored times are on the recorder's clock: a channel's offset is
// taken off a moment before it is bound and added to what comes back. covering() picks the run for
// a moment, and secondsInRun() turns the moment into a position in the file by way of the
// keyframes; at() and keyframeAt() build on the first, secondsAt() on the second. The range
// m_scope.from up to, but not including, m_scope.to limits most queries to the paths in scope.
constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kGapMs = 1000;  // recorders' clocks tick in seconds: shorter holes are none
constexpr int kCandidates = 8;         // files that start before a moment, looked at for one that covers it

// Rounds down where C++ division rounds toward zero: -1 over a day gives -1, not 0, so a time
// before 1970 falls on its own day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

} // namespace

FootageQueries::InUse FootageQueries::inUse(const std::string& channel)
{
    const std::int64_t site = m_annotations.siteId();
    return {site, m_annotations.offset(site, channel)};
}

// Taken over all segments, whatever the channel or site, and kept after the first call. Too large
// a value just widens the searches that use it; too small a one would lose runs that reach into a
// window.
std::int64_t FootageQueries::longestMs()
{
    if (!m_longestMs) {
        auto q = m_db.cached("SELECT MAX(end_ms - start_ms) FROM segments");
        m_longestMs = q->step() ? q->integer(0) : 0;
    }
    return *m_longestMs;
}

std::vector<std::string> FootageQueries::channels()
{
    std::vector<std::string> out;
    // One look into the (channel, start) index per channel, not a walk over every file.
    auto q = m_db.cached(
        "SELECT DISTINCT name FROM channels c WHERE c.site = ?3 AND EXISTS (SELECT 1 FROM files f"
        " WHERE f.site = c.site AND f.channel = c.name AND f.error IS NULL AND f.path >= ?1 AND f.path < ?2) ORDER BY name");
    q->bind(1, m_scope.from).bind(2, m_scope.to).bind(3, m_annotations.siteId());
    while (q->step())
        out.push_back(q->text(0));
    return out;
}

namespace {

// Columns 0..6 of the queries below: channel, path, start, end, the file's seconds, the run's
// media time from and to (none without a clock: the whole file); the offset applied.
Recording recordingOf(const Statement& q, std::int64_t offset)
{
    Recording r{q.text(0), q.text(1), q.optInteger(2), q.optInteger(3), q.real(4), 0, q.real(4)};
    if (!q.isNull(5)) {
        r.fromSeconds = q.real(5);
        r.toSeconds = q.real(6);
    }
    if (r.startMs)
        *r.startMs += offset;
    if (r.endMs)
        *r.endMs += offset;
    return r;
}

} // namespace

// Covers the sites together, each row with its own channel's offset from column 7. A file with
// several runs gives one Recording per run. The LEFT JOIN keeps files without a run, which have no
// times and come last within their channel.
std::vector<Recording> FootageQueries::recordings()
{
    std::vector<Recording> out;
    auto q = m_db.cached(
        "SELECT f.channel, f.path, s.start_ms, s.end_ms, f.seconds, s.from_s, s.to_s, c.offset_ms FROM files f"
        " JOIN channels c ON c.site = f.site AND c.name = f.channel LEFT JOIN segments s ON s.file_id = f.id"
        " WHERE f.error IS NULL AND f.path >= ?1 AND f.path < ?2"
        " ORDER BY f.channel, s.start_ms IS NULL, s.start_ms, f.path, s.from_s");
    q->bind(1, m_scope.from).bind(2, m_scope.to);
    while (q->step())
        out.push_back(recordingOf(*q, q->integer(7)));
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

// `sql` must be a string literal, as cached() keys by address, and take ?1 to ?7 as bound here;
// `row` must not run the same SQL. For a window of 5000 to 8000, an offset of 1000 and a longest
// run of 3000, it looks for starts from 1000 up to 7000 and ends after 4000. A run of 1500 to 4500
// is found, though it starts before the window.
void FootageQueries::eachInWindow(const char* sql, const std::string& channel, std::int64_t fromMs, std::int64_t toMs,
                             const std::function<void(const Statement&, std::int64_t offset)>& row)
{
    const auto [site, off] = inUse(channel);
    auto q = m_db.cached(sql);
    // The index on (channel, start) bounds the search: nothing that starts longer than the
    // longest run before the window reaches into it.
    q->bind(1, channel).bind(2, toMs - off).bind(3, fromMs - off - longestMs()).bind(4, fromMs - off);
    q->bind(5, m_scope.from).bind(6, m_scope.to).bind(7, site);
    while (q->step())
        row(*q, off);
}

// Runs that touch the window come back whole, not cut to its edges.
std::vector<Recording> FootageQueries::recordings(const std::string& channel, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<Recording> out;
    eachInWindow("SELECT f.channel, f.path, s.start_ms, s.end_ms, f.seconds, s.from_s, s.to_s FROM segments s"
                 " JOIN files f ON f.id = s.file_id WHERE s.channel = ?1 AND s.start_ms < ?2 AND s.start_ms >= ?3"
                 " AND s.end_ms > ?4 AND f.path >= ?5 AND f.path < ?6 AND f.site = ?7 ORDER BY s.start_ms, f.path, s.from_s",
                 channel, fromMs, toMs,
                 [&](const Statement& q, std::int64_t off) { out.push_back(recordingOf(q, off)); });
    return out;
}

// Fills `run` and the stretch of the hit. The position for the moment itself is left to at() and
// keyframeAt(), which set `seconds`. Without a run at that moment `run` stays as it was.
std::optional<Hit> FootageQueries::covering(const std::string& channel, std::int64_t ms, Run& run)
{
    const auto [site, off] = inUse(channel);
    const std::int64_t recorder = ms - off;
    // Runs of the channel that lie over each other (copies, a clock set back while recording):
    // each moment is the longest one's, of equally long ones the first by path and media time,
    // as an export takes it (Range.h).
    struct Candidate {
        std::int64_t fileId, startMs, endMs;
        std::string path;
        double fromSeconds, toSeconds;
        bool before(const Candidate& o) const
        {
            const std::int64_t a = endMs - startMs, b = o.endMs - o.startMs;
            if (a != b)
                return a > b;
            return path != o.path ? path < o.path : fromSeconds < o.fromSeconds;
        }
    };
    // The statement's handle ends with each call, so the second search below can use the same SQL
    // afresh.
    auto overlapping = [&](std::int64_t fromMs, std::int64_t toMs, const std::function<void(const Candidate&)>& each) {
        auto q = m_db.cached(
            "SELECT s.file_id, s.start_ms, s.end_ms, f.path, s.from_s, s.to_s FROM segments s JOIN files f ON f.id = s.file_id"
            " WHERE s.channel = ?1 AND s.start_ms < ?2 AND s.start_ms >= ?3 AND s.end_ms > ?4 AND f.path >= ?5 AND f.path < ?6"
            " AND f.site = ?7");
        q->bind(1, channel).bind(2, toMs).bind(3, fromMs - longestMs()).bind(4, fromMs);
        q->bind(5, m_scope.from).bind(6, m_scope.to).bind(7, site);
        while (q->step())
            each({q->integer(0), q->integer(1), q->integer(2), q->text(3), q->real(4), q->real(5)});
    };
    std::optional<Candidate> best;
    // A window of one millisecond: the runs with start <= recorder < end.
    overlapping(recorder, recorder + 1, [&](const Candidate& c) {
        if (!best || c.before(*best))
            best = c;
    });
    if (!best)
        return std::nullopt;
    // Its stretch: up to the runs before it in that order that lie beside the moment.
    std::int64_t from = best->startMs, to = best->endMs;
    // A run that goes before the best one cannot cover the moment, or it would be the best, so it
    // lies wholly on one side. With the best at 1000 to 5000, the moment 2500 and a longer run at
    // 4500 to 10000, the stretch is 1000 to 4500.
    overlapping(best->startMs, best->endMs, [&](const Candidate& c) {
        if (!c.before(*best))
            return;
        if (c.endMs <= recorder)
            from = std::max(from, c.endMs);
        else if (c.startMs > recorder)
            to = std::min(to, c.startMs);
    });
    run = {best->fileId, best->fromSeconds, best->toSeconds, off};
    Hit hit{best->path, run.toSeconds, from + off, to + off, run.fromSeconds, run.toSeconds};
    // Where the stretch was not cut, the run's own media edge is exact and stays; a cut edge has
    // to be worked out from the keyframes.
    if (from > best->startMs)
        hit.fromSeconds = secondsInRun(run, from);
    if (to < best->endMs)
        hit.toSeconds = secondsInRun(run, to);
    return hit;
}

std::optional<Hit> FootageQueries::at(const std::string& channel, std::int64_t ms)
{
    Run run;
    std::optional<Hit> hit = covering(channel, ms, run);
    if (hit)
        hit->seconds = secondsInRun(run, ms - run.offset);
    return hit;
}

// Takes a time on the recorder's clock; the result stays within the run's media edges. With
// keyframes at 10 s (50000 ms) and 12 s (52000 ms), the moment 51500 gives 11.5. Had the clock
// jumped, so that the second stood at 60000 ms, the moment 55000 would give 15 and is held at 12.
double FootageQueries::secondsInRun(const Run& run, std::int64_t recorder)
{
    // The run's last keyframe (in media order) whose time is not after the moment, then the
    // media time since it, up to the next keyframe.
    auto key = m_db.cached(
        "SELECT seconds, ms FROM keyframes WHERE file_id = ?1 AND ms <= ?2 AND seconds >= ?3 AND seconds < ?4"
        " ORDER BY seconds DESC LIMIT 1");
    key->bind(1, run.fileId).bind(2, recorder).bind(3, run.fromSeconds).bind(4, run.toSeconds);
    if (key->step()) {
        const double from = key->real(0);
        auto after = m_db.cached(
            "SELECT seconds FROM keyframes WHERE file_id = ?1 AND seconds > ?2 AND seconds < ?3 ORDER BY seconds LIMIT 1");
        after->bind(1, run.fileId).bind(2, from).bind(3, run.toSeconds);
        const double limit = after->step() ? after->real(0) : run.toSeconds;
        return std::min(from + static_cast<double>(recorder - key->integer(1)) / 1000.0, limit);
    }
    // Before the run's first keyframe's time: back from it.
    auto first = m_db.cached(
        "SELECT seconds, ms FROM keyframes WHERE file_id = ?1 AND seconds >= ?2 AND seconds < ?3 ORDER BY seconds LIMIT 1");
    first->bind(1, run.fileId).bind(2, run.fromSeconds).bind(3, run.toSeconds);
    // A first keyframe at 2 s and 50000 ms puts the moment 49500 at 1.5 s, though not before the
    // run's start. A run without keyframes gives its start.
    if (first->step())
        return std::max(run.fromSeconds, first->real(0) - static_cast<double>(first->integer(1) - recorder) / 1000.0);
    return run.fromSeconds;
}

// The offset goes out through the parameter and not in the Run, so callers must use that one.
// Nothing comes back for a path that is not in the catalogue or whose file has an error.
std::optional<FootageQueries::Run> FootageQueries::runOf(const Recording& recording, std::int64_t& offset)
{
    // The file's own site's offset, whichever site is in use.
    auto q = m_db.cached("SELECT f.id, COALESCE(c.offset_ms, 0) FROM files f LEFT JOIN channels c ON c.site = f.site"
                         " AND c.name = f.channel WHERE f.path = ?1 AND f.error IS NULL");
    q->bind(1, recording.path);
    if (!q->step())
        return std::nullopt;
    offset = q->integer(1);
    return Run{q->integer(0), recording.fromSeconds, recording.toSeconds};
}

std::optional<double> FootageQueries::secondsAt(const Recording& recording, std::int64_t ms)
{
    std::int64_t off = 0;
    const std::optional<Run> run = runOf(recording, off);
    return run ? std::optional(secondsInRun(*run, ms - off)) : std::nullopt;
}

// Picks the latest by clock time, where secondsInRun() goes by media order: the two can differ if
// the clock was set back within the run. Nothing comes back when the moment is before all its
// keyframes.
std::optional<std::int64_t> FootageQueries::keyframeAtOrBefore(const Recording& recording, std::int64_t ms)
{
    std::int64_t off = 0;
    const std::optional<Run> run = runOf(recording, off);
    if (!run)
        return std::nullopt;
    auto q = m_db.cached("SELECT ms FROM keyframes WHERE file_id = ?1 AND ms <= ?2 AND seconds >= ?3 AND seconds < ?4"
                         " ORDER BY ms DESC LIMIT 1");
    q->bind(1, run->fileId).bind(2, ms - off).bind(3, run->fromSeconds).bind(4, run->toSeconds);
    return q->step() ? std::optional(q->integer(0) + off) : std::nullopt;
}

// Strictly after: a run that starts at `ms` itself is not the next one.
std::optional<Recording> FootageQueries::next(const std::string& channel, std::int64_t ms)
{
    const auto [site, off] = inUse(channel);
    auto q = m_db.cached(
        "SELECT f.channel, f.path, s.start_ms, s.end_ms, f.seconds, s.from_s, s.to_s FROM segments s"
        " JOIN files f ON f.id = s.file_id WHERE s.channel = ?1 AND s.start_ms > ?2 AND f.path >= ?3 AND f.path < ?4"
        " AND f.site = ?5 ORDER BY s.start_ms LIMIT 1");
    q->bind(1, channel).bind(2, ms - off).bind(3, m_scope.from).bind(4, m_scope.to).bind(5, site);
    if (q->step())
        return recordingOf(*q, off);
    return std::nullopt;
}

// Goes back through the latest starts and takes the first run that has ended by `ms`. At 500, with
// runs of 100 to 400 and 200 to 900, the second is passed over and the first returned. No more
// than kCandidates runs are looked at.
std::optional<Recording> FootageQueries::previous(const std::string& channel, std::int64_t ms)
{
    const auto [site, off] = inUse(channel);
    auto q = m_db.cached(
        "SELECT f.channel, f.path, s.start_ms, s.end_ms, f.seconds, s.from_s, s.to_s FROM segments s"
        " JOIN files f ON f.id = s.file_id WHERE s.channel = ?1 AND s.start_ms < ?2 AND f.path >= ?3 AND f.path < ?4"
        " AND f.site = ?6 ORDER BY s.start_ms DESC LIMIT ?5");
    q->bind(1, channel).bind(2, ms - off).bind(3, m_scope.from).bind(4, m_scope.to).bind(5, kCandidates).bind(6, site);
    while (q->step())
        if (q->integer(3) <= ms - off)
            return recordingOf(*q, off);
    return std::nullopt;
}

// Joins runs less than kGapMs apart, which relies on the order by start: 0 to 5000 and 5400 to
// 9000 become 0 to 9000. The max keeps a run that lies inside an earlier one from shortening the
// span.
std::vector<Span> FootageQueries::spans(const std::string& channel, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<Span> out;
    eachInWindow("SELECT s.start_ms, s.end_ms FROM segments s JOIN files f ON f.id = s.file_id WHERE s.channel = ?1"
                 " AND s.start_ms < ?2 AND s.start_ms >= ?3 AND s.end_ms > ?4 AND f.path >= ?5 AND f.path < ?6"
                 " AND f.site = ?7 ORDER BY s.start_ms",
                 channel, fromMs, toMs, [&](const Statement& q, std::int64_t off) {
                     const Span s{q.integer(0) + off, q.integer(1) + off};
                     if (!out.empty() && s.fromMs - out.back().toMs < kGapMs)
                         out.back().toMs = std::max(out.back().toMs, s.toMs);
                     else
                         out.push_back(s);
                 });
    return out;
}

// Holes from kGapMs up, the same limit at which spans() keeps two runs apart. In 0 to 20000 with
// footage from 2000 to 9000 they are 0 to 2000 and 9000 to 20000; without footage it is the whole
// window.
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
        "SELECT s.start_ms + c.offset_ms, s.end_ms + c.offset_ms FROM segments s JOIN files f ON f.id = s.file_id"
        " JOIN channels c ON c.site = f.site AND c.name = s.channel WHERE f.path >= ?1 AND f.path < ?2");
    q->bind(1, m_scope.from).bind(2, m_scope.to);
    while (q->step()) {
        // The end is exclusive: a run that ends at midnight does not count for the day that begins
        // there. The max keeps a run of no length on its start's day.
        const std::int64_t last = floorDiv(std::max(q->integer(0), q->integer(1) - 1), kDayMs);
        for (std::int64_t d = floorDiv(q->integer(0), kDayMs); d <= last; ++d)
            out.push_back(d * kDayMs);
    }
    // unique() drops equal neighbours only, so the sort has to come first.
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
        // The index is the second in the file; seconds without a row stay 0: rows (0, 10) and (3,
        // 7) give 10, 0, 0, 7.
        const auto s = static_cast<std::size_t>(q->integer(0));
        out.resize(std::max(out.size(), s + 1), 0);
        out[s] = q->integer(1);
    }
    return out;
}

// An empty error text marks a file that could be read but has no start time.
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
        "SELECT MIN(s.start_ms + c.offset_ms), MAX(s.end_ms + c.offset_ms), MAX(s.start_ms + c.offset_ms)"
        " FROM segments s JOIN files f ON f.id = s.file_id JOIN channels c ON c.site = f.site AND c.name = s.channel"
        " WHERE f.path >= ?1 AND f.path < ?2");
    q->bind(1, m_scope.from).bind(2, m_scope.to);
    // MIN over no rows still gives one row, of NULLs, so the null test is what finds an empty
    // scope.
    if (!q->step() || q->isNull(0))
        return std::nullopt;
    Footage footage{q->integer(0), q->integer(1), q->integer(2), q->integer(1)};
    auto last = m_db.cached(
        "SELECT f.fps FROM segments s JOIN files f ON f.id = s.file_id JOIN channels c ON c.site = f.site AND c.name = s.channel"
        " WHERE f.path >= ?1 AND f.path < ?2 ORDER BY s.end_ms + c.offset_ms DESC LIMIT 1");
    last->bind(1, m_scope.from).bind(2, m_scope.to);
    // The last picture starts one frame before the end: 40 ms at 25 fps, which also stands in for
    // a missing or zero rate.
    const double fps = last->step() && last->real(0) > 0 ? last->real(0) : 25;
    footage.lastPictureMs = std::max(footage.fromMs, footage.toMs - static_cast<std::int64_t>(std::llround(1000 / fps)));
    return footage;
}

std::optional<Hit> FootageQueries::keyframeAt(const std::string& channel, std::int64_t ms, std::int64_t& keyMs)
{
    Run run;
    std::optional<Hit> hit = covering(channel, ms, run);
    if (!hit)
        return std::nullopt;
    const std::int64_t off = run.offset;
    // The run's last keyframe not after the moment, else its first.
    auto key = m_db.cached(
        "SELECT seconds, ms FROM keyframes WHERE file_id = ?1 AND seconds >= ?3 AND seconds < ?4 ORDER BY ms <= ?2 DESC,"
        " CASE WHEN ms <= ?2 THEN seconds ELSE -seconds END DESC LIMIT 1");
    // The order puts keyframes not after the moment first, the largest seconds leading; among
    // later ones -seconds puts the earliest first. With keys at 0 s (1000 ms) and 2 s (3000 ms),
    // the moment 4000 takes 2 s and the moment 500 takes 0 s.
    key->bind(1, run.fileId).bind(2, ms - off).bind(3, run.fromSeconds).bind(4, run.toSeconds);
    if (!key->step())
        return std::nullopt;
    // The key is sought in the whole run, so it may lie before the hit's own stretch.
    hit->seconds = key->real(0);
    keyMs = key->integer(1) + off;
    return hit;
}

} // namespace orvane::catalogue
