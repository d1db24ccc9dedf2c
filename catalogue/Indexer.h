// Indexing: what the catalogue reads of each file (through the engine, no decoding) and keeps
// in its place, by a pool of workers while the calling thread alone writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/Database.h"
#include "catalogue/Footage.h"
#include "qnmedia.h"

namespace orvane::catalogue {

// The recorder's channel a file name gives ("ch01_...", "CH2", "_D3_", "channel04" give
// ch01, ch02, ch03, ch04), else the name of the folder that holds the file.
std::string channelOf(const std::string& path);

// The recorder's export a folder belongs to: the folder above a channel's own folder (`ch01/`
// holding `channel`'s files), else the folder itself.
std::string exportFolder(const std::filesystem::path& folder, const std::string& channel);

// A share by name and where it is mounted on this machine (--root NAME=PATH): paths are
// kept as "NAME:/rest", so that each machine finds the file under its own mount.
struct Root {
    std::string name;
    std::string path;
};
using Roots = std::vector<Root>;

// False when `text` is not NAME=PATH (NAME: letters, digits, '_', '-', '.').
bool parseRoot(const std::string& text, Root& out);
// The path as kept: "NAME:/rest" under the longest root that holds it, else itself.
std::string storedPath(const std::string& local, const Roots& roots);
// Where a kept path is on this machine; empty when its root is not mapped here, or when the
// rest would lead out of the root ("NAME:/../x").
std::string localPath(const std::string& stored, const Roots& roots);
// True for a path kept under a share's name ("NAME:" or "NAME:/rest").
bool onShare(const std::string& path);

// A kept file this machine cannot reach (its share not mapped or not mounted, or on a shared
// catalogue not where its share holds it): its row is left as it is, for the others.
struct Unreachable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct IndexReport {
    int found = 0;      // files under the folder
    int read = 0;       // files the indexer read (new or changed)
    int removed = 0;    // rows of files that are gone
    int damaged = 0;    // of those read, the ones that could not be indexed
    int passedOver = 0; // files under the folder that look like no recording, left out
};

struct FileStat {
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // nanoseconds
};
// False when `path` is not a regular file.
bool statFile(const std::string& path, FileStat& out);
// SHA-256 (hex) of the file's first bytes (as qn::FileIndex::headSha256), which tells a file
// changed in place since it was indexed; empty when it cannot be read.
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

class Indexer {
public:
    // `ownFile`: the catalogue's own file, never indexed itself (empty on a server); `shown`:
    // the catalogue as messages name it.
    Indexer(Database& db, FootageQueries& footage, std::string ownFile, std::string shown)
        : m_db(db), m_footage(footage), m_ownFile(std::move(ownFile)), m_shown(std::move(shown))
    {
    }

    // Indexes the folder recursively: new and changed files are read, unchanged ones (same
    // size and modification time) are not, files that are gone leave.
    IndexReport index(const std::string& folder, const IndexOptions& options = {});

    // The regular files under the folder that look like recordings, recursively, by absolute
    // path; hidden ones and the catalogue's own files left out, and files that are no
    // recording by their name or their first bytes (notes, lists, pictures), counted in
    // `passedOver` where given.
    std::vector<std::pair<std::string, FileStat>> filesIn(const std::string& folder, int* passedOver = nullptr) const;
    // The site of a folder indexed or queued, made unless one holds it: the folder (or the export
    // it is a channel's folder of, by `found`: its files, as filesIn gives them), kept as the
    // paths under it are (by `roots`), so that machines with other mounts agree on it.
    Site siteOf(const std::string& folder, const std::vector<std::pair<std::string, FileStat>>& found, const Roots& roots);
    // Keeps what was read of a file under `path`, its hashes with it, in place of what was kept
    // before.
    void store(const std::string& path, const FileStat& stat, const qn::FileIndex& index);
    // The whole file's SHA-256 as it was indexed; empty when it was indexed before whole files
    // were hashed.
    std::string wholeHash(const std::string& path);
    // Reads the files at `localPaths` (where this machine has them) again as they are now,
    // whatever their size and time say, keeping each under its kept path.
    void reindex(const std::vector<std::string>& localPaths);

    // Where this machine mounts the shares of kept "NAME:/rest" paths.
    void setRoots(Roots roots) { m_roots = std::move(roots); }
    // Where a kept path is on this machine; empty when it cannot be reached from here.
    std::string local(const std::string& stored) const { return localPath(stored, m_roots); }

    // Why the recording at `path` is not as it was indexed (its size, modification time or
    // first bytes), or empty when it is.
    std::string changedSinceIndexed(const std::string& path);
    // The index kept of `path` while the file is as it was indexed, else none: what the engine
    // can take on opening it (qn::offerIndex) instead of reading it again.
    std::optional<qn::FileIndex> stored(const std::string& path);
    // Reads again those of `paths` (kept paths) that changed since they were indexed; their
    // paths and why. Throws Unreachable, changing nothing, when one cannot be reached.
    std::vector<Damaged> refresh(const std::vector<std::string>& paths, const IndexOptions& options = {});

    // Puts a file without a clock of its own on the time line: its first picture at `startMs`
    // of its channel's recorder clock; kept for the file through every re-index. False when
    // the file is not in the catalogue, is damaged or has a clock.
    bool setStart(const std::string& path, std::int64_t startMs);

private:
    // The file's one segment from `startMs` of its clock, for a start given by hand.
    void placeWhole(std::int64_t id, const std::string& channel, std::int64_t startMs);
    // One look at a file against its row: `why` it changed (empty: it did not), its stat, and
    // the hash of its first bytes when that had to be read to tell.
    struct Look {
        std::string why;
        bool gone = false;
        FileStat stat;
        std::string head;
        bool unhashed = false;  // the row has no hash of the first bytes yet
        bool unreachable = false;  // not to be looked at from this machine: no root, or none mounted
    };
    Look look(const std::string& path);

    Database& m_db;
    FootageQueries& m_footage;
    std::string m_ownFile;
    std::string m_shown;
    Roots m_roots;
};

} // namespace orvane::catalogue
