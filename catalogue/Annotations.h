// What reviewers add to the catalogue beside its index, kept apart from the files so that it
// outlives every re-index: bookmarks, and each channel's clock offset and time zone. All belong
// to a site (one recorder's export: the folder indexed), the one the scope lies in, so that a
// `ch01` of one recorder is not another's. Each change goes into the audit log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Audit.h"
#include "catalogue/Database.h"
#include "catalogue/Scope.h"

namespace orvane::catalogue {

// A note at a moment, for one channel or for all (`channel` empty).
struct Bookmark {
    std::int64_t id = 0;
    std::int64_t atMs = 0;
    std::string channel;
    std::string note;
};

// One recorder's export in the catalogue.
struct Site {
    std::int64_t id = 0;
    std::string folder;  // as paths are kept: a local folder, or "NAME:/rest" on a share
    std::string name;    // the folder's own name until renamed; one site's alone
};

// A site with what it holds, as listed.
struct SiteListing {
    Site site;
    std::int64_t files = 0;
    std::vector<std::string> channels;  // by name
};

// The deepest site whose folder holds `path` (a folder or a file), if any.
std::optional<Site> siteHolding(Database& db, const std::string& path);
// Makes a site of `folder` (a kept path) unless one holds it, named after it (with a number
// when another site has that name); the site that holds it either way.
Site siteFor(Database& db, const std::string& folder);

class Annotations {
public:
    Annotations(Database& db, AuditLog& audit, const Scope& scope) : m_db(db), m_audit(audit), m_scope(scope) {}

    // The site in use: the one named (useSite), else the one whose files lie in scope, else
    // the one that holds the scope's folder (for the whole catalogue: its one site). None where
    // the scope holds several sites' files: a channel's name is then no one channel.
    std::optional<Site> site();
    // Its id, 0 when none: the queries of one channel keep to its files, so that none merges
    // two sites' channels of one name.
    std::int64_t siteId();
    // The site in use from now on, whatever the scope holds; none: from the scope again.
    void useSite(std::optional<Site> site) { m_used = std::move(site); }
    // By name.
    std::vector<Site> sites();
    // The sites with files in scope, by name.
    std::vector<Site> sitesInScope();
    // Every site, by name, with its files and channels.
    std::vector<SiteListing> listSites();
    // Gives the site named `from` the name `to`, audited; throws when there is no such site, or
    // `to` is empty or another site's name.
    void renameSite(const std::string& from, const std::string& to);

    // Bookmarks, in the reviewer's time. One for a channel stays with that channel's picture
    // when its clock offset changes later.
    std::int64_t addBookmark(const Bookmark& bookmark);
    bool updateBookmark(const Bookmark& bookmark);
    bool removeBookmark(std::int64_t id);
    // By time, then by id.
    std::vector<Bookmark> bookmarks();

    // The channel's clock offset: added to the recorder's times. 0 until set.
    void setOffset(const std::string& channel, std::int64_t offsetMs);
    std::int64_t offset(const std::string& channel);
    // Of the channel of the site with that id.
    std::int64_t offset(std::int64_t site, const std::string& channel);
    // The time zone of the channel's clock (an IANA name); empty until given, when the
    // machine's is assumed. setZone throws for a name that is no zone.
    void setZone(const std::string& channel, const std::string& zone);
    std::string zone(const std::string& channel);

private:
    enum class Change { Add, Update, Remove };
    // The one place where bookmarks change, audited; the id of the bookmark written, 0 when
    // none was.
    std::int64_t writeBookmark(Change change, const Bookmark& bookmark);
    // The site annotations are written to; throws when there is none.
    Site writableSite();

    Database& m_db;
    AuditLog& m_audit;
    const Scope& m_scope;
    std::optional<Site> m_used;  // named by the caller, over the scope's
};

} // namespace orvane::catalogue
