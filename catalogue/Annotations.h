// What reviewers add to the catalogue beside its index, kept apart from the files so that it
// outlives every re-index: bookmarks, and each channel's clock offset and time zone. Each change
// goes into the audit log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Audit.h"
#include "catalogue/Database.h"

namespace orvane::catalogue {

// A note at a moment, for one channel or for all (`channel` empty).
struct Bookmark {
    std::int64_t id = 0;
    std::int64_t atMs = 0;
    std::string channel;
    std::string note;
};

class Annotations {
public:
    Annotations(Database& db, AuditLog& audit) : m_db(db), m_audit(audit) {}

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

    Database& m_db;
    AuditLog& m_audit;
};

} // namespace orvane::catalogue
