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
    std::string folder;
    std::string name;  // the folder's own name
};

// The deepest site whose folder holds `path` (a folder or a file), if any.
std::optional<Site> siteHolding(Database& db, const std::string& path);

class Annotations {
public:
    Annotations(Database& db, AuditLog& audit, const Scope& scope) : m_db(db), m_audit(audit), m_scope(scope) {}

    // The site the scope lies in (the deepest one that holds it); with the whole catalogue in
    // scope, its one site. None: no site holds the scope, or the catalogue has several.
    std::optional<Site> site();
    // By name.
    std::vector<Site> sites();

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
};

} // namespace orvane::catalogue
