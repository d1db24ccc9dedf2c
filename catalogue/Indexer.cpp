// Indexing: files read by the pool's workers, kept by the calling thread in batches; and the
// look at a file that tells whether it changed since it was kept.
#include "catalogue/Indexer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <utility>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/Changes.h"
#include "catalogue/Pool.h"
#include "qnsign.h"

namespace fs = std::filesystem;

namespace orvane::catalogue {
namespace {

constexpr std::size_t kBatch = 64;            // results written per transaction at most

// The word kept in the `clock` column; stored() turns it back into a kind. Null for a file without
// a clock, so store() leaves the column unset, and setStart() takes an unset clock as leave to
// place the file by hand.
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

// Rounds to the nearest millisecond, so 2.0396 s gives 2040. The SQL in placeWhole() and
// setStart() rounds the same product, to keep hand-placed files consistent between both ways of
// placing them.
std::int64_t millisecondsOf(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1000.0)); }

// A file read by a worker, on its way to the writing thread.
struct Result {
    std::string path;
    FileStat stat;
    qn::FileIndex index;
};

// An indexer given in the options stands in for the engine's own. Either may throw: index() turns
// that into a damaged file, while refresh() lets it through before its commit.
qn::FileIndex readWith(const IndexOptions& options, const std::string& path)
{
    return options.indexer ? options.indexer(path) : qn::indexFile(path.c_str());
}

} // namespace

// `out` is written only on success. Symbolic links are followed, and anything but a regular file
// counts as not there.
bool statFile(const std::string& path, FileStat& out)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.size = st.st_size;
    // Nanoseconds in one integer: 12 s and 5 ns make 12000000005. It is compared for equality with
    // the kept value, so no precision may be dropped here.
    out.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// Hashes at most the first qn::kHeadHashBytes bytes. An empty string means the file could not be
// opened or read.
std::string headHash(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::string bytes(static_cast<std::size_t>(qn::kHeadHashBytes), '\0');
    // A file shorter than the buffer is hashed over the bytes it has, without the zero padding.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    // The error flag belongs to the open stream, so it is read before fclose().
    const bool failed = std::ferror(f);
    std::fclose(f);
    return failed ? std::string() : qn::sign::sha256(bytes);
}

bool parseRoot(const std::string& text, Root& out)
{
    // The name can hold neither "=" nor ":". The first "=" therefore ends it, the path may contain
    // more of them, and in a stored "NAME:/rest" the first colon ends the name.
    static const std::regex root(R"(^([A-Za-z0-9_.-]+)=(.+)$)");
    std::smatch m;
    if (!std::regex_match(text, m, root))
        return false;
    out.name = m[1].str();
    out.path = m[2].str();
    // Trailing slashes go, as storedPath() expects a "/" right after the root's path:
    // "cam=/mnt/a//" gives /mnt/a. A lone "/" stays.
    while (out.path.size() > 1 && out.path.back() == '/')
        out.path.pop_back();
    return true;
}

// Turns a local path into "NAME:/rest" by the longest root that holds it, or returns it as it is
// when none does. With a=/mnt and b=/mnt/cam, /mnt/cam/x.mp4 becomes b:/x.mp4, and /mnt/cam itself
// b:/.
std::string storedPath(const std::string& local, const Roots& roots)
{
    const Root* best = nullptr;
    for (const Root& r : roots) {
        // The character after the root must be a slash or the end, or /mnt/cam would also claim
        // /mnt/camera. The root "/" ends in its own slash and is let through separately.
        const bool under = local.compare(0, r.path.size(), r.path) == 0 &&
                           (local.size() == r.path.size() || local[r.path.size()] == '/' || r.path == "/");
        if (under && (!best || r.path.size() > best->path.size()))
            best = &r;
    }
    if (!best)
        return local;
    const std::string rest = best->path == "/" ? local : local.substr(best->path.size());
    return best->name + ":" + (rest.empty() ? "/" : rest);
}

