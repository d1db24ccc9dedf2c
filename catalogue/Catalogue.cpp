// Schema, indexing and queries of the footage catalogue.
#include "catalogue/Catalogue.h"
#include "catalogue/Zone.h"
#include "qnsign.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <unordered_map>

namespace fs = std::filesystem;

namespace orvane::catalogue {
namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kGapMs = 1000;   // recorders' clocks tick in seconds: shorter holes are none
constexpr std::size_t kBatch = 64;      // results written per transaction at most
constexpr int kCandidates = 8;          // files that start before a moment, looked at for one that covers it
constexpr std::size_t kHeadBytes = 64 << 10;  // the first bytes whose hash tells a file changed in place
constexpr int kStartAttempts = 25;  // about 6 s of a catalogue opened by others at once

// Each step brings the schema from version i to i + 1.
const char* const kMigrations[] = {
    // 1: files and their keyframes.
    "CREATE TABLE files(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL, channel TEXT NOT NULL, container TEXT, codec TEXT, width INTEGER,"
    " height INTEGER, fps REAL, seconds REAL, clock TEXT, start_ms INTEGER, end_ms INTEGER, error TEXT);"
    "CREATE INDEX files_by_time ON files(channel, start_ms);"
    "CREATE TABLE keyframes(file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,"
    " seconds REAL NOT NULL, pos INTEGER NOT NULL, ms INTEGER NOT NULL, PRIMARY KEY(file_id, seconds)) WITHOUT ROWID;",
    // 2: channels with a clock offset, and the video bytes of each second; files indexed
    // before have no activity yet, so the next index reads them again. The time index
    // covers what the time line asks, so that a day of a channel reads no table row.
    "DROP INDEX files_by_time; CREATE INDEX files_by_time ON files(channel, start_ms, end_ms, path);"
    "CREATE TABLE channels(name TEXT PRIMARY KEY, offset_ms INTEGER NOT NULL DEFAULT 0);"
    "INSERT INTO channels(name) SELECT DISTINCT channel FROM files;"
    "CREATE TABLE seconds(file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,"
    " second INTEGER NOT NULL, bytes INTEGER NOT NULL, PRIMARY KEY(file_id, second)) WITHOUT ROWID;"
    "UPDATE files SET mtime_ns = -1;",
    // 3: the motion grid of each file (its samples packed, see Motion.cpp), or why it has
    // none; and the stretches a region was searched for in the pictures, with what they held.
    "CREATE TABLE motion(file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,"
    " width INTEGER NOT NULL, height INTEGER NOT NULL, samples BLOB NOT NULL, error TEXT);"
    "CREATE TABLE motion_checks(file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,"
    " x INTEGER NOT NULL, y INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,"
    " min_share REAL NOT NULL, from_s REAL NOT NULL, to_s REAL NOT NULL, hits TEXT NOT NULL);"
    "CREATE INDEX motion_checks_by_region ON motion_checks(file_id, x, y, width, height);",
    // 4: the hash of each file's first bytes, to tell a file changed in place since it was
    // indexed; each channel's time zone (none: the machine's, assumed); the audit log, each
    // entry carrying the hash of the one before, and its last entry.
    "ALTER TABLE files ADD COLUMN head_sha256 TEXT;"
    "ALTER TABLE channels ADD COLUMN zone TEXT;"
    "CREATE TABLE audit(id INTEGER PRIMARY KEY, at_utc TEXT NOT NULL, user_name TEXT NOT NULL, host TEXT NOT NULL,"
    " action TEXT NOT NULL, what TEXT NOT NULL, hashes TEXT NOT NULL, prev TEXT NOT NULL, hash TEXT NOT NULL);"
    "CREATE TABLE audit_head(id INTEGER PRIMARY KEY CHECK (id = 1), entries INTEGER NOT NULL, hash TEXT NOT NULL,"
    " signature TEXT NOT NULL);",
    // 5: bookmarks, and the starts given by hand to files without a clock; neither refers to
    // a file's row, so that both outlive a re-index.
    "CREATE TABLE bookmarks(id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, channel TEXT NOT NULL DEFAULT '',"
    " note TEXT NOT NULL);"
    "CREATE INDEX bookmarks_by_time ON bookmarks(at_ms);"
    "CREATE TABLE manual_starts(path TEXT PRIMARY KEY, start_ms INTEGER NOT NULL);",
    // 6: files recorded as work for workers on any machine, by the path they were given.
    "CREATE TABLE work(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL, motion INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT 'pending',"
    " worker TEXT, lease_until_ms INTEGER, attempts INTEGER NOT NULL DEFAULT 0, done INTEGER NOT NULL DEFAULT 0,"
    " error TEXT);"
    "CREATE INDEX work_by_state ON work(state, id);",
};
static_assert(std::size(kMigrations) == kSchemaVersion);

const char* clockName(qn::ClockKind kind)
{
    switch (kind) {
    case qn::ClockKind::Recorder:
        return "recorder";
    case qn::ClockKind::Estimated:
        return "estimated";
    case qn::ClockKind::None:
        break;
    }
    return nullptr;
}

std::int64_t millisecondsOf(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1000.0)); }

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// A file read by a worker, on its way to the writing thread.
struct Result {
    std::string path;
    FileStat stat;
    qn::FileIndex index;
    std::string head;  // SHA-256 of its first bytes
};

