// Reviewers' annotations: clock offsets and zones per channel of a site, and bookmarks, each
// change in the audit log.
#include "catalogue/Annotations.h"

#include <algorithm>
#include <stdexcept>

#include "catalogue/Changes.h"
#include "catalogue/Time.h"
#include "catalogue/Zone.h"

namespace orvane::catalogue {

// Finds the deepest site whose folder is the path itself or holds it. With sites /x and /x/dvr,
// the path /x/dvr/ch01/a.264 matches both, and the longer folder, /x/dvr, wins. /x/dvr2 is not
// taken as lying under /x/dvr, because '2' sorts after '0'. A site with an empty folder never
// matches.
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

namespace {

// The last part of a site's folder: "dvr" of "/x/dvr" and of "share:/dvr", "share" of "share:".
std::string nameOfFolder(const std::string& folder)
{
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // kept.
    std::string name = folder.substr(folder.find_last_of('/') + 1);
    if (!name.empty() && name.back() == ':')
        name.pop_back();
    // A folder such as "/" leaves nothing after its last slash and is then named by itself.
    return name.empty() ? folder : name;
}

bool nameTaken(Database& db, const std::string& name)
{
    auto q = db.cached("SELECT 1 FROM sites WHERE name = ?1");
    q->bind(1, name);
    const bool taken = q->step();
    q->reset();
    return taken;
}

} // namespace

// Gives the site that already holds the folder, or makes one. A folder inside a known site
// therefore gets no site of its own. The folder must not be empty, since siteHolding matches no
// empty one.
Site siteFor(Database& db, const std::string& folder)
{
    if (std::optional<Site> s = siteHolding(db, folder))
        return *s;
    // A name that says which one it is where two exports' folders have the same name.
    const std::string base = nameOfFolder(folder);
    std::string name = base;
    // Counting starts at 2 because the plain name is the first: /x/dvr becomes "dvr", a later
    // /y/dvr "dvr 2", the next "dvr 3".
    for (int n = 2; nameTaken(db, name); ++n)
        name = base + " " + std::to_string(n);
    db.cached("INSERT INTO sites(folder, name) VALUES(?1, ?2) ON CONFLICT(folder) DO NOTHING")->bind(1, folder).bind(2, name).run();
    // Read back rather than built from the values above: where the insert met an existing row for
    // this folder, that row's id and name are the ones that count.
    return *siteHolding(db, folder);
}

// Settles on the one site meant, or on none when that is ambiguous. The order matters: a site
// already chosen, then the only one with files in scope, then the one holding the scope's folder,
// and last the catalogue's only site.
std::optional<Site> Annotations::site()
{
    if (m_used)
        return m_used;
    const std::vector<Site> holding = sitesInScope();
    if (holding.size() > 1)
        return std::nullopt;
    if (holding.size() == 1)
        return holding.front();
    // Reached only when no site has a file in scope, for example for a subfolder with nothing
    // indexed in it.
    if (!m_scope.folder.empty())
        return siteHolding(m_db, m_scope.folder);
    const std::vector<Site> all = sites();
    if (all.size() != 1)
        return std::nullopt;
    return all.front();
}

std::int64_t Annotations::siteId()
{
    const std::optional<Site> s = site();
    return s ? s->id : 0;
}

std::vector<Site> Annotations::sites()
{
    std::vector<Site> out;
    auto q = m_db.cached("SELECT id, folder, name FROM sites ORDER BY name, folder");
    while (q->step())
        out.push_back({q->integer(0), q->text(1), q->text(2)});
    return out;
}

std::vector<Site> Annotations::sitesInScope()
{
    // A file's site is the deepest one that held it when it was kept, and a site is made only
    // where none holds its folder: so a site's files lie under its folder, and those in scope
    // belong to the site that holds the scope or to sites within it. Each is asked for one
    // file in the part of the scope under its folder, a look into the index of paths.
    std::vector<Site> out;
    std::vector<Site> candidates;
    {
        // The site holding the scope and those within it ('0' follows '/').
        auto q = m_db.cached("SELECT id, folder, name FROM sites WHERE folder <> '' AND (?1 = '' OR folder = ?1 OR"
                             " (?1 >= folder || '/' AND ?1 < folder || '0') OR (folder >= ?1 || '/' AND folder < ?1 || '0'))"
                             " ORDER BY name, folder");
        q->bind(1, m_scope.folder);
        while (q->step())
            candidates.push_back({q->integer(0), q->text(1), q->text(2)});
    }
    for (const Site& s : candidates) {
        // The overlap of two half-open ranges. For the scope [/x/dvr/ch02/, /x/dvr/ch020) and the
        // site range [/x/dvr/, /x/dvr0), the later start and the earlier end leave the scope's own
        // range.
        const std::string from = std::max(m_scope.from, s.folder + "/"), to = std::min(m_scope.to, s.folder + "0");
        if (from >= to)
            continue;
        // The path range alone is not enough: the files of a site at /x/dvr also lie under a site
        // at /x, so the site column must match too.
        auto q = m_db.cached("SELECT 1 FROM files WHERE path >= ?1 AND path < ?2 AND site = ?3 LIMIT 1");
        q->bind(1, from).bind(2, to).bind(3, s.id);
        if (q->step())
            out.push_back(s);
        q->reset();
    }
    return out;
}

std::vector<SiteListing> Annotations::listSites()
{
    std::vector<SiteListing> out;
    for (const Site& s : sites())
        out.push_back({s, 0, {}});
    // Files without a site form a group whose key is NULL, which the loop passes over. A site
    // without files has no group and keeps its count of 0.
    auto files = m_db.cached("SELECT site, COUNT(*) FROM files GROUP BY site");
    while (files->step())
        for (SiteListing& l : out)
            if (!files->isNull(0) && l.site.id == files->integer(0))
                l.files = files->integer(1);
    auto channels = m_db.cached("SELECT site, name FROM channels ORDER BY name");
    while (channels->step())
        for (SiteListing& l : out)
            if (l.site.id == channels->integer(0))
                l.channels.push_back(channels->text(1));
    return out;
}

void Annotations::renameSite(const std::string& from, const std::string& to)
{
    if (to.empty())
        throw std::runtime_error("a site's name may not be empty");
    // Declared outside the block because m_used and the audit entry need it after the commit.
    Site s;
    {
        Transaction t(m_db);
        m_db.serialize("sites");  // two renames to one name at once: the second sees the first
        auto q = m_db.cached("SELECT id, folder, name FROM sites WHERE name = ?1 ORDER BY folder LIMIT 1");
        q->bind(1, from);
        if (!q->step()) {
            q->reset();
            std::string names;
            for (const Site& other : sites())
                names += " " + other.name;
            throw std::runtime_error("no site named " + from + " in the catalogue; its sites:" + names);
        }
        s = {q->integer(0), q->text(1), q->text(2)};
        q->reset();
        // Must come before the nameTaken check, which would find this very site and report its own
        // name as taken. An unknown name still fails above, even when both names are equal.
        if (from == to)
            return;
        if (nameTaken(m_db, to))
            throw std::runtime_error("another site is named " + to + ": choose another name");
        m_db.cached("UPDATE sites SET name = ?2 WHERE id = ?1")->bind(1, s.id).bind(2, to).run();
        announce(m_db, "sites");
        t.commit();
    }
    // The remembered site is a copy, so without this site() would go on giving the old name.
    if (m_used && m_used->id == s.id)
        m_used->name = to;
    // Logged only after the commit; a failed or needless rename has left the method by now.
    m_audit.append("site", from + " renamed " + to + " (" + (s.folder.empty() ? std::string("no folder") : s.folder) + ")");
}

// Every write goes through here, so that an unclear scope ends in an error rather than in a change
// to a guessed site.
Site Annotations::writableSite()
{
    if (std::optional<Site> s = site())
        return *s;
    throw std::runtime_error(m_scope.folder.empty()
                                 ? "the catalogue holds several sites (or none): name the one meant"
                                 : "no site holds " + m_scope.folder + ": index it first");
}

std::int64_t Annotations::offset(const std::string& channel) { return offset(siteId(), channel); }

// A channel with no row has an offset of 0, the same as one set to 0.
std::int64_t Annotations::offset(std::int64_t site, const std::string& channel)
{
    auto q = m_db.cached("SELECT offset_ms FROM channels WHERE site = ?1 AND name = ?2");
    q->bind(1, site).bind(2, channel);
    return q->step() ? q->integer(0) : 0;
}

void Annotations::setOffset(const std::string& channel, std::int64_t offsetMs)
{
    const Site s = writableSite();
    // Read before the upsert overwrites it, for the audit entry's "before" value.
    const std::int64_t before = offset(channel);
    // On conflict only offset_ms is replaced, so a zone set earlier for the channel stays.
    m_db.cached("INSERT INTO channels(site, name, offset_ms) VALUES(?1, ?2, ?3)"
                " ON CONFLICT(site, name) DO UPDATE SET offset_ms = ?3")
        ->bind(1, s.id)
        .bind(2, channel)
        .bind(3, offsetMs)
        .run();
    // Setting the same offset again adds no audit entry, though the row is still written and the
    // change announced.
    if (before != offsetMs)
        m_audit.append("clock offset", s.name + " " + channel + ": " + std::to_string(before) + " ms to " +
                                           std::to_string(offsetMs) + " ms");
    announce(m_db, "channels");
}

// Empty when there is no single site, no row for the channel, or no zone in its row.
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
    // Checked before anything is written, so a mistyped name leaves the old zone in place. An
    // empty name is allowed and takes the zone away.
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

// Shared path of the three bookmark changes. Returns the bookmark's id, or 0 when no row was
// touched.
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
        // Taken straight after the insert, before another insert can change the last row id.
        id = m_db.lastRowId();
        done = "added";
        break;
    case Change::Update:
        // The site condition keeps an id from another site out of reach: no row matches and the
        // result is 0.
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
    // Comes before announcing and logging, so that an update or removal that matched nothing
    // leaves no trace.
    if (m_db.changes() == 0)
        return 0;
    announce(m_db, "bookmarks");
    // The entry shows the time as the caller gave it, not the stored recorder time. A removal logs
    // just the id, since removeBookmark fills in nothing else.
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
    // The left join keeps bookmarks whose channel is empty or has no row, with an offset of 0.
    // Sorting is by the corrected time, then by id, so equal times keep a steady order.
    auto q = m_db.cached(
        "SELECT b.id, b.at_ms + COALESCE(c.offset_ms, 0), b.channel, b.note FROM bookmarks b"
        " LEFT JOIN channels c ON c.site = b.site AND c.name = b.channel WHERE b.site = ?1 ORDER BY 2, 1");
    q->bind(1, s->id);
    while (q->step())
        out.push_back({q->integer(0), q->integer(1), q->text(2), q->text(3)});
    return out;
}

} // namespace orvane::catalogue