// The reverse of storedPath(). An absolute path is already local; an empty result means that no
// root given here leads to the file, which look() reports as unreachable if the path is in the
// catalogue.
std::string localPath(const std::string& stored, const Roots& roots)
{
    if (!stored.empty() && stored[0] == '/')
        return stored;
    const std::size_t colon = stored.find(':');
    if (colon == std::string::npos)
        return {};
    // No kept path leads out of its root: one with a ".." in it, put in the queue by anyone
    // who can write to it, is not followed.
    const fs::path rest(stored.substr(colon + 1));
    if (rest.is_relative() || std::find(rest.begin(), rest.end(), "..") != rest.end())
        return {};
    // With b=/mnt/cam, b:/x.mp4 gives /mnt/cam/x.mp4. A root of "/" adds nothing, since the rest
    // already starts with a slash.
    for (const Root& r : roots)
        if (stored.compare(0, colon, r.name) == 0 && r.name.size() == colon)
            return (r.path == "/" ? std::string() : r.path) + rest.string();
    return {};
}

// The folder that stands for a whole export: /rec/ch01 with channel ch01 gives /rec, while
// /rec/garage stays as it is. The folder's own name must yield the same channel, so files of ch02
// lying in /rec/ch01 do not move the site up.
std::string exportFolder(const fs::path& folder, const std::string& channel)
{
    // A recorder's channel by the folder's own name, as a file's name gives one.
    static const std::regex recorderChannel("ch[0-9]{2,3}");
    const bool channelFolder = std::regex_match(channel, recorderChannel) && channelOf(folder.string()) == channel;
    return (channelFolder && folder.has_relative_path() ? folder.parent_path() : folder).string();
}

// True for "NAME:" and "NAME:/rest". An absolute path never matches, as the part before the colon
// admits no slash.
bool onShare(const std::string& path)
{
    static const std::regex share(R"(^[A-Za-z0-9_.-]+:(/.*)?$)");
    return std::regex_match(path, share);
}