constexpr const char* kChangesTopic = "orvane_catalogue";

// The database file, its folder made; a URI as it is.
std::string databaseFile(const std::string& target)
{
    if (isUri(target))
        return {};
    const fs::path file = fs::weakly_canonical(fs::absolute(target));
    fs::create_directories(file.parent_path());
    return file.string();
}

} // namespace

bool statFile(const std::string& path, FileStat& out)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.size = st.st_size;
    out.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// SHA-256 (hex) of the file's first kHeadBytes; empty when it cannot be read.
std::string headHash(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::string bytes(kHeadBytes, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    const bool failed = std::ferror(f);
    std::fclose(f);
    return failed ? std::string() : qn::sign::sha256(bytes);
}

std::string defaultPath()
{
    return (fs::path(qn::userDataFolder()) / "catalogue.sqlite").string();
}

std::string channelOf(const std::string& path)
{
    static const std::regex channel(R"((?:^|[^a-z])ch(?:annel)?[ _-]?0*([0-9]{1,3})(?![0-9])|(?:^|[_. -])d0*([0-9]{1,3})(?=[_. -]|$))",
                                    std::regex::icase);
    const fs::path p(path);
    const std::string name = p.filename().string();
    std::smatch m;
    if (std::regex_search(name, m, channel)) {
        const int number = std::stoi(m[1].matched ? m[1].str() : m[2].str());
        char text[16];
        std::snprintf(text, sizeof text, "ch%02d", number);
        return text;
    }
    const std::string folder = p.parent_path().filename().string();
    return folder.empty() ? "-" : folder;
}

std::string formatTime(std::int64_t ms)
{
    using namespace std::chrono;
    const sys_time<milliseconds> t{milliseconds{ms}};
    const sys_days day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{t - day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld.%03lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()), static_cast<long long>(time.subseconds().count()));
    return text;
}

bool parseTime(const std::string& text, std::int64_t& ms)
{
    using namespace std::chrono;
    int y, mo, d, h, mi, s, used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 || used == 0)
        return false;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    std::int64_t fraction = 0;
    std::size_t at = static_cast<std::size_t>(used);
    if (at < text.size() && text[at] == '.') {
        int digits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3; ++at, ++digits)
            fraction = fraction * 10 + (text[at] - '0');
        if (digits == 0)
            return false;
        for (; digits < 3; ++digits)
            fraction *= 10;
    }
    if (at != text.size())
        return false;
    ms = duration_cast<milliseconds>(sys_days{date}.time_since_epoch() + hours{h} + minutes{mi} + seconds{s}).count() +
         fraction;
    return true;
}

