// The motion index: grids made by the engine's tiered analysis, packed one row per file, and
// region questions answered from them; the stretches a grid cannot tell are searched in the
// pictures by the engine's motion search, and kept.
#include "catalogue/Motion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "catalogue/Changes.h"
#include "catalogue/Pool.h"
#include "qnmotion_grid.h"

namespace orvane::catalogue {
namespace {

constexpr std::size_t kSampleHead = 11;        // t, ref, flags, number of cells that changed
constexpr std::uint32_t kNoReference = 0xffffffffu;
constexpr std::size_t kMaskBytes = qn::kGridCells / 8;
constexpr double kCheckMargin = 1.0;           // seconds searched around what the grid cannot tell
constexpr std::int64_t kFar = std::int64_t{1} << 52;  // before or after every recording, in ms

void put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

// Each sample: its time and its reference's in media ms (little endian, 32 bits: 49 days of one
// file), a flag byte (1: between keyframes), the number of cells that changed (16 bits), each
// as its cell's number and its changed pixels, then between keyframes the cells that look as
// at the next one (a bit each, from cell 0 on). Still cells take no room: a quiet file's grid
// is little more than its keyframes' times.
std::vector<std::uint8_t> pack(const qn::MotionGrid& grid)
{
    std::vector<std::uint8_t> out;
    for (const qn::GridSample& s : grid.samples) {
        put(out, static_cast<std::uint32_t>(std::llround(s.t * 1000)), 4);
        put(out, s.ref < 0 ? kNoReference : static_cast<std::uint32_t>(std::llround(s.ref * 1000)), 4);
        out.push_back(s.between ? 1 : 0);
        put(out, static_cast<std::uint32_t>(std::count_if(s.cells.begin(), s.cells.end(), [](auto c) { return c > 0; })), 2);
        for (std::size_t i = 0; i < s.cells.size(); ++i)
            if (s.cells[i] > 0) {
                out.push_back(static_cast<std::uint8_t>(i));
                out.push_back(s.cells[i]);
            }
        if (s.between)
            for (std::size_t i = 0; i < s.asNext.size(); i += 8) {
                std::uint8_t bits = 0;
                for (std::size_t b = 0; b < 8; ++b)
                    bits |= static_cast<std::uint8_t>(s.asNext[i + b] << b);
                out.push_back(bits);
            }
    }
    return out;
}

// A row cut short gives the samples before the cut.
void unpack(const std::vector<std::uint8_t>& in, qn::MotionGrid& grid)
{
    grid.samples.clear();
    for (std::size_t at = 0; at + kSampleHead <= in.size();) {
        const std::uint8_t* p = in.data() + at;
        const std::size_t changed = get(p + 9, 2);
        const bool between = p[8] & 1;
        const std::size_t size = kSampleHead + 2 * changed + (between ? kMaskBytes : 0);
        if (at + size > in.size())
            break;
        qn::GridSample& s = grid.samples.emplace_back();
        s.t = get(p, 4) / 1000.0;
        const std::uint32_t ref = get(p + 4, 4);
        s.ref = ref == kNoReference ? -1 : ref / 1000.0;
        for (std::size_t i = 0; i < changed; ++i)
            s.cells[p[kSampleHead + 2 * i]] = p[kSampleHead + 2 * i + 1];
        s.between = between;
        if (between)
            for (std::size_t i = 0; i < s.asNext.size(); ++i)
                s.asNext[i] = (p[kSampleHead + 2 * changed + i / 8] >> (i % 8)) & 1;
        at += size;
    }
}

struct Job {
    std::int64_t id = 0;
    std::string path;
    double lastKey = 0;  // media seconds of the file's last keyframe
    qn::MotionGrid grid;
    std::string error;
    bool cancelled = false;
};

// A file cut short by `cancel` is left for the next run, so that every grid kept is whole.
void analyse(Job& job, const std::atomic<bool>* cancel, int decoderThreads)
{
    try {
        qn::GridOptions options;
        options.cancel = cancel;
        options.decoderThreads = decoderThreads;
        const bool analysed = qn::analyseMotion(job.path.c_str(), job.grid, options);
        job.cancelled = cancel && cancel->load();
        if (!analysed)
            job.error = job.grid.samples.empty() ? "no picture decodes" : "the pictures end early";
        else if (!job.grid.samples.empty() && job.grid.samples.back().t < job.lastKey - 0.5) {
            char text[96];
            std::snprintf(text, sizeof text, "the pictures end at %.1f s of %.1f s", job.grid.samples.back().t, job.lastKey);
            job.error = text;
        }
    } catch (const std::exception& e) {
        job.error = e.what();
    }
}

void storeGrid(Database& db, const Job& job)
{
    auto insert = db.cached("INSERT INTO motion(file_id, width, height, samples, error) VALUES(?1, ?2, ?3, ?4, ?5)");
    insert->bind(1, job.id).bind(2, job.grid.width).bind(3, job.grid.height).bind(4, pack(job.grid));
    if (!job.error.empty())
        insert->bind(5, job.error);
    insert->run();
}

// A stretch of one file where the grid cannot tell for the region, searched in its pictures
// (or found kept from an earlier question), with the hits the grid was sure of in that file.
struct Check {
    std::int64_t fileId = 0;
    std::string path;
    double from = 0, to = 0;          // media seconds
    double share = 0;                 // the smallest changed share of the region that counts
    std::vector<qn::MotionHit> grid;
    std::vector<qn::MotionHit> found;
    bool kept = false;
};

void searchPictures(const MotionQuestion& question, Check& c, int decoderThreads)
{
    if (c.kept)
        return;
    qn::MotionQuery q;
    q.decoderThreads = decoderThreads;
    q.x = question.x;
    q.y = question.y;
    q.width = question.width;
    q.height = question.height;
    q.minShare = c.share;
    q.from = c.from;
    q.to = c.to;
    q.onHit = [&c](const qn::MotionHit& h) { c.found.push_back({h.from, h.to, h.peak, {}, 0, 0}); };
    qn::searchMotion(c.path.c_str(), q);
}

std::string hitsText(const std::vector<qn::MotionHit>& hits)
{
    std::ostringstream out;
    out.precision(6);
    out << std::fixed;
    for (const qn::MotionHit& h : hits)
        out << h.from << ' ' << h.to << ' ' << h.peak << '\n';
    return out.str();
}

std::vector<qn::MotionHit> hitsOf(const std::string& text)
{
    std::vector<qn::MotionHit> out;
    std::istringstream in(text);
    for (qn::MotionHit h; in >> h.from >> h.to >> h.peak;)
        out.push_back(h);
    return out;
}

// A run of a file's recorder clock: its media seconds [from, to) and its times.
struct Segment {
    double from = 0, to = 0;
    std::int64_t startMs = 0, endMs = 0;
};

std::vector<Segment> segmentsOf(Database& db, std::int64_t fileId)
{
    std::vector<Segment> out;
    auto q = db.cached("SELECT from_s, to_s, start_ms, end_ms FROM segments WHERE file_id = ?1 ORDER BY from_s");
    q->bind(1, fileId);
    while (q->step())
        out.push_back({q->real(0), q->real(1), q->integer(2), q->integer(3)});
    return out;
}

// The recorder's ms of a media second in one run of the file's clock, from that run's keyframe
// at or before it; its end is the run's.
std::int64_t recorderMs(Database& db, std::int64_t fileId, const Segment& g, double seconds)
{
    if (seconds >= g.to)
        return g.endMs;
    auto key = db.cached("SELECT seconds, ms FROM keyframes WHERE file_id = ?1 AND seconds <= ?2 AND seconds >= ?3"
                         " ORDER BY seconds DESC LIMIT 1");
    key->bind(1, fileId).bind(2, seconds).bind(3, g.from);
    if (key->step())
        return key->integer(1) + std::llround((seconds - key->real(0)) * 1000);
    return g.startMs + std::llround((seconds - g.from) * 1000);
}

} // namespace

MotionIndexReport MotionIndex::index(const std::string& folder, const MotionIndexOptions& options)
{
    Database& db = m_db;
    const Scope under(folder);
    const std::string &from = under.from, &to = under.to;
    std::vector<Job> jobs;
    Statement todo = db.prepare(
        "SELECT f.id, f.path, (SELECT MAX(k.seconds) FROM keyframes k WHERE k.file_id = f.id), f.channel FROM files f"
        " JOIN channels c ON c.site = f.site AND c.name = f.channel"
        " WHERE f.error IS NULL AND f.start_ms IS NOT NULL AND f.path >= ?1 AND f.path < ?2"
        " AND EXISTS (SELECT 1 FROM segments s WHERE s.file_id = f.id AND s.start_ms + c.offset_ms < ?3"
        " AND s.end_ms + c.offset_ms > ?4)"
        " AND NOT EXISTS (SELECT 1 FROM motion m WHERE m.file_id = f.id) ORDER BY f.path");
    todo.bind(1, from).bind(2, to).bind(3, options.toMs.value_or(kFar)).bind(4, options.fromMs.value_or(-kFar));
    while (todo.step())
        if (options.channels.empty() ||
            std::find(options.channels.begin(), options.channels.end(), todo.text(3)) != options.channels.end())
            jobs.push_back({todo.integer(0), todo.text(1), todo.real(2), {}, {}});

    MotionIndexReport report;
    const int total = static_cast<int>(jobs.size());
    // A worker per core the process may use keeps them all busy: each file's decoders then
    // take one thread, which spares the memory and the hand-offs of frame threads.
    const int cores = usableCores();
    const int workers = std::clamp(options.threads > 0 ? options.threads : cores, 1, std::max(1, total));
    const int decoderThreads = std::max(1, cores / workers);
    runPool(jobs, workers, options.cancel, [&](Job& job) { analyse(job, options.cancel, decoderThreads); },
            [&](const std::vector<Job*>& done) {
                for (Job* job : done) {
                    if (job->cancelled)
                        continue;
                    {
                        Transaction t(db);
                        storeGrid(db, *job);
                        announce(db, "motion");
                    }
                    ++report.analysed;
                    report.damaged += job->error.empty() ? 0 : 1;
                    job->grid = {};
                    if (options.progress)
                        options.progress(report.analysed, total, job->path);
                }
            },
            1, options.limit);
    return report;
}

std::optional<FileMotion> analyseMotionOf(const std::string& localPath, const qn::FileIndex& index, int decoderThreads)
{
    if (!index.error.empty() || index.clock == qn::ClockKind::None)
        return std::nullopt;
    Job job{0, localPath, 0, {}, {}};
    for (const qn::IndexedKeyframe& k : index.keyframes)
        job.lastKey = std::max(job.lastKey, k.seconds);
    analyse(job, nullptr, decoderThreads);
    return FileMotion{std::move(job.grid), job.error};
}

void MotionIndex::keep(const std::string& path, const FileMotion& motion)
{
    Database& db = m_db;
    auto file = db.cached("SELECT id FROM files WHERE path = ?1");
    file->bind(1, path);
    if (!file->step())
        throw DatabaseError("no file kept as " + path);
    const Job job{file->integer(0), path, 0, motion.grid, motion.error};
    file->reset();
    db.cached("DELETE FROM motion WHERE file_id = ?1")->bind(1, job.id).run();
    storeGrid(db, job);
}

std::vector<Damaged> MotionIndex::damaged(const std::string& folder)
{
    const Scope under(folder);
    std::vector<Damaged> out;
    Statement q = m_db.prepare(
        "SELECT f.path, m.error FROM motion m JOIN files f ON f.id = m.file_id WHERE m.error IS NOT NULL"
        " AND f.path >= ?1 AND f.path < ?2 ORDER BY f.path");
    q.bind(1, under.from).bind(2, under.to);
    while (q.step())
        out.push_back({q.text(0), q.text(1)});
    return out;
}

std::vector<std::int64_t> MotionIndex::activity(const std::string& path)
{
    auto row = m_db.cached(
        "SELECT m.width, m.height, m.samples FROM motion m JOIN files f ON f.id = m.file_id WHERE f.path = ?1");
    row->bind(1, path);
    std::vector<std::int64_t> out;
    if (!row->step())
        return out;
    qn::MotionGrid grid;
    unpack(row->blob(2), grid);
    for (const qn::GridSample& s : grid.samples) {
        const auto second = static_cast<std::size_t>(std::max(0.0, s.t));
        std::int64_t changed = 0;
        for (std::uint8_t c : s.cells)
            changed += c >= qn::kGridNoisePixels ? c : 0;
        out.resize(std::max(out.size(), second + 1), 0);
        out[second] = std::max(out[second], changed);
    }
    return out;
}

MotionAnswer MotionIndex::find(const MotionQuestion& question)
{
    Database& db = m_db;
    const std::int64_t fromMs = question.fromMs.value_or(-kFar), toMs = question.toMs.value_or(kFar);
    const std::string &scopeFrom = m_scope.from, &scopeTo = m_scope.to;
    // Read now: another connection may have indexed since.
    m_footage.forget();
    const std::int64_t longest = m_footage.longestMs();
    MotionAnswer answer;
    qn::MotionGrid grid;
    // A channel at a time, its files read one after another: what is kept grows with the answer
    // and with the stretches to search, not with the archive.
    const std::int64_t site = m_annotations.siteId();
    for (const std::string& channel : question.channels.empty() ? m_footage.channels() : question.channels) {
        const std::int64_t offset = m_annotations.offset(channel);
        std::vector<qn::MotionHit> hits;  // in the catalogue's time, as seconds
        std::vector<Check> checks;
        // A hit over a jump of the file's clock is one in each run, each at that run's times.
        auto keepHits = [&](std::int64_t fileId, std::vector<qn::MotionHit> found) {
            const std::vector<Segment> segments = segmentsOf(db, fileId);
            for (const qn::MotionHit& h : qn::mergeHits(std::move(found)))
                for (const Segment& g : segments) {
                    const double from = std::max(h.from, g.from), to = std::min(h.to, g.to);
                    if (from < to || (h.from == h.to && h.from >= g.from && h.from < g.to))
                        hits.push_back({(recorderMs(db, fileId, g, from) + offset) / 1000.0,
                                        (recorderMs(db, fileId, g, to) + offset) / 1000.0, h.peak, {}, 0, 0});
                }
        };
        bool inside = false, outside = false;
        // The files with a run of their clock in the range: one whose clock jumps over it is not.
        auto files = db.cached(
            "SELECT f.id, f.path, m.width, m.height, m.samples, m.file_id IS NULL FROM files f"
            " LEFT JOIN motion m ON m.file_id = f.id WHERE f.id IN (SELECT s.file_id FROM segments s WHERE s.channel = ?1"
            " AND s.start_ms < ?2 AND s.start_ms >= ?3 AND s.end_ms > ?4) AND f.error IS NULL AND f.path >= ?5"
            " AND f.path < ?6 AND f.site = ?7 ORDER BY f.start_ms");
        files->bind(1, channel).bind(2, toMs - offset).bind(3, fromMs - offset - longest).bind(4, fromMs - offset);
        files->bind(5, scopeFrom).bind(6, scopeTo).bind(7, site);
        while (files->step()) {
            if (files->integer(5)) {
                ++answer.withoutGrid;
                continue;
            }
            ++answer.withGrid;
            grid.width = static_cast<int>(files->integer(2));
            grid.height = static_cast<int>(files->integer(3));
            unpack(files->blob(4), grid);
            const double share = question.minShare > 0 ? question.minShare
                                                       : qn::defaultMotionShare(question.x, question.y, question.width,
                                                                                question.height, grid.width, grid.height);
            qn::GridAnswer said;
            if (!qn::answerFromGrid(grid, question.x, question.y, question.width, question.height, share, said)) {
                outside = outside || grid.width > 0;
                continue;
            }
            if (!inside) {
                const std::int64_t across = std::clamp(question.x + question.width, 0, grid.width) - std::clamp(question.x, 0, grid.width);
                const std::int64_t down = std::clamp(question.y + question.height, 0, grid.height) - std::clamp(question.y, 0, grid.height);
                answer.sizes.push_back({channel, share, std::llround(share * static_cast<double>(across * down))});
            }
            inside = true;
            const std::int64_t id = files->integer(0);
            if (said.unsure.empty()) {
                keepHits(id, std::move(said.hits));
                continue;
            }
            Check c{id, files->text(1), std::max(0.0, said.unsure.front().first - kCheckMargin),
                    said.unsure.back().second + kCheckMargin, share, std::move(said.hits), {}, false};
            auto kept = db.cached(
                "SELECT hits FROM motion_checks WHERE file_id = ?1 AND x = ?2 AND y = ?3 AND width = ?4 AND height = ?5"
                " AND min_share = ?6 AND from_s <= ?7 AND to_s >= ?8 LIMIT 1");
            kept->bind(1, c.fileId).bind(2, question.x).bind(3, question.y).bind(4, question.width);
            kept->bind(5, question.height).bind(6, c.share).bind(7, c.from).bind(8, c.to);
            if (kept->step()) {
                c.found = hitsOf(kept->text(0));
                c.kept = true;
            }
            checks.push_back(std::move(c));
        }
        if (outside && !inside)
            answer.outside.push_back(channel);
        answer.searched += inside ? 1 : 0;

        // A file per usable core: each file's decoders share what is left, as the index's do.
        const int cores = usableCores();
        const int decoderThreads = std::max(1, cores / std::clamp(static_cast<int>(checks.size()), 1, cores));
        runPool(checks, 0, nullptr, [&](Check& c) { searchPictures(question, c, decoderThreads); },
                [&](const std::vector<Check*>& done) {
                    for (Check* c : done) {
                        if (!c->kept) {
                            ++answer.decoded;
                            db.cached("INSERT INTO motion_checks(file_id, x, y, width, height, min_share, from_s, to_s,"
                                      " hits) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
                                ->bind(1, c->fileId)
                                .bind(2, question.x)
                                .bind(3, question.y)
                                .bind(4, question.width)
                                .bind(5, question.height)
                                .bind(6, c->share)
                                .bind(7, c->from)
                                .bind(8, c->to)
                                .bind(9, hitsText(c->found))
                                .run();
                        }
                        c->grid.insert(c->grid.end(), c->found.begin(), c->found.end());
                        keepHits(c->fileId, std::move(c->grid));
                    }
                });
        // A hit that runs on into the next file of the channel meets that file's first one.
        for (const qn::MotionHit& h : qn::mergeHits(std::move(hits))) {
            const std::int64_t a = std::max(fromMs, static_cast<std::int64_t>(std::llround(h.from * 1000)));
            const std::int64_t b = std::min(toMs, static_cast<std::int64_t>(std::llround(h.to * 1000)));
            if (a < b)
                answer.moments.push_back({channel, a, b});
        }
    }
    std::sort(answer.moments.begin(), answer.moments.end(), [](const MotionMoment& a, const MotionMoment& b) {
        return a.fromMs != b.fromMs ? a.fromMs < b.fromMs : a.channel < b.channel;
    });
    return answer;
}

} // namespace orvane::catalogue
