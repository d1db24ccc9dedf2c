// The footage catalogue: what was recorded when, per channel, in an SQLite file or on a
// PostgreSQL server that a team shares. Files
// are indexed through the engine (no decoding) by a few worker threads; the calling thread
// alone writes. Every time given to or returned by a query is the reviewer's time: the
// recorder's clock plus its channel's offset.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Audit.h"
#include "catalogue/Database.h"
#include "qnmedia.h"

namespace orvane::catalogue {

constexpr int kSchemaVersion = 6;

// Sorts after every path: the end of the range of all paths (the last character of UTF-8,
// which a server takes, where a byte 0xff would not be).
inline constexpr char kAfterEveryPath[] = "\xf4\x8f\xbf\xbf";

// $XDG_DATA_HOME/orvane/catalogue.sqlite, ~/.local/share when XDG_DATA_HOME is not set.
std::string defaultPath();

// The recorder's channel a file name gives ("ch01_...", "CH2", "_D3_", "channel04" give
// ch01, ch02, ch03, ch04), else the name of the folder that holds the file.
std::string channelOf(const std::string& path);

struct Recording {
    std::string channel;
    std::string path;
    std::optional<std::int64_t> startMs;  // none: the file carries no clock
    std::optional<std::int64_t> endMs;
    double seconds = 0;                   // media duration
};

struct Damaged {
    std::string path;
    std::string reason;
};

// Where a channel's footage stands at a moment: the file, and the media seconds into it.
struct Hit {
    std::string path;
    double seconds = 0;
    std::int64_t startMs = 0;  // of the file
    std::int64_t endMs = 0;
};

struct Span {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

// A file that is not on the time line: no clock of its own (it can be given a start by hand),
// or not readable (`reason` says why).
struct Unplaced {
    std::string channel;
    std::string path;
    std::string reason;  // empty: readable, but without a recorder clock
    double seconds = 0;
};

// A note at a moment, for one channel or for all (`channel` empty). Kept apart from the files,
// so that it outlives every re-index.
struct Bookmark {
    std::int64_t id = 0;
    std::int64_t atMs = 0;
    std::string channel;
    std::string note;
};

// Where the footage in scope lies: its first start, last end, the newest file's start and
// the start of the last picture (of the file that ends last, at its rate).
struct Footage {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t newestMs = 0;
    std::int64_t lastPictureMs = 0;
};

struct IndexReport {
    int found = 0;      // files under the folder
    int read = 0;       // files the indexer read (new or changed)
    int removed = 0;    // rows of files that are gone
    int damaged = 0;    // of those read, the ones that could not be indexed
};

struct FileStat {
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // nanoseconds
};
// False when `path` is not a regular file.
bool statFile(const std::string& path, FileStat& out);
// SHA-256 (hex) of the file's first bytes, which tells a file changed in place since it was
// indexed; empty when it cannot be read.
std::string headHash(const std::string& path);

struct IndexOptions {
    int threads = 3;
    // Called on the calling thread after each file read: files done, files to read.
    std::function<void(int done, int total, const std::string& path)> progress;
    // Reads one file; the engine's indexFile unless replaced (benchmarks, tests).
    std::function<qn::FileIndex(const std::string& path)> indexer;
    // Set from any thread: no further file is read; what was read is kept.
    const std::atomic<bool>* cancel = nullptr;
};

class Catalogue {
public:
    // Opens or creates the database (a file, its folder created, or a postgresql:// URI) and
    // brings its schema up to date.
    explicit Catalogue(const std::string& target);

    // Indexes the folder recursively: new and changed files are read, unchanged ones (same
    // size and modification time) are not, files that are gone leave.
    IndexReport index(const std::string& folder, const IndexOptions& options = {});

    // The regular files under the folder, recursively, by absolute path; hidden ones and the
    // catalogue's own files left out.
    std::vector<std::pair<std::string, FileStat>> filesIn(const std::string& folder) const;
    // Keeps what was read of a file under `path` (`head`: headHash() of it), in place of what
    // was kept before.
    void store(const std::string& path, std::int64_t size, std::int64_t mtime, const std::string& head,
               const qn::FileIndex& index);

    // Limits the queries below to files under the folder; empty: the whole catalogue.
    void setScope(const std::string& folder);
    // The folder set, made absolute; empty: the whole catalogue.
    const std::string& scope() const { return m_scope; }
    // Of the database (a file, or a server's URI), for another connection to it (a worker thread's).
    const std::string& path() const { return m_target; }

    std::vector<std::string> channels();
    // Every file in scope by channel and start; files without a clock last in their
    // channel, by path. Damaged files are not among them.
    std::vector<Recording> recordings();
    std::vector<Damaged> damaged();
    // The recordings of a channel that overlap [fromMs, toMs), by start.
    std::vector<Recording> recordings(const std::string& channel, std::int64_t fromMs, std::int64_t toMs);