Catalogue::Catalogue(const std::string& target)
    : m_path(databaseFile(target)), m_target(m_path.empty() ? target : m_path), m_db(m_target)
{
    // SQLite answers "busy" without waiting where waiting could deadlock: while another
    // program opening the same new catalogue recovers its journal. Such a start is tried
    // again, a little later.
    for (int attempt = 1;; ++attempt) {
        try {
            migrate();
            break;
        } catch (const DatabaseError& e) {
            if ((e.code & 0xff) != SQLITE_BUSY || attempt == kStartAttempts)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
        }
    }
    setScope({});
}

void Catalogue::migrate() { m_db.migrate(kMigrations); }

void Catalogue::watch() { m_db.listen(kChangesTopic); }

std::vector<std::string> Catalogue::changes(std::chrono::milliseconds wait)
{
    std::vector<std::string> out;
    for (auto& [topic, payload] : m_db.notices(wait))
        if (topic == kChangesTopic)
            out.push_back(std::move(payload));
    return out;
}

void Catalogue::announce(const std::string& what) { m_db.notify(kChangesTopic, what); }

void Catalogue::setScope(const std::string& folder)
{
    if (folder.empty()) {
        m_scope.clear();
        m_scopeFrom.clear();
        m_scopeTo = kAfterEveryPath;
        return;
    }
    const std::string root = fs::weakly_canonical(fs::absolute(folder)).string();
    m_scope = root;
    m_scopeFrom = root + "/";
    m_scopeTo = root + "0";  // '0' follows '/'
}

IndexReport Catalogue::index(const std::string& folder, const IndexOptions& options)
{
    IndexReport report;
    if (m_db.readOnly())
        throw DatabaseError("catalogue " + shownTarget(m_target) + ": it may not be written, so " + folder +
                          " cannot be indexed into it: make it writable, or name another catalogue with --db");
    const fs::path root = fs::weakly_canonical(fs::absolute(folder));
    const std::vector<std::pair<std::string, FileStat>> found = filesIn(folder);
    report.found = static_cast<int>(found.size());

    // What the catalogue holds under the folder.
    const std::string from = root.string() + "/", to = root.string() + "0";
    std::unordered_map<std::string, FileStat> known;
    Statement rows = m_db.prepare("SELECT path, size, mtime_ns FROM files WHERE path >= ?1 AND path < ?2");
    rows.bind(1, from).bind(2, to);
    while (rows.step())
        known[rows.text(0)] = {rows.integer(1), rows.integer(2)};

    std::vector<Result> todo;
    for (const auto& [path, st] : found) {
        auto k = known.find(path);
        const bool same = k != known.end() && k->second.size == st.size && k->second.mtime == st.mtime;
        if (k != known.end())
            known.erase(k);
        if (!same)
            todo.push_back({path, st, {}, {}});
    }
    if (!known.empty()) {
        Transaction t(m_db);
        Statement remove = m_db.prepare("DELETE FROM files WHERE path = ?1");
        for (const auto& gone : known) {
            remove.bind(1, gone.first).run();
            ++report.removed;
        }
        t.commit();
    }
    m_longestMs.reset();

    // Workers read; this thread writes, in batches.
    const auto readOne = options.indexer ? options.indexer : [](const std::string& p) { return qn::indexFile(p.c_str()); };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Result> done;
    std::atomic<std::size_t> next{0};
    int running = 0;  // workers still reading, guarded by mutex
    auto cancelled = [&] { return options.cancel && options.cancel->load(); };
    auto work = [&] {
        for (std::size_t i; !cancelled() && (i = next.fetch_add(1)) < todo.size();) {
            Result r = std::move(todo[i]);
            try {
                r.index = readOne(r.path);
                r.head = headHash(r.path);
            } catch (const std::exception& e) {
                r.index = {};
                r.index.error = e.what();
            }
            std::lock_guard lock(mutex);
            done.push_back(std::move(r));
            ready.notify_one();
        }
        std::lock_guard lock(mutex);
        --running;
        ready.notify_one();
    };
    const int threads = std::clamp(options.threads, 1, 16);
    std::vector<std::jthread> workers;
    for (int i = 0; i < threads && static_cast<std::size_t>(i) < todo.size(); ++i) {
        {
            std::lock_guard lock(mutex);
            ++running;
        }
        workers.emplace_back(work);
    }
    const int total = static_cast<int>(todo.size());
    for (;;) {
        std::deque<Result> batch;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return !done.empty() || running == 0; });
            if (done.empty())
                break;
            const std::size_t n = std::min(done.size(), kBatch);
            std::move(done.begin(), done.begin() + static_cast<std::ptrdiff_t>(n), std::back_inserter(batch));
            done.erase(done.begin(), done.begin() + static_cast<std::ptrdiff_t>(n));
        }
        {
            Transaction t(m_db);
            for (const Result& r : batch)
                store(r.path, r.stat.size, r.stat.mtime, r.head, r.index);
            announce("files");
            t.commit();
        }
        for (const Result& r : batch) {
            ++report.read;
            report.damaged += r.index.error.empty() ? 0 : 1;
            if (options.progress)
                options.progress(report.read, total, r.path);
        }
    }
    return report;
}

