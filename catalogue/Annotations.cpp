// Reviewers' annotations: clock offsets and zones per channel of a site, and bookmarks, each
// change in the audit log.
#include "catalogue/Annotations.h"

#include <stdexcept>

#include "catalogue/Changes.h"
#include "catalogue/Time.h"
#include "catalogue/Zone.h"

namespace orvane::catalogue {

std::optional<Site> siteHolding(Database& db, const std::string& path)
{
    // '0' follows '/': the paths under a folder sort in [folder/, folder0).
    auto q = db.cached(
        "SELECT id, folder, name FROM sites WHERE folder <> '' AND (folder = ?1 OR (?1 >= folder || '/' AND ?1 < folder || '0'))"
        " ORDER BY length(folder) DESC LIMIT 1");
    q->bind(1, path);
    if (q->step())
        return Site{q->integer(0), q->text(1), q->text(2)};
    return std::nullopt;
}

std::optional<Site> Annotations::site()
{
    if (!m_scope.folder.empty())
        return siteHolding(m_db, m_scope.folder);
    const std::vector<Site> all = sites();
    if (all.size() != 1)
        return std::nullopt;
    return all.front();
}

std::vector<Site> Annotations::sites()
{
    std::vector<Site> out;
    auto q = m_db.cached("SELECT id, folder, name FROM sites ORDER BY name, folder");
    while (q->step())
        out.push_back({q->integer(0), q->text(1), q->text(2)});
    return out;
}

Site Annotations::writableSite()
{
    if (std::optional<Site> s = site())
        return *s;
    throw std::runtime_error(m_scope.folder.empty()
                                 ? "the catalogue holds several sites (or none): name the one meant"
                                 : "no site holds " + m_scope.folder + ": index it first");
}

std::int64_t Annotations::offset(const std::string& channel)
{
    const std::optional<Site> s = site();
    if (!s)
        return 0;
    auto q = m_db.cached("SELECT offset_ms FROM channels WHERE site = ?1 AND name = ?2");
    q->bind(1, s->id).bind(2, channel);
    return q->step() ? q->integer(0) : 0;
}

void Annotations::setOffset(const std::string& channel, std::int64_t offsetMs)
{
    const Site s = writableSite();
    const std::int64_t before = offset(channel);
    m_db.cached("INSERT INTO channels(site, name, offset_ms) VALUES(?1, ?2, ?3)"
                " ON CONFLICT(site, name) DO UPDATE SET offset_ms = ?3")
        ->bind(1, s.id)
        .bind(2, channel)
        .bind(3, offsetMs)
        .run();
    if (before != offsetMs)
        m_audit.append("clock offset", s.name + " " + channel + ": " + std::to_string(before) + " ms to " +
                                           std::to_string(offsetMs) + " ms");
    announce(m_db, "channels");
}

std::string Annotations::zone(const std::string& channel)
{
    const std::optional<Site> s = site();
    if (!s)
        return {};
    auto q = m_db.cached("SELECT zone FROM channels WHERE site = ?1 AND name = ?2");
    q->bind(1, s->id).bind(2, channel);
    return q->step() && !q->isNull(0) ? q->text(0) : std::string();
}

void Annotations::setZone(const std::string& channel, const std::string& zone)
{
    if (!zone.empty() && !knownZone(zone))
        throw std::runtime_error("not a time zone: " + zone + " (an IANA name such as Europe/Berlin or Etc/UTC)");
    const Site s = writableSite();
    auto q = m_db.cached(
        "INSERT INTO channels(site, name, zone) VALUES(?1, ?2, ?3) ON CONFLICT(site, name) DO UPDATE SET zone = ?3");
    q->bind(1, s.id).bind(2, channel);
    if (!zone.empty())
        q->bind(3, zone);
    q->run();
    m_audit.append("zone", s.name + " " + channel + ": " + (zone.empty() ? "the machine's, assumed" : zone));
    announce(m_db, "zones");
}

std::int64_t Annotations::writeBookmark(Change change, const Bookmark& b)
{
    const Site s = writableSite();
    // A channel's bookmark is kept on its recorder's clock, so that it stays with its picture.
    const std::int64_t recorderMs = b.atMs - (b.channel.empty() ? 0 : offset(b.channel));
    std::int64_t id = b.id;
    const char* done = "";
    switch (change) {
    case Change::Add:
        m_db.cached("INSERT INTO bookmarks(at_ms, channel, note, site) VALUES(?1, ?2, ?3, ?4)")
            ->bind(1, recorderMs)
            .bind(2, b.channel)
            .bind(3, b.note)
            .bind(4, s.id)
            .run();
        id = m_db.lastRowId();
        done = "added";
        break;
    case Change::Update:
        m_db.cached("UPDATE bookmarks SET at_ms = ?2, channel = ?3, note = ?4 WHERE id = ?1 AND site = ?5")
            ->bind(1, b.id)
            .bind(2, recorderMs)
            .bind(3, b.channel)
            .bind(4, b.note)
            .bind(5, s.id)
            .run();
        done = "changed";
        break;
    case Change::Remove:
        m_db.cached("DELETE FROM bookmarks WHERE id = ?1 AND site = ?2")->bind(1, b.id).bind(2, s.id).run();
        done = "removed";
        break;
    }
    if (m_db.changes() == 0)
        return 0;
    announce(m_db, "bookmarks");
    m_audit.append("bookmark", s.name + " " + std::to_string(id) + " " + done +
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
    const std::optional<Site> s = site();
    if (!s)
        return out;
    auto q = m_db.cached(
        "SELECT b.id, b.at_ms + COALESCE(c.offset_ms, 0), b.channel, b.note FROM bookmarks b"
        " LEFT JOIN channels c ON c.site = b.site AND c.name = b.channel WHERE b.site = ?1 ORDER BY 2, 1");
    q->bind(1, s->id);
    while (q->step())
        out.push_back({q->integer(0), q->integer(1), q->text(2), q->text(3)});
    return out;
}

} // namespace orvane::catalogue
