// Reviewers' annotations: clock offsets and zones per channel, and bookmarks, each change in
// the audit log.
#include "catalogue/Annotations.h"

#include <stdexcept>

#include "catalogue/Changes.h"
#include "catalogue/Time.h"
#include "catalogue/Zone.h"

namespace orvane::catalogue {

std::int64_t Annotations::offset(const std::string& channel)
{
    auto q = m_db.cached("SELECT offset_ms FROM channels WHERE name = ?1");
    q->bind(1, channel);
    return q->step() ? q->integer(0) : 0;
}

void Annotations::setOffset(const std::string& channel, std::int64_t offsetMs)
{
    const std::int64_t before = offset(channel);
    m_db.cached("INSERT INTO channels(name, offset_ms) VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET offset_ms = ?2")
        ->bind(1, channel)
        .bind(2, offsetMs)
        .run();
    if (before != offsetMs)
        m_audit.append("clock offset", channel + ": " + std::to_string(before) + " ms to " + std::to_string(offsetMs) + " ms");
    announce(m_db, "channels");
}

std::string Annotations::zone(const std::string& channel)
{
    auto q = m_db.cached("SELECT zone FROM channels WHERE name = ?1");
    q->bind(1, channel);
    return q->step() ? q->text(0) : std::string();
}

void Annotations::setZone(const std::string& channel, const std::string& zone)
{
    if (!zone.empty() && !knownZone(zone))
        throw std::runtime_error("not a time zone: " + zone + " (an IANA name such as Europe/Berlin or Etc/UTC)");
    auto q = m_db.cached(
        "INSERT INTO channels(name, zone) VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET zone = ?2");
    q->bind(1, channel);
    if (!zone.empty())
        q->bind(2, zone);
    q->run();
    m_audit.append("zone", channel + ": " + (zone.empty() ? "the machine's, assumed" : zone));
    announce(m_db, "zones");
}

std::int64_t Annotations::writeBookmark(Change change, const Bookmark& b)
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
    if (m_db.changes() == 0)
        return 0;
    announce(m_db, "bookmarks");
    m_audit.append("bookmark", std::to_string(id) + " " + done +
                          (change == Change::Remove ? std::string()
                                                    : ": " + formatTime(b.atMs) + " " +
                                                          (b.channel.empty() ? std::string("all channels") : b.channel) +
                                                          ": " + b.note));
    return id;
}

std::int64_t Annotations::addBookmark(const Bookmark& bookmark) { return writeBookmark(Change::Add, bookmark); }

bool Annotations::updateBookmark(const Bookmark& bookmark) { return writeBookmark(Change::Update, bookmark) != 0; }

bool Annotations::removeBookmark(std::int64_t id)
{
    Bookmark b;
    b.id = id;
    return writeBookmark(Change::Remove, b) != 0;
}

std::vector<Bookmark> Annotations::bookmarks()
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