std::vector<std::pair<std::string, FileStat>> Catalogue::filesIn(const std::string& folder) const
{
    const fs::path root = fs::weakly_canonical(fs::absolute(folder));
    if (!fs::is_directory(root))
        throw std::runtime_error("not a folder: " + folder);
    std::vector<std::pair<std::string, FileStat>> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        const std::string path = it->path().string();
        FileStat st;
        if ((!m_path.empty() && path.compare(0, m_path.size(), m_path) == 0) || !statFile(path, st))
            continue;  // the catalogue itself, its journal, folders, devices
        found.emplace_back(path, st);
    }
    return found;
}

void Catalogue::store(const std::string& path, std::int64_t size, std::int64_t mtime, const std::string& head,
                      const qn::FileIndex& index)
{
    const std::string channel = channelOf(path);
    m_longestMs.reset();
    m_db.cached("DELETE FROM files WHERE path = ?1")->bind(1, path).run();
    m_db.cached("INSERT OR IGNORE INTO channels(name) VALUES(?1)")->bind(1, channel).run();
    auto insert = m_db.cached(
        "INSERT INTO files(path, size, mtime_ns, channel, container, codec, width, height, fps, seconds, clock,"
        " start_ms, end_ms, error, head_sha256) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    insert->bind(1, path).bind(2, size).bind(3, mtime).bind(4, channel);
    if (!head.empty())
        insert->bind(15, head);
    if (!index.error.empty()) {
        insert->bind(14, index.error).run();
        return;
    }
    insert->bind(5, index.format).bind(6, index.codec).bind(7, index.width).bind(8, index.height).bind(9, index.fps);
    insert->bind(10, index.seconds);
    // A file without a clock of its own keeps the start it was given by hand.
    std::optional<std::int64_t> manual;
    if (index.clock == qn::ClockKind::None) {
        auto q = m_db.cached("SELECT start_ms FROM manual_starts WHERE path = ?1");
        q->bind(1, path);
        if (q->step())
            manual = q->integer(0);
    }
    if (manual)
        insert->bind(11, std::string("manual")).bind(12, *manual).bind(13, *manual + millisecondsOf(index.seconds));
    else if (const char* clock = clockName(index.clock))
        insert->bind(11, std::string(clock)).bind(12, index.startMs).bind(13, index.endMs);
    insert->run();
    const std::int64_t id = m_db.lastRowId();
    // A keyframe's media time is its key: of two at the same time, the later one is kept.
    std::map<double, const qn::IndexedKeyframe*> keys;
    for (const qn::IndexedKeyframe& k : index.keyframes)
        keys[k.seconds] = &k;
    BulkInsert key(m_db, "INSERT INTO keyframes(file_id, seconds, pos, ms)", 4);
    for (const auto& [seconds, k] : keys)
        key.add(id).add(seconds).add(k->pos).add(manual ? *manual + millisecondsOf(seconds) : k->ms);
    key.finish();
    BulkInsert second(m_db, "INSERT INTO seconds(file_id, second, bytes)", 3);
    for (std::size_t s = 0; s < index.bytesPerSecond.size(); ++s)
        second.add(id).add(static_cast<std::int64_t>(s)).add(index.bytesPerSecond[s]);
    second.finish();
}

std::int64_t Catalogue::offset(const std::string& channel)
{
    auto q = m_db.cached("SELECT offset_ms FROM channels WHERE name = ?1");
    q->bind(1, channel);
    return q->step() ? q->integer(0) : 0;
}

void Catalogue::setOffset(const std::string& channel, std::int64_t offsetMs)
{
    const std::int64_t before = offset(channel);
    m_db.cached("INSERT INTO channels(name, offset_ms) VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET offset_ms = ?2")
        ->bind(1, channel)
        .bind(2, offsetMs)
        .run();
    if (before != offsetMs)
        audit("clock offset", channel + ": " + std::to_string(before) + " ms to " + std::to_string(offsetMs) + " ms");
    announce("channels");
}

std::string Catalogue::zone(const std::string& channel)
{
    auto q = m_db.cached("SELECT zone FROM channels WHERE name = ?1");
    q->bind(1, channel);
    return q->step() ? q->text(0) : std::string();
}

void Catalogue::setZone(const std::string& channel, const std::string& zone)
{
    if (!zone.empty() && !knownZone(zone))
        throw std::runtime_error("not a time zone: " + zone + " (an IANA name such as Europe/Berlin or Etc/UTC)");
    auto q = m_db.cached(
        "INSERT INTO channels(name, zone) VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET zone = ?2");
    q->bind(1, channel);
    if (!zone.empty())
        q->bind(2, zone);
    q->run();
    audit("zone", channel + ": " + (zone.empty() ? "the machine's, assumed" : zone));
}

std::string Catalogue::changedSinceIndexed(const std::string& path)
{
    std::int64_t size = 0, mtime = 0;
    std::string head;
    {
        auto q = m_db.cached("SELECT size, mtime_ns, head_sha256 FROM files WHERE path = ?1");
        q->bind(1, path);
        if (!q->step())
            return "it is not in the catalogue";
        size = q->integer(0);
        mtime = q->integer(1);
        head = q->text(2);
    }
    FileStat st;
    if (!statFile(path, st))
        return "it is gone";
    if (st.size != size)
        return "its size was " + std::to_string(size) + " bytes and is " + std::to_string(st.size);
    if (st.mtime != mtime)
        return "it was modified since";
    // Indexed before first bytes were hashed: its size and time are all there is to go by.
    if (!head.empty() && headHash(path) != head)
        return "its first bytes changed";
    return {};
}

std::vector<Damaged> Catalogue::refresh(const std::vector<std::string>& paths, const IndexOptions& options)
{
    // Files indexed before their first bytes were hashed are hashed now, as they are.
    if (!m_db.readOnly()) {
        Transaction t(m_db);
        for (const std::string& path : paths) {
            auto q = m_db.cached("SELECT 1 FROM files WHERE path = ?1 AND head_sha256 IS NULL");
            q->bind(1, path);
            const bool missing = q->step();
            q->reset();
            if (missing && changedSinceIndexed(path).empty())
                m_db.cached("UPDATE files SET head_sha256 = ?2 WHERE path = ?1")->bind(1, path).bind(2, headHash(path)).run();
        }
        t.commit();
    }
    std::vector<Damaged> changed;
    for (const std::string& path : paths) {
        std::string why = changedSinceIndexed(path);
        if (why.empty() || std::any_of(changed.begin(), changed.end(), [&](const Damaged& d) { return d.path == path; }))
            continue;
        changed.push_back({path, std::move(why)});
    }
    if (changed.empty())
        return changed;
    if (m_db.readOnly())
        throw DatabaseError("catalogue " + shownTarget(m_target) + ": " + changed.front().path + " changed since it was indexed (" +
                          changed.front().reason + "), and the catalogue may not be written to index it again: "
                          "make it writable, or name another catalogue with --db");
    Transaction t(m_db);
    for (const Damaged& c : changed) {
        FileStat st;
        if (!statFile(c.path, st)) {
            m_db.cached("DELETE FROM files WHERE path = ?1")->bind(1, c.path).run();
            continue;
        }
        const qn::FileIndex index = options.indexer ? options.indexer(c.path) : qn::indexFile(c.path.c_str());
        store(c.path, st.size, st.mtime, headHash(c.path), index);
    }
    t.commit();
    m_longestMs.reset();
    return changed;
}

std::int64_t Catalogue::longestMs()
{
    if (!m_longestMs) {
        auto q = m_db.cached("SELECT MAX(end_ms - start_ms) FROM files");
        m_longestMs = q->step() ? q->integer(0) : 0;
    }
    return *m_longestMs;
}

std::vector<std::string> Catalogue::channels()
{
    std::vector<std::string> out;
    // One look into the (channel, start) index per channel, not a walk over every file.
    auto q = m_db.cached(
        "SELECT name FROM channels c WHERE EXISTS (SELECT 1 FROM files f WHERE f.channel = c.name"
        " AND f.error IS NULL AND f.path >= ?1 AND f.path < ?2) ORDER BY name");
    q->bind(1, m_scopeFrom).bind(2, m_scopeTo);
    while (q->step())
        out.push_back(q->text(0));
    return out;
}

namespace {

// Columns 0..4 of the queries below: channel, path, start, end, seconds; the offset applied.
Recording recordingOf(const Statement& q, std::int64_t offset)
{
    Recording r{q.text(0), q.text(1), q.optInteger(2), q.optInteger(3), q.real(4)};
    if (r.startMs)
        *r.startMs += offset;
    if (r.endMs)
        *r.endMs += offset;
    return r;
}

} // namespace

std::vector<Recording> Catalogue::recordings()
{
    std::vector<Recording> out;
    auto q = m_db.cached(
        "SELECT f.channel, f.path, f.start_ms, f.end_ms, f.seconds, c.offset_ms FROM files f"
        " JOIN channels c ON c.name = f.channel WHERE f.error IS NULL AND f.path >= ?1 AND f.path < ?2"
        " ORDER BY f.channel, f.start_ms IS NULL, f.start_ms, f.path");
    q->bind(1, m_scopeFrom).bind(2, m_scopeTo);
    while (q->step())
        out.push_back(recordingOf(*q, q->integer(5)));
    return out;
}

std::vector<Damaged> Catalogue::damaged()
{
    std::vector<Damaged> out;
    auto q = m_db.cached(
        "SELECT path, error FROM files WHERE error IS NOT NULL AND path >= ?1 AND path < ?2 ORDER BY path");
    q->bind(1, m_scopeFrom).bind(2, m_scopeTo);
    while (q->step())
        out.push_back({q->text(0), q->text(1)});
    return out;
}

void Catalogue::eachInWindow(const char* sql, const std::string& channel, std::int64_t fromMs, std::int64_t toMs,
                             const std::function<void(const Statement&, std::int64_t offset)>& row)
{
    const std::int64_t off = offset(channel);
    auto q = m_db.cached(sql);
    // The index on (channel, start) bounds the search: nothing that starts longer than the
    // longest file before the window reaches into it.
    q->bind(1, channel).bind(2, toMs - off).bind(3, fromMs - off - longestMs()).bind(4, fromMs - off);
    q->bind(5, m_scopeFrom).bind(6, m_scopeTo);
    while (q->step())
        row(*q, off);
}

std::vector<Recording> Catalogue::recordings(const std::string& channel, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<Recording> out;
    eachInWindow("SELECT channel, path, start_ms, end_ms, seconds FROM files WHERE channel = ?1 AND start_ms < ?2"
                 " AND start_ms >= ?3 AND end_ms > ?4 AND path >= ?5 AND path < ?6 ORDER BY start_ms",
                 channel, fromMs, toMs, [&](const Statement& q, std::int64_t off) { out.push_back(recordingOf(q, off)); });
    return out;
}

std::optional<Hit> Catalogue::covering(const std::string& channel, std::int64_t ms, std::int64_t& fileId)
{
    const std::int64_t recorder = ms - offset(channel);
    auto files = m_db.cached(
        "SELECT id, path, start_ms, end_ms, seconds FROM files WHERE channel = ?1 AND start_ms <= ?2"
        " AND path >= ?3 AND path < ?4 ORDER BY start_ms DESC LIMIT ?5");
    files->bind(1, channel).bind(2, recorder).bind(3, m_scopeFrom).bind(4, m_scopeTo).bind(5, kCandidates);
    while (files->step()) {
        if (files->integer(3) <= recorder)
            continue;
        fileId = files->integer(0);
        // The file's length in `seconds` until a keyframe says where the moment is.
        return Hit{files->text(1), files->real(4), files->integer(2) + ms - recorder, files->integer(3) + ms - recorder};
    }
    return std::nullopt;
}

std::optional<Hit> Catalogue::at(const std::string& channel, std::int64_t ms)
{
    std::int64_t id = 0;
    std::optional<Hit> hit = covering(channel, ms, id);
    if (hit)
        hit->seconds = secondsInFile(id, hit->seconds, ms - offset(channel));
    return hit;
}

double Catalogue::secondsInFile(std::int64_t id, double fileSeconds, std::int64_t recorder)
{
    // The last keyframe (in media order) whose time is not after the moment, then the media
    // time since it, up to the next keyframe.
    auto key = m_db.cached(
        "SELECT seconds, ms FROM keyframes WHERE file_id = ?1 AND ms <= ?2 ORDER BY seconds DESC LIMIT 1");
    key->bind(1, id).bind(2, recorder);
    if (key->step()) {
        const double from = key->real(0);
        auto after = m_db.cached(
            "SELECT seconds FROM keyframes WHERE file_id = ?1 AND seconds > ?2 ORDER BY seconds LIMIT 1");
        after->bind(1, id).bind(2, from);
        const double limit = after->step() ? after->real(0) : fileSeconds;
        return std::min(from + static_cast<double>(recorder - key->integer(1)) / 1000.0, limit);
    }
    // Before the first keyframe's time: back from it.
    auto first = m_db.cached("SELECT seconds, ms FROM keyframes WHERE file_id = ?1 ORDER BY seconds LIMIT 1");
    first->bind(1, id);
    if (first->step())
        return std::max(0.0, first->real(0) - static_cast<double>(first->integer(1) - recorder) / 1000.0);
    return 0;
}

std::optional<double> Catalogue::secondsAt(const std::string& path, std::int64_t ms)
{
    auto q = m_db.cached("SELECT id, seconds, channel FROM files WHERE path = ?1 AND error IS NULL");
    q->bind(1, path);
    if (!q->step())
        return std::nullopt;
    const std::int64_t id = q->integer(0);
    const double fileSeconds = q->real(1);
    const std::string channel = q->text(2);
    return secondsInFile(id, fileSeconds, ms - offset(channel));
}

std::optional<std::int64_t> Catalogue::keyframeAtOrBefore(const std::string& path, std::int64_t ms)
{
    std::int64_t off = 0;
    {
        auto q = m_db.cached("SELECT channel FROM files WHERE path = ?1");
        q->bind(1, path);
        if (!q->step())
            return std::nullopt;
        off = offset(q->text(0));
    }
    auto q = m_db.cached("SELECT k.ms FROM keyframes k JOIN files f ON f.id = k.file_id WHERE f.path = ?1 AND k.ms <= ?2"
                         " ORDER BY k.ms DESC LIMIT 1");
    q->bind(1, path).bind(2, ms - off);
    return q->step() ? std::optional(q->integer(0) + off) : std::nullopt;
}

std::optional<Recording> Catalogue::next(const std::string& channel, std::int64_t ms)
{
    const std::int64_t off = offset(channel);
    auto q = m_db.cached(
        "SELECT channel, path, start_ms, end_ms, seconds FROM files WHERE channel = ?1 AND start_ms > ?2"
        " AND path >= ?3 AND path < ?4 ORDER BY start_ms LIMIT 1");
    q->bind(1, channel).bind(2, ms - off).bind(3, m_scopeFrom).bind(4, m_scopeTo);
    if (q->step())
        return recordingOf(*q, off);
    return std::nullopt;
}

std::optional<Recording> Catalogue::previous(const std::string& channel, std::int64_t ms)
{
    const std::int64_t off = offset(channel);
    auto q = m_db.cached(
        "SELECT channel, path, start_ms, end_ms, seconds FROM files WHERE channel = ?1 AND start_ms < ?2"
        " AND path >= ?3 AND path < ?4 ORDER BY start_ms DESC LIMIT ?5");
    q->bind(1, channel).bind(2, ms - off).bind(3, m_scopeFrom).bind(4, m_scopeTo).bind(5, kCandidates);
    while (q->step())
        if (q->integer(3) <= ms - off)
            return recordingOf(*q, off);
    return std::nullopt;
}

std::vector<Span> Catalogue::spans(const std::string& channel, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<Span> out;
    eachInWindow("SELECT start_ms, end_ms FROM files WHERE channel = ?1 AND start_ms < ?2 AND start_ms >= ?3"
                 " AND end_ms > ?4 AND path >= ?5 AND path < ?6 ORDER BY start_ms",
                 channel, fromMs, toMs, [&](const Statement& q, std::int64_t off) {
                     const Span s{q.integer(0) + off, q.integer(1) + off};
                     if (!out.empty() && s.fromMs - out.back().toMs < kGapMs)
                         out.back().toMs = std::max(out.back().toMs, s.toMs);
                     else
                         out.push_back(s);
                 });
    return out;
}

std::vector<Span> Catalogue::gaps(const std::string& channel, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<Span> out;
    std::int64_t covered = fromMs;  // footage runs without a hole up to here
    for (const Span& s : spans(channel, fromMs, toMs)) {
        if (s.fromMs - covered >= kGapMs)
            out.push_back({covered, s.fromMs});
        covered = std::max(covered, s.toMs);
    }
    if (toMs - covered >= kGapMs)
        out.push_back({covered, toMs});
    return out;
}

std::vector<std::int64_t> Catalogue::days()
{
    std::vector<std::int64_t> out;
    auto q = m_db.cached(
        "SELECT f.start_ms + c.offset_ms, f.end_ms + c.offset_ms FROM files f JOIN channels c ON c.name = f.channel"
        " WHERE f.start_ms IS NOT NULL AND f.path >= ?1 AND f.path < ?2");
    q->bind(1, m_scopeFrom).bind(2, m_scopeTo);
    while (q->step()) {
        const std::int64_t last = floorDiv(std::max(q->integer(0), q->integer(1) - 1), kDayMs);
        for (std::int64_t d = floorDiv(q->integer(0), kDayMs); d <= last; ++d)
            out.push_back(d * kDayMs);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::int64_t> Catalogue::activity(const std::string& path)
{
    std::vector<std::int64_t> out;
    auto q = m_db.cached(
        "SELECT s.second, s.bytes FROM seconds s JOIN files f ON f.id = s.file_id WHERE f.path = ?1 ORDER BY s.second");
    q->bind(1, path);
    while (q->step()) {
        const auto s = static_cast<std::size_t>(q->integer(0));
        out.resize(std::max(out.size(), s + 1), 0);
        out[s] = q->integer(1);
    }
    return out;
}

} // namespace orvane::catalogue