    std::optional<Hit> at(const std::string& channel, std::int64_t ms);
    // Media seconds into the recording at `path` where its channel's time is `ms`, from its
    // keyframe table; none when the catalogue does not hold it.
    std::optional<double> secondsAt(const std::string& path, std::int64_t ms);
    // The channel's time of the recording's last keyframe at or before `ms`; none before its first.
    std::optional<std::int64_t> keyframeAtOrBefore(const std::string& path, std::int64_t ms);
    std::optional<Recording> next(const std::string& channel, std::int64_t ms);
    std::optional<Recording> previous(const std::string& channel, std::int64_t ms);
    // Stretches of [fromMs, toMs) the channel recorded, by start; recordings that follow
    // each other within a second make one.
    std::vector<Span> spans(const std::string& channel, std::int64_t fromMs, std::int64_t toMs);
    // Stretches of [fromMs, toMs) where the channel recorded nothing: between its spans.
    std::vector<Span> gaps(const std::string& channel, std::int64_t fromMs, std::int64_t toMs);
    // Midnight (ms) of every day that holds footage of any channel in scope.
    std::vector<std::int64_t> days();
    // Video bytes of each second of a file's media time.
    std::vector<std::int64_t> activity(const std::string& path);

    // The files in scope that are not on the time line, by path.
    std::vector<Unplaced> unplaced();
    // Puts a file without a clock of its own on the time line: its first picture at `startMs`
    // of its channel's recorder clock; kept for the file through every re-index. False when
    // the file is not in the catalogue, is damaged or has a clock.
    bool setStart(const std::string& path, std::int64_t startMs);
    std::optional<Footage> footage();
    // As `at`, but the keyframe at or before the moment (a quick picture while scrubbing);
    // `keyMs` receives the keyframe's time.
    std::optional<Hit> keyframeAt(const std::string& channel, std::int64_t ms, std::int64_t& keyMs);

    // Bookmarks, in the reviewer's time. One for a channel stays with that channel's picture
    // when its clock offset changes later. Each change goes into the audit log.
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

    // Why the recording at `path` is not as it was indexed (its size, modification time or
    // first bytes), or empty when it is.
    std::string changedSinceIndexed(const std::string& path);
    // Reads again those of `paths` that changed since they were indexed; their paths and why.
    std::vector<Damaged> refresh(const std::vector<std::string>& paths, const IndexOptions& options = {});

    // Appends an entry to the audit log: `action` ("export", "case", "verify", "bookmark",
    // "clock offset", "zone"), what it was done to in words, and the SHA-256 of what it
    // touched ("NAME=HEX" lines), with the time, the user and the machine; the log's last
    // entry is signed with the installation's key. Throws when it cannot be written.
    void audit(const std::string& action, const std::string& what, const std::string& hashes = {});
    std::vector<AuditEntry> auditLog();
    // Checks the log's chain and its signed last entry; `report` says what breaks it. False
    // when an entry was changed, removed or inserted.
    bool verifyAudit(std::vector<std::string>& report);

    // What other connections changed, also on other machines: watch() once, then changes()
    // gives the names announce() was given since (an empty name: anything may have changed),
    // waiting at most `wait` for the first.
    void watch();
    std::vector<std::string> changes(std::chrono::milliseconds wait);
    // Tells the watchers that `what` (a table's name) changed, when the transaction commits.
    void announce(const std::string& what);

    Database& database() { return m_db; }

private:
    enum class Change { Add, Update, Remove };
    // The one place where bookmarks change, audited; the id of the bookmark written, 0 when
    // none was.
    std::int64_t writeBookmark(Change change, const Bookmark& bookmark);
    void migrate();
    // The file of the channel that holds the moment, `seconds` its length; its row id in `fileId`.
    std::optional<Hit> covering(const std::string& channel, std::int64_t ms, std::int64_t& fileId);
    std::int64_t longestMs();
    // Media seconds into the file (id, its duration) at recorder time `recorder`.
    double secondsInFile(std::int64_t id, double fileSeconds, std::int64_t recorder);
    // Runs `sql` (?1 channel, ?2..?4 the window, ?5..?6 the scope) over the channel's files
    // that overlap [fromMs, toMs); each row with the channel's offset.
    void eachInWindow(const char* sql, const std::string& channel, std::int64_t fromMs, std::int64_t toMs,
                      const std::function<void(const Statement&, std::int64_t offset)>& row);

    std::string m_path;  // of the database file, never indexed itself; empty on a server
    std::string m_target;  // the file or the URI
    Database m_db;
    std::optional<std::int64_t> m_longestMs;  // the longest file's span, for window queries
    std::string m_scope;
    std::string m_scopeFrom;  // paths in scope sort in [m_scopeFrom, m_scopeTo)
    std::string m_scopeTo;
};

// "YYYY-MM-DD HH:MM:SS.mmm".
std::string formatTime(std::int64_t ms);
// "YYYY-MM-DD HH:MM:SS[.mmm]"; false when it is not that.
bool parseTime(const std::string& text, std::int64_t& ms);

} // namespace orvane::catalogue
