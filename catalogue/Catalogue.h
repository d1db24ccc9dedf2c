// The footage catalogue: what was recorded when, per channel, in an SQLite file or on a
// PostgreSQL server that a team shares. This class opens it, brings its schema up to date and
// holds the scope; each job has a home of its own on the one connection: indexing (Indexer.h),
// what the footage holds (Footage.h), reviewers' bookmarks, offsets and zones (Annotations.h),
// the audit log (Audit.h), the work queue (Queue.h) and the motion index (Motion.h).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "catalogue/Annotations.h"
#include "catalogue/Audit.h"
#include "catalogue/Database.h"
#include "catalogue/Footage.h"
#include "catalogue/Indexer.h"
#include "catalogue/Motion.h"
#include "catalogue/Queue.h"
#include "catalogue/Schema.h"
#include "catalogue/Scope.h"
#include "catalogue/Time.h"

namespace orvane::catalogue {

// $XDG_DATA_HOME/orvane/catalogue.sqlite, ~/.local/share when XDG_DATA_HOME is not set.
std::string defaultPath();

class Catalogue {
public:
    // Opens or creates the database (a file, its folder created, or a postgresql:// URI) and
    // brings its schema up to date.
    explicit Catalogue(const std::string& target);

    // Limits the footage's queries and motion searches to files under the folder; empty: the
    // whole catalogue.
    void setScope(const std::string& folder);
    // Limits them to the site's folder, its annotations (and the queries of one channel) to the
    // site itself.
    void setSite(const Site& site);
    // The folder set, made absolute; empty: the whole catalogue.
    const std::string& scope() const { return m_scope.folder; }
    // Of the database (a file, or a server's URI), for another connection to it (a worker thread's).
    const std::string& path() const { return m_target; }
    int schemaVersion() { return m_db.schemaVersion(); }
    // True when it may be read and not written (a file on a read-only disk, another user's).
    bool readOnly() const { return m_db.readOnly(); }

    Indexer& indexer() { return m_indexer; }
    FootageQueries& footage() { return m_footage; }
    Annotations& annotations() { return m_annotations; }
    AuditLog& audit() { return m_audit; }
    WorkQueue& queue() { return m_queue; }
    MotionIndex& motion() { return m_motion; }

    // What other connections changed, also on other machines: watch() once, then changes()
    // gives the names announced since (an empty name: anything may have changed), waiting at
    // most `wait` for the first.
    void watch();
    std::vector<std::string> changes(std::chrono::milliseconds wait);
    // After its server went away: a new connection once it is back, watching again as before.
    // Throws while it is still away.
    void reconnect() { m_db.reconnect(); }

private:
    std::string m_path;    // of the database file, never indexed itself; empty on a server
    std::string m_target;  // the file or the URI
    Database m_db;
    Scope m_scope;
    // Each job on the connection, after the jobs it stands on.
    AuditLog m_audit{m_db, m_target};
    Annotations m_annotations{m_db, m_audit, m_scope};
    FootageQueries m_footage{m_db, m_scope, m_annotations};
    Indexer m_indexer{m_db, m_footage, m_path, shownTarget(m_target)};
    WorkQueue m_queue{m_db, m_indexer};
    MotionIndex m_motion{m_db, m_scope, m_footage, m_annotations};
};

} // namespace orvane::catalogue