// The channel is read from the file's name first, then from the name of its folder, and is "-"
// when there is neither. Channel numbers are padded to two digits, so that ch3, CH03 and channel_3
// are one channel.
std::string channelOf(const std::string& path)
{
    // Two forms are taken: "ch" or "channel" not preceded by a letter, and a "d" with its number
    // set off by separators, so cam_D12.avi gives ch12. The "ch" in march3 does not count, nor
    // does a number of four digits without leading zeros, as in ch1234.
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

// Brings the catalogue in line with the folder: lists its files, removes rows whose files are no
// longer listed, then reads the new and changed ones. Unchanged files are not opened for indexing
// again.
IndexReport Indexer::index(const std::string& folder, const IndexOptions& options)
{
    IndexReport report;
    if (m_db.readOnly())
        throw DatabaseError("catalogue " + m_shown + ": it may not be written, so " + folder +
                            " cannot be indexed into it: make it writable, or name another catalogue with --db");
    const fs::path root = fs::weakly_canonical(fs::absolute(folder));
    const std::vector<std::pair<std::string, FileStat>> found = filesIn(folder, &report.passedOver);
    report.found = static_cast<int>(found.size());

    // Called for its effect on the catalogue: the folder's site is settled before store() asks
    // which site holds each file. No roots are passed, so the site is kept under its local path.
    siteOf(folder, found, {});

    // What the catalogue holds under the folder.
    const std::string from = root.string() + "/", to = root.string() + "0";
    std::unordered_map<std::string, FileStat> known;
    // "0" is the character right after "/", so the range holds what lies below the folder and no
    // neighbour: for /rec it takes /rec/ch01/a.mp4 but not /record/a.mp4.
    Statement rows = m_db.prepare("SELECT path, size, mtime_ns FROM files WHERE path >= ?1 AND path < ?2");
    rows.bind(1, from).bind(2, to);
    while (rows.step())
        known[rows.text(0)] = {rows.integer(1), rows.integer(2)};

    std::vector<Result> todo;
    for (const auto& [path, st] : found) {
        auto k = known.find(path);
        // Size and time alone decide here; the comparison of first bytes is left to look().
        const bool same = k != known.end() && k->second.size == st.size && k->second.mtime == st.mtime;
        // What was found on disk is struck off, changed or not, so that `known` ends up holding
        // just the rows whose files are gone.
        if (k != known.end())
            known.erase(k);
        if (!same)
            todo.push_back({path, st, {}});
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
    m_footage.forget();

    // Workers read; this thread writes, in batches.
    const int total = static_cast<int>(todo.size());
    runPool(
        todo, std::clamp(options.threads, 1, 16), options.cancel,
        [&](Result& r) {
            // A failure of one file becomes its `error` and is stored as damage, so the other
            // files are still read. Whatever was half filled in is dropped first.
            try {
                r.index = readWith(options, r.path);
            } catch (const std::exception& e) {
                r.index = {};
                r.index.error = e.what();
            }
        },
        [&](const std::vector<Result*>& batch) {
            {
                // One transaction for the batch: if store() throws for one file, the commit is not
                // reached.
                Transaction t(m_db);
                for (const Result* r : batch)
                    store(r->path, r->stat, r->index);
                announce(m_db, "files");
                t.commit();
            }
            // Counted after the commit, so progress tells of files already kept. `total` is the
            // number to be read, not the number found.
            for (Result* r : batch) {
                ++report.read;
                report.damaged += r->index.error.empty() ? 0 : 1;
                if (options.progress)
                    options.progress(report.read, total, r->path);
                *r = {};  // what was kept is let go as it goes
            }
        },
        kBatch);
    return report;
}

namespace {

constexpr std::size_t kSniffBytes = 64 * 1024;

// A file the engine may open although its name is none of a recording's: an MP4/MOV, Matroska
// or transport stream by its first bytes, else a raw or recorder's stream by an H.264/H.265
// start code near its start (after a recorder's header of its own).
bool looksLikeRecording(const std::string& path)
{
    // A known extension settles it without opening the file.
    if (qn::hasRecordingExtension(path))
        return true;
    std::ifstream in(path, std::ios::binary);
    std::string head(kSniffBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cut to what was read. A file that cannot be opened leaves nothing, fails the tests below and
    // is passed over.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    const auto at = [&](std::size_t pos, std::string_view bytes) { return head.compare(pos, bytes.size(), bytes) == 0; };
    // The size is checked first because compare() throws for a position beyond the end.
    if (head.size() >= 8 && (at(4, "ftyp") || at(4, "moov") || at(0, "\x1A\x45\xDF\xA3")))
        return true;
    // Transport stream packets are 188 bytes long and each starts with 0x47, so two in step are
    // asked for; a single one could be chance.
    if (head.size() > 188 && head[0] == 0x47 && head[188] == 0x47)
        return true;
    // The length is spelled out because the literal begins with zero bytes. The four-byte start
    // code 00 00 00 01 contains this one and is found too.
    return head.find(std::string_view("\0\0\1", 3)) != std::string::npos;
}

} // namespace

Site Indexer::siteOf(const std::string& folder, const std::vector<std::pair<std::string, FileStat>>& found,
                     const Roots& roots)
{
    // A site of its own unless one already holds it; a channel's folder (ch01/) is a part of
    // its recorder's export, the folder above.
    const fs::path root = fs::weakly_canonical(fs::absolute(folder));
    // A file lying directly in the folder tells whether this is a channel's folder. With
    // subfolders alone, the folder itself is the site.
    const auto direct = std::find_if(found.begin(), found.end(),
                                     [&](const auto& f) { return fs::path(f.first).parent_path() == root; });
    std::string kept = storedPath(direct == found.end() ? root.string() : exportFolder(root, channelOf(direct->first)), roots);
    if (onShare(kept) && kept.back() == '/')
        kept.pop_back();  // the share's own folder: "NAME:", whose paths are "NAME:/rest"
    return siteFor(m_db, kept);
}

// Walks the folder and its subfolders and returns the recordings with their size and time, in no
// sorted order. `passedOver` may be null; it counts regular files that do not look like
// recordings, not hidden ones or the catalogue's own.
std::vector<std::pair<std::string, FileStat>> Indexer::filesIn(const std::string& folder, int* passedOver) const
{
    const fs::path root = fs::weakly_canonical(fs::absolute(folder));
    if (!fs::is_directory(root))
        throw std::runtime_error("not a folder: " + folder);
    std::vector<std::pair<std::string, FileStat>> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Hidden files are left out, and hidden folders are not entered.
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        const std::string path = it->path().string();
        FileStat st;
        // Compared as a prefix, so files whose names extend the catalogue's, like its journal, are
        // left out as well.
        if ((!m_ownFile.empty() && path.compare(0, m_ownFile.size(), m_ownFile) == 0) || !statFile(path, st))
            continue;  // the catalogue itself, its journal, folders, devices
        if (!looksLikeRecording(path)) {
            if (passedOver)
                ++*passedOver;
            continue;
        }
        found.emplace_back(path, st);
    }
    return found;
}

// Replaces what the catalogue holds of one file: its row, keyframes, bytes per second and clock
// segments. Callers open the transaction around it, since the old row is deleted before the new
// one is complete.
void Indexer::store(const std::string& path, const FileStat& stat, const qn::FileIndex& index)
{
    const std::string channel = channelOf(path);
    m_footage.forget();
    // Writers of one name at once (two indexes, a worker) take turns: each sees the other's
    // row once it may write, rather than deadlocking or meeting it as a duplicate.
    m_db.serialize("files");
    // Read outside any folder indexed: the file's own folder is its site (or its export's).
    const std::optional<Site> held = siteHolding(m_db, path);
    const Site site = held ? *held : siteFor(m_db, exportFolder(fs::path(path).parent_path(), channel));
    // A file read again gets a new row rather than an update, so its id does not outlast this
    // call.
    m_db.cached("DELETE FROM files WHERE path = ?1")->bind(1, path).run();
    m_db.cached("INSERT INTO channels(site, name) VALUES(?1, ?2) ON CONFLICT DO NOTHING")->bind(1, site.id).bind(2, channel).run();
    auto insert = m_db.cached(
        "INSERT INTO files(path, size, mtime_ns, channel, container, codec, width, height, fps, seconds, clock,"
        " start_ms, end_ms, error, head_sha256, sha256, site)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    insert->bind(1, path).bind(2, stat.size).bind(3, stat.mtime).bind(4, channel).bind(17, site.id);
    // Hashes are bound before the error is looked at, so a damaged file keeps those it has.
    if (!index.headSha256.empty())
        insert->bind(15, index.headSha256);
    if (!index.sha256.empty())
        insert->bind(16, index.sha256);
    // A damaged file is a row with its reason and no times, keyframes or segments. Its size and
    // time are kept, so index() does not read it again until they change.
    if (!index.error.empty()) {
        insert->bind(14, index.error).run();
        return;
    }
    insert->bind(5, index.format).bind(6, index.codec).bind(7, index.width).bind(8, index.height).bind(9, index.fps);
    insert->bind(10, index.seconds);
    // A file without a clock of its own keeps the start it was given by hand.
    std::optional<std::int64_t> manual;
    // The start is looked up by path in a table of its own, which the delete above does not name.
    if (index.clock == qn::ClockKind::None) {
        auto q = m_db.cached("SELECT start_ms FROM manual_starts WHERE path = ?1");
        q->bind(1, path);
        if (q->step())
            manual = q->integer(0);
    }
    // A manual start of 1000000 and 12.5 s of media end at 1012500. With neither a manual start
    // nor a clock, the three columns stay unset and the file is off the time line.
    if (manual)
        insert->bind(11, std::string("manual")).bind(12, *manual).bind(13, *manual + millisecondsOf(index.seconds));
    else if (const char* clock = clockName(index.clock))
        insert->bind(11, std::string(clock)).bind(12, index.startMs).bind(13, index.endMs);
    insert->run();
    // Taken right after the insert: the rows below refer to the file by this id, and another
    // insert would replace the last one.
    const std::int64_t id = m_db.lastRowId();
    // A keyframe's media time is its key: of two at the same time, the later one is kept.
    std::map<double, const qn::IndexedKeyframe*> keys;
    for (const qn::IndexedKeyframe& k : index.keyframes)
        keys[k.seconds] = &k;
    BulkInsert key(m_db, "INSERT INTO keyframes(file_id, seconds, pos, ms)", 4);
    // Values go in the order of the columns named above. With a manual start, a keyframe's time is
    // that start plus its media time; otherwise it is the one the engine found.
    for (const auto& [seconds, k] : keys)
        key.add(id).add(seconds).add(k->pos).add(manual ? *manual + millisecondsOf(seconds) : k->ms);
    key.finish();
    BulkInsert second(m_db, "INSERT INTO seconds(file_id, second, bytes)", 3);
    for (std::size_t s = 0; s < index.bytesPerSecond.size(); ++s)
        second.add(id).add(static_cast<std::int64_t>(s)).add(index.bytesPerSecond[s]);
    second.finish();
    // A manual start covers the whole file as one run, so the engine's segments are not used.
    if (manual) {
        placeWhole(id, channel, *manual);
        return;
    }
    // A file's segments are few: one but where its clock was set while it recorded.
    auto segment = m_db.cached(
        "INSERT INTO segments(file_id, channel, from_s, to_s, first_picture, pictures, start_ms, end_ms)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    for (const qn::ClockSegment& g : index.segments)
        segment->bind(1, id).bind(2, channel).bind(3, g.fromSeconds).bind(4, g.toSeconds)
            .bind(5, static_cast<std::int64_t>(g.firstPicture)).bind(6, static_cast<std::int64_t>(g.pictures))
            .bind(7, g.startMs).bind(8, g.endMs).run();
}

// Gives the file a single segment from its first to its last media second, in place of those it
// had. Length and rate are read from the file's row, which must therefore exist: 10 s at 12.5 fps
// make 125 pictures, or 250 when no rate is kept and 25 is assumed.
void Indexer::placeWhole(std::int64_t id, const std::string& channel, std::int64_t startMs)
{
    m_db.cached("DELETE FROM segments WHERE file_id = ?1")->bind(1, id).run();
    m_db.cached("INSERT INTO segments(file_id, channel, from_s, to_s, first_picture, pictures, start_ms, end_ms)"
                " SELECT id, ?2, 0, seconds, 0, CAST(ROUND(seconds * COALESCE(fps, 25)) AS BIGINT), ?3,"
                " ?3 + CAST(ROUND(seconds * 1000) AS BIGINT) FROM files WHERE id = ?1")
        ->bind(1, id)
        .bind(2, channel)
        .bind(3, startMs)
        .run();
}

// Compares a file with its row, cheapest test first, and puts the first difference into `why`;
// empty means unchanged. `gone` and `unreachable` tell refresh() whether to drop the row or give
// up.
Indexer::Look Indexer::look(const std::string& path)
{
    Look l;
    const std::string here = local(path);
    l.gone = here.empty() || !statFile(here, l.stat);
    std::int64_t size = 0, mtime = 0;
    std::string kept;
    {
        auto q = m_db.cached("SELECT size, mtime_ns, head_sha256 FROM files WHERE path = ?1");
        q->bind(1, path);
        if (!q->step())
            return (l.why = "it is not in the catalogue", l);
        size = q->integer(0);
        mtime = q->integer(1);
        kept = q->text(2);
    }
    std::error_code ec;
    // The unreachable cases come before the plain "it is gone", since refresh() deletes the row of
    // a file that is gone, and an unmounted share would otherwise empty the catalogue of its
    // files.
    if (here.empty())
        l.unreachable = true, l.why = "it cannot be reached from this machine: give its share's --root NAME=PATH";
    else if (l.gone && !fs::is_directory(fs::path(here).parent_path(), ec))
        l.unreachable = true, l.why = "it cannot be reached from this machine: its folder is not there (is the share mounted?)";
    else if (l.gone && m_db.kind() == Database::Kind::Postgres)
        // What one reader does not see may be there for the others: a shared row is left.
        l.unreachable = true, l.why = "it cannot be reached from this machine: it is not at " + here;
    else if (l.gone)
        l.why = "it is gone";
    else if (l.stat.size != size)
        l.why = "its size was " + std::to_string(size) + " bytes and is " + std::to_string(l.stat.size);
    else if (l.stat.mtime != mtime)
        l.why = "it was modified since";
    else {
        // Only the first bytes tell a file changed in place with its size and time kept. One
        // indexed before they were hashed has its size and time alone to go by.
        l.head = headHash(here);
        // No difference is reported for such a file; refresh() keeps the hash just made, so later
        // looks have one to compare with.
        l.unhashed = kept.empty();
        if (!l.unhashed && l.head != kept)
            l.why = "its first bytes changed";
    }
    return l;
}

std::string Indexer::changedSinceIndexed(const std::string& path) { return look(path).why; }

// Rebuilds the engine's index of a file from the catalogue's tables, sparing a new read of the
// whole file. None when the file changed, is not held or is damaged. The hashes are not filled in.
std::optional<qn::FileIndex> Indexer::stored(const std::string& path)
{
    if (!look(path).why.empty())
        return std::nullopt;
    auto file = m_db.cached(
        "SELECT id, container, codec, width, height, fps, seconds, clock, start_ms, end_ms FROM files"
        " WHERE path = ?1 AND error IS NULL");
    file->bind(1, path);
    if (!file->step())
        return std::nullopt;
    const std::int64_t id = file->integer(0);
    qn::FileIndex index;
    index.format = file->text(1);
    index.codec = file->text(2);
    index.width = static_cast<int>(file->integer(3));
    index.height = static_cast<int>(file->integer(4));
    index.fps = file->real(5);
    index.seconds = file->real(6);
    // A start given by hand is the catalogue's, not the file's clock.
    const std::string clock = file->isNull(7) ? std::string() : file->text(7);
    // "manual" and an unset clock both come back as no clock, so start, end and segments stay
    // empty for them.
    index.clock = clock == "recorder" ? qn::ClockKind::Recorder : clock == "estimated" ? qn::ClockKind::Estimated
                                                                                      : qn::ClockKind::None;
    if (index.clock != qn::ClockKind::None) {
        index.startMs = file->integer(8);
        index.endMs = file->integer(9);
        auto runs = m_db.cached("SELECT first_picture, pictures, from_s, to_s, start_ms, end_ms FROM segments"
                                " WHERE file_id = ?1 ORDER BY from_s");
        runs->bind(1, id);
        while (runs->step())
            index.segments.push_back({runs->integer(0), runs->integer(1), runs->real(2), runs->real(3), runs->integer(4),
                                      runs->integer(5)});
    }
    auto keys = m_db.cached("SELECT pos, seconds, ms FROM keyframes WHERE file_id = ?1 ORDER BY seconds");
    keys->bind(1, id);
    // For a hand-placed file the `ms` column was worked out from the manual start, so it is not
    // passed off as the file's own time.
    while (keys->step())
        index.keyframes.push_back({keys->integer(0), keys->real(1), index.clock == qn::ClockKind::None ? 0 : keys->integer(2)});
    auto seconds = m_db.cached("SELECT second, bytes FROM seconds WHERE file_id = ?1 ORDER BY second");
    seconds->bind(1, id);
    while (seconds->step()) {
        const auto second = static_cast<std::size_t>(seconds->integer(0));
        // The rows' numbers are the positions, and a second without a row counts 0 bytes: rows 0
        // and 3 give four entries, with 1 and 2 at zero.
        index.bytesPerSecond.resize(std::max(index.bytesPerSecond.size(), second + 1), 0);
        index.bytesPerSecond[second] = seconds->integer(1);
    }
    return index;
}

// Looks at all the paths first and writes afterwards. Returns the files that differed, gone ones
// included, each with its reason.
std::vector<Damaged> Indexer::refresh(const std::vector<std::string>& paths, const IndexOptions& options)
{
    std::vector<Damaged> changed;
    std::vector<Look> changes;                            // of each changed file
    std::vector<std::pair<std::string, std::string>> hashed;  // unchanged files hashed for the first time
    std::unordered_set<std::string> seen;
    for (const std::string& path : paths) {
        // A path given twice is looked at and read once.
        if (!seen.insert(path).second)
            continue;
        Look l = look(path);
        if (l.why.empty()) {
            if (l.unhashed && !l.head.empty())
                hashed.emplace_back(path, std::move(l.head));
            continue;
        }
        // Thrown while still looking, so one file out of reach stops the call before it has
        // written anything.
        if (l.unreachable)
            throw Unreachable(path + " " + l.why);
        changed.push_back({path, l.why});
        // Kept in step with `changed`: the same position in both is the same file.
        changes.push_back(std::move(l));
    }
    // Files indexed before their first bytes were hashed are hashed now, as they are.
    if (!m_db.readOnly() && !hashed.empty()) {
        Transaction t(m_db);
        for (const auto& [path, head] : hashed)
            m_db.cached("UPDATE files SET head_sha256 = ?2 WHERE path = ?1")->bind(1, path).bind(2, head).run();
        t.commit();
    }
    if (changed.empty())
        return changed;
    // Reached only with changed files in hand; a read-only catalogue whose files are all unchanged
    // is fine to use.
    if (m_db.readOnly())
        throw DatabaseError("catalogue " + m_shown + ": " + changed.front().path + " changed since it was indexed (" +
                            changed.front().reason + "), and the catalogue may not be written to index it again: "
                            "make it writable, or name another catalogue with --db");
    Transaction t(m_db);
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const std::string& path = changed[i].path;
        const Look& l = changes[i];
        if (l.gone) {
            m_db.cached("DELETE FROM files WHERE path = ?1")->bind(1, path).run();
            continue;
        }
        const std::string here = local(path);
        // Read from the local path but stored under the catalogue's. The size and time are from
        // the look, before the read, so a file still being written differs again at the next look.
        store(path, l.stat, readWith(options, here));
    }
    t.commit();
    m_footage.forget();
    return changed;
}

// Reads the kept hash and computes nothing; empty when the path is not in the catalogue.
std::string Indexer::wholeHash(const std::string& path)
{
    auto q = m_db.cached("SELECT sha256 FROM files WHERE path = ?1");
    q->bind(1, path);
    return q->step() ? q->text(0) : std::string();
}

// Indexes the given files anew whether or not they changed. Paths are local and stored by the
// roots; one that is not a regular file is skipped, and its row stays.
void Indexer::reindex(const std::vector<std::string>& localPaths)
{
    Transaction t(m_db);
    for (const std::string& here : localPaths) {
        FileStat stat;
        if (statFile(here, stat))
            store(storedPath(here, m_roots), stat, qn::indexFile(here.c_str()));
    }
    announce(m_db, "files");
    t.commit();
    m_footage.forget();
}

// Places a file without a recorder's clock at a start given by hand. False when the file is not in
// the catalogue, is damaged or has a clock of its own; a start given earlier by hand may be
// replaced.
bool Indexer::setStart(const std::string& path, std::int64_t startMs)
{
    Transaction t(m_db);
    auto file = m_db.cached(
        "SELECT id, channel FROM files WHERE path = ?1 AND error IS NULL AND (clock IS NULL OR clock = 'manual')");
    file->bind(1, path);
    if (!file->step())
        return false;
    const std::int64_t id = file->integer(0);
    const std::string channel = file->text(1);
    // Keyed by path rather than by file id, because store() gives a file a new row when it is read
    // again and looks its start up here.
    m_db.cached("INSERT INTO manual_starts(path, start_ms) VALUES(?1, ?2)"
                " ON CONFLICT(path) DO UPDATE SET start_ms = excluded.start_ms")
        ->bind(1, path)
        .bind(2, startMs)
        .run();
    // As an index of the file would place it (see store()).
    m_db.cached("UPDATE files SET clock = 'manual', start_ms = ?2, end_ms = ?2 + CAST(ROUND(seconds * 1000) AS INTEGER)"
                " WHERE id = ?1")
        ->bind(1, id)
        .bind(2, startMs)
        .run();
    // Keyframes move with the start: with a start of 5000, one at 2.4 s of media time gets 7400.
    m_db.cached("UPDATE keyframes SET ms = ?2 + CAST(ROUND(seconds * 1000) AS INTEGER) WHERE file_id = ?1")
        ->bind(1, id)
        .bind(2, startMs)
        .run();
    placeWhole(id, channel, startMs);
    m_footage.forget();
    return true;
}

} // namespace orvane::catalogue
