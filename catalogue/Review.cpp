// What the review window keeps in the catalogue beside the index: bookmarks, starts given by
// hand, and where the footage lies.
#include "catalogue/Catalogue.h"

#include <algorithm>
#include <cmath>

namespace orvane::catalogue {

// A file is listed when it is damaged or has no start. The scope is a half-open range of path
// text, so the filter and the order both work on the path. An undamaged file that setStart()
// places no longer matches.
std::vector<Unplaced> Catalogue::unplaced()
{
    std::vector<Unplaced> out;
    auto q = m_db.cached(
        "SELECT channel, path, error, seconds FROM files WHERE (error IS NOT NULL OR start_ms IS NULL)"
        " AND path >= ?1 AND path < ?2 ORDER BY path");
    q->bind(1, m_scopeFrom).bind(2, m_scopeTo);
    // A file that is merely without a clock has a NULL error, which becomes an empty string; a
    // damaged one carries its reason.
    while (q->step())
        out.push_back({q->text(0), q->text(1), q->isNull(2) ? std::string() : q->text(2), q->real(3)});
    return out;
}

// The start is written without taking off the channel's offset, because queries such as footage()
// add that offset when they read.
bool Catalogue::setStart(const std::string& path, std::int64_t startMs)
{
    Transaction t(m_db);
    auto file = m_db.cached(
        "SELECT id FROM files WHERE path = ?1 AND error IS NULL AND (clock IS NULL OR clock = 'manual')");
    file->bind(1, path);
    // No row means an unknown path, a damaged file, or one whose clock came from somewhere other
    // than a hand-given start. Nothing has been written yet at this point.
    if (!file->step())
        return false;
    const std::int64_t id = file->integer(0);
    m_db.cached("INSERT INTO manual_starts(path, start_ms) VALUES(?1, ?2)"
                " ON CONFLICT(path) DO UPDATE SET start_ms = excluded.start_ms")
        ->bind(1, path)
        .bind(2, startMs)
        .run();
    // As an index of the file would place it (see store()).
    m_db.cached("UPDATE files SET clock = 'manual', start_ms = ?2, end_ms = ?2 + CAST(ROUND(seconds * 1000) AS INTEGER)"
                " WHERE id = ?1")
        ->bind(1, id)
        .bind(2, startMs)
        .run();
    // Each keyframe moves with the file: with a start of 1000000, one at 2.5 seconds gets 1002500.
    m_db.cached("UPDATE keyframes SET ms = ?2 + CAST(ROUND(seconds * 1000) AS INTEGER) WHERE file_id = ?1")
        ->bind(1, id)
        .bind(2, startMs)
        .run();
    // The held value was worked out before this file's start and end changed, so it is dropped.
    m_longestMs.reset();
    return true;
}

std::optional<Footage> Catalogue::footage()
{
    auto q = m_db.cached(
        "SELECT MIN(f.start_ms + c.offset_ms), MAX(f.end_ms + c.offset_ms), MAX(f.start_ms + c.offset_ms)"
        " FROM files f JOIN channels c ON c.name = f.channel"
        " WHERE f.start_ms IS NOT NULL AND f.error IS NULL AND f.path >= ?1 AND f.path < ?2");
    q->bind(1, m_scopeFrom).bind(2, m_scopeTo);
    // An aggregate without GROUP BY gives one row even when no file matches, so emptiness shows as
    // a NULL minimum.
    if (!q->step() || q->isNull(0))
        return std::nullopt;
    Footage footage{q->integer(0), q->integer(1), q->integer(2), q->integer(1)};
    auto last = m_db.cached(
        "SELECT f.fps FROM files f JOIN channels c ON c.name = f.channel"
        " WHERE f.start_ms IS NOT NULL AND f.error IS NULL AND f.path >= ?1 AND f.path < ?2"
        " ORDER BY f.end_ms + c.offset_ms DESC LIMIT 1");
    last->bind(1, m_scopeFrom).bind(2, m_scopeTo);
    // A missing or zero frame rate counts as 25, which also keeps the division below from dividing
    // by zero.
    const double fps = last->step() && last->real(0) > 0 ? last->real(0) : 25;
    // The last picture starts one picture's length before the end: 40 ms at 25 fps, 33 ms at 30.
    // It is held at the start for footage shorter than that.
    footage.lastPictureMs = std::max(footage.fromMs, footage.toMs - static_cast<std::int64_t>(std::llround(1000 / fps)));
    return footage;
}

// keyMs is written only when a hit is returned.
std::optional<Hit> Catalogue::keyframeAt(const std::string& channel, std::int64_t ms, std::int64_t& keyMs)
{
    const std::int64_t off = offset(channel);
    std::int64_t id = 0;
    std::optional<Hit> hit = covering(channel, ms, id);
    if (!hit)
        return std::nullopt;
    // The last keyframe not after the moment, else the file's first.
    auto key = m_db.cached(
        "SELECT seconds, ms FROM keyframes WHERE file_id = ?1 ORDER BY ms <= ?2 DESC,"
        " CASE WHEN ms <= ?2 THEN seconds ELSE -seconds END DESC LIMIT 1");
    // Keyframe times are on the recorder's clock, so the offset comes off here and goes back on
    // for keyMs. With keyframes at 0, 2 and 4 seconds and a moment at 3, those at 0 and 2 sort
    // first, the later one leading, so 2 is taken. If all lie after the moment, the negated
    // seconds put the earliest first.
    key->bind(1, id).bind(2, ms - off);
    if (!key->step())
        return std::nullopt;
    hit->seconds = key->real(0);
    keyMs = key->integer(1) + off;
    return hit;
}

// Returns the bookmark's id, or 0 when no row had the id to change or remove.
std::int64_t Catalogue::writeBookmark(Change change, const Bookmark& b)
{
    // A channel's bookmark is kept on its recorder's clock, so that it stays with its picture.
    const std::int64_t recorderMs = b.atMs - (b.channel.empty() ? 0 : offset(b.channel));
    std::int64_t id = b.id;
    const char* done = "";
    switch (change) {
    case Change::Add:
        m_db.cached("INSERT INTO bookmarks(at_ms, channel, note) VALUES(?1, ?2, ?3)")
            ->bind(1, recorderMs)
            .bind(2, b.channel)
            .bind(3, b.note)
            .run();
        // Read straight after the insert, before another insert can replace it.
        id = m_db.lastRowId();
        done = "added";
        break;
    case Change::Update:
        m_db.cached("UPDATE bookmarks SET at_ms = ?2, channel = ?3, note = ?4 WHERE id = ?1")
            ->bind(1, b.id)
            .bind(2, recorderMs)
            .bind(3, b.channel)
            .bind(4, b.note)
            .run();
        done = "changed";
        break;
    case Change::Remove:
        m_db.cached("DELETE FROM bookmarks WHERE id = ?1")->bind(1, b.id).run();
        done = "removed";
        break;
    }
    // This counts the rows of the statement just run, so no other write may come between. An
    // unknown id ends here, with nothing announced or audited.
    if (m_db.changes() == 0)
        return 0;
    announce("bookmarks");
    // The entry gives the moment as the caller passed it, in the catalogue's time, not the
    // recorder time stored in the row.
    audit("bookmark", std::to_string(id) + " " + done +
                          (change == Change::Remove ? std::string()
                                                    : ": " + formatTime(b.atMs) + " " +
                                                          (b.channel.empty() ? std::string("all channels") : b.channel) +
                                                          ": " + b.note));
    return id;
}

std::int64_t Catalogue::addBookmark(const Bookmark& bookmark) { return writeBookmark(Change::Add, bookmark); }

bool Catalogue::updateBookmark(const Bookmark& bookmark) { return writeBookmark(Change::Update, bookmark) != 0; }

bool Catalogue::removeBookmark(std::int64_t id)
{
    // Only the id is filled in: the delete needs nothing else, and the audit text for a removal
    // leaves the other fields out.
    Bookmark b;
    b.id = id;
    return writeBookmark(Change::Remove, b) != 0;
}

// Adds back the offset that writeBookmark() took off: with an offset of 2000, a bookmark at 10000
// is stored as 8000 and read as 10000. If the offset becomes 3000 it reads 11000, moving with the
// footage. The left join keeps bookmarks that match no channel, with an offset of 0. Order is by
// the shifted time, then by id.
std::vector<Bookmark> Catalogue::bookmarks()
{
    std::vector<Bookmark> out;
    auto q = m_db.cached(
        "SELECT b.id, b.at_ms + COALESCE(c.offset_ms, 0), b.channel, b.note FROM bookmarks b"
        " LEFT JOIN channels c ON c.name = b.channel ORDER BY 2, 1");
    while (q->step())
        out.push_back({q->integer(0), q->integer(1), q->text(2), q->text(3)});
    return out;
}

} // namespace orvane::catalogue
