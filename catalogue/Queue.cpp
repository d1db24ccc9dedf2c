// The work queue in the catalogue's `work` table, and the worker that empties it.
#include "catalogue/Queue.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "catalogue/Catalogue.h"
#include "catalogue/Changes.h"
#include "catalogue/Pool.h"
#include "qnsign.h"

namespace orvane::catalogue {
namespace {

constexpr const char* kWorkTopic = "orvane_work";
constexpr int kReconnects = 10;  // tries in a row before a worker gives up on the database

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

int WorkQueue::enqueue(const std::string& folder, const Roots& roots, bool motion)
{
    const auto files = m_indexer.filesIn(folder);
    Database& db = m_db;
    {
        Transaction t(db);
        m_indexer.siteOf(folder, files, roots);
        auto insert = db.cached(
            "INSERT INTO work(path, size, mtime_ns, motion) VALUES(?1, ?2, ?3, ?4) ON CONFLICT(path) DO UPDATE SET"
            " size = excluded.size, mtime_ns = excluded.mtime_ns, motion = excluded.motion, state = 'pending',"
            " worker = NULL, lease_until_ms = NULL, error = NULL WHERE work.size <> excluded.size OR"
            " work.mtime_ns <> excluded.mtime_ns OR (excluded.motion = 1 AND work.motion = 0)");
        for (const auto& [path, st] : files)
            insert->bind(1, storedPath(path, roots)).bind(2, st.size).bind(3, st.mtime).bind(4, motion ? 1 : 0).run();
        db.notify(kWorkTopic);
    }
    return static_cast<int>(files.size());
}

std::optional<Job> WorkQueue::take(const std::string& worker, std::chrono::milliseconds lease)
{
    Database& db = m_db;
    const bool server = db.kind() == Database::Kind::Postgres;
    const std::int64_t now = nowMs();
    // Each statement takes a file whole, alone: no transaction around them, one round trip
    // for a pending file. On a server the statement also takes the lock this connection
    // holds until the file is closed: the server lets it go when the worker dies, which
    // tells the others at once. (A worker whose lease ran out may hold it still; then the
    // new lease alone stands for this one.)
    // Files whose worker is gone come first, so that the file a worker died on is not left
    // until the end of a long queue: its lease ran out or, on a server, its connection (and
    // the lock it held) closed. A file that killed every worker that took it is given up.
    auto poison = db.cached(server ? "UPDATE work SET state = 'failed', error = 'taken 5 times, never finished'"
                                     " WHERE state = 'working' AND attempts >= 5 AND (lease_until_ms < ?1 OR"
                                     " pg_try_advisory_xact_lock(id))"
                                   : "UPDATE work SET state = 'failed', error = 'taken 5 times, never finished'"
                                     " WHERE state = 'working' AND attempts >= 5 AND lease_until_ms < ?1");
    poison->bind(1, now).run();
    auto orphan = db.cached(server ? "UPDATE work SET state = 'working', worker = ?1, lease_until_ms = ?2,"
                                     " attempts = attempts + 1 WHERE id = (SELECT id FROM work WHERE state = 'working'"
                                     " AND (lease_until_ms < ?3 OR pg_try_advisory_xact_lock(id)) ORDER BY id LIMIT 1"
                                     " FOR UPDATE SKIP LOCKED) RETURNING id, path, motion, pg_try_advisory_lock(id)"
                                   : "UPDATE work SET state = 'working', worker = ?1, lease_until_ms = ?2,"
                                     " attempts = attempts + 1 WHERE id = (SELECT id FROM work WHERE state = 'working'"
                                     " AND lease_until_ms < ?3 ORDER BY id LIMIT 1) RETURNING id, path, motion");
    std::optional<Job> job;
    orphan->bind(1, worker).bind(2, now + lease.count()).bind(3, now);
    if (orphan->step())
        job = Job{orphan->integer(0), orphan->text(1), orphan->integer(2) != 0};
    orphan->reset();
    if (job)
        return job;
    // Then pending files, by the index on (state, id), from past the last file this
    // connection took: on a server, the index still holds the entries of files taken before
    // until they are vacuumed, and a scan from the first would step over all of them each time.
    auto pending = db.cached(server ? "UPDATE work SET state = 'working', worker = ?1, lease_until_ms = ?2,"
                                      " attempts = attempts + 1 WHERE id = (SELECT id FROM work WHERE state = 'pending'"
                                      " AND id > ?3 ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED)"
                                      " RETURNING id, path, motion, pg_try_advisory_lock(id)"
                                    : "UPDATE work SET state = 'working', worker = ?1, lease_until_ms = ?2,"
                                      " attempts = attempts + 1 WHERE id = (SELECT id FROM work WHERE state = 'pending'"
                                      " AND id > ?3 ORDER BY id LIMIT 1) RETURNING id, path, motion");
    for (const std::int64_t after : {m_after, std::int64_t{0}}) {
        pending->bind(1, worker).bind(2, now + lease.count()).bind(3, after);
        if (pending->step())
            job = Job{pending->integer(0), pending->text(1), pending->integer(2) != 0};
        pending->reset();
        if (job || after == 0)
            break;
    }
    if (job)
        m_after = job->id;
    return job;
}

bool WorkQueue::close(const Job& job, const std::string& worker, const char* state, const std::string& error)
{
    Database& db = m_db;
    auto update = db.cached(
        "UPDATE work SET state = ?3, error = ?4, worker = NULL, lease_until_ms = NULL, done = done + 1"
        " WHERE id = ?1 AND worker = ?2 AND state = 'working' RETURNING id");
    update->bind(1, job.id).bind(2, worker).bind(3, std::string(state));
    error.empty() ? update->bindNull(4) : update->bind(4, error);
    const bool held = update->step();
    update->reset();
    if (held)
        db.notify(kWorkTopic);  // a worker waiting for the queue to empty looks again
    return held;
}

namespace {

// The lease's lock, let go once the file's transaction has ended either way.
void unlock(Database& db, const Job& job)
{
    if (db.kind() == Database::Kind::Postgres)
        db.cached("SELECT pg_advisory_unlock(?1)")->bind(1, job.id).run();
}

struct LostLease {};

} // namespace

bool WorkQueue::finish(const Job& job, const std::string& worker, const FileStat& stat, const qn::FileIndex& index, const std::function<void()>& more)
{
    Database& db = m_db;
    try {
        Transaction t(db);
        if (!close(job, worker, index.error.empty() ? "done" : "failed", index.error))
            throw LostLease{};
        m_indexer.store(job.path, stat, index);
        if (more && index.error.empty())
            more();
        announce(db, "files");
        t.commit();
    } catch (const LostLease&) {
        unlock(db, job);
        return false;
    }
    unlock(db, job);
    return true;
}

bool WorkQueue::fail(const Job& job, const std::string& worker, const std::string& reason)
{
    Database& db = m_db;
    bool held = false;
    {
        Transaction t(db);
        held = close(job, worker, "failed", reason);
    }
    unlock(db, job);
    return held;
}

QueueStatus WorkQueue::status()
{
    QueueStatus s;
    Database& db = m_db;
    Statement counts = db.prepare("SELECT state, COUNT(*) FROM work GROUP BY state");
    while (counts.step()) {
        const std::string state = counts.text(0);
        const int n = static_cast<int>(counts.integer(1));
        (state == "pending" ? s.pending : state == "working" ? s.working : state == "done" ? s.done : s.failed) += n;
    }
    Statement failures = db.prepare("SELECT path, error FROM work WHERE state = 'failed' ORDER BY path");
    while (failures.step())
        s.failures.push_back({failures.text(0), failures.text(1)});
    return s;
}

void WorkQueue::waitForWork(std::chrono::milliseconds wait)
{
    if (!m_listening) {
        m_db.listen(kWorkTopic);
        m_listening = true;
    }
    m_db.notices(wait);
}

WorkerReport runWorker(const std::string& target, const WorkerOptions& options)
{
    WorkerReport report;
    std::mutex mutex;  // guards report
    const std::string host = qn::sign::hostName() + ":" + std::to_string(::getpid());
    const auto readOne = options.indexer ? options.indexer : [](const std::string& p) { return qn::indexFile(p.c_str()); };
    auto stopped = [&] { return options.stop && options.stop->load(); };

    auto work = [&](int number) {
        const std::string worker = host + "/" + std::to_string(number);
        std::unique_ptr<Catalogue> catalogue;
        WorkQueue* queue = nullptr;
        int tries = 0;  // connections lost in a row
        bool reached = false;  // a database never reached is an error at once, not a wait
        while (!stopped()) {
            try {
                if (!catalogue) {
                    catalogue = std::make_unique<Catalogue>(target);
                    queue = &catalogue->queue();
                    reached = true;
                }
                const std::optional<Job> job = queue->take(worker, options.lease);
                tries = 0;
                if (!job) {
                    // Until empty: until no file is pending or held by another worker, which
                    // may yet die and leave its file to this one.
                    if (options.untilEmpty && queue->status().working == 0)
                        break;
                    queue->waitForWork(std::chrono::seconds(options.untilEmpty ? 1 : 10));
                    continue;
                }
                const std::string local = localPath(job->path, options.roots);
                FileStat stat;
                std::string error;
                if (local.empty())
                    error = "no --root NAME=PATH on this machine holds " + job->path;
                else if (!statFile(local, stat))
                    error = "not found on this machine: " + local;
                bool kept = false;
                if (!error.empty()) {
                    kept = queue->fail(*job, worker, error);
                } else {
                    qn::FileIndex index;
                    try {
                        index = readOne(local);
                    } catch (const std::exception& e) {
                        index = {};
                        index.error = e.what();
                    }
                    error = index.error;
                    WorkerOptions::KeepMotion keepMotion;
                    if (job->motion && options.motion && error.empty())
                        keepMotion = options.motion(local, index);
                    kept = queue->finish(*job, worker, stat, index, [&] {
                        if (keepMotion)
                            keepMotion(*catalogue, job->path);
                    });
                }
                if (kept) {
                    std::lock_guard lock(mutex);
                    ++(error.empty() ? report.done : report.failed);
                }
                if (kept && options.progress)
                    options.progress(job->path, error);
            } catch (const std::exception& e) {
                queue = nullptr;
                catalogue.reset();
                if (!reached || ++tries > kReconnects) {
                    std::lock_guard lock(mutex);
                    report.error = e.what();
                    return;
                }
                // At once the first time (a server restarted, a connection cut), then slower.
                std::this_thread::sleep_for(std::chrono::milliseconds(500 * std::min(tries - 1, 6)));
            }
        }
    };
    // Each job a worker of its own on the pool, until the queue is empty or it is stopped.
    std::vector<int> numbers(static_cast<std::size_t>(std::clamp(options.jobs, 1, 64)));
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = static_cast<int>(i);
    runPool(numbers, static_cast<int>(numbers.size()), nullptr, work, [](const std::vector<int*>&) {});
    return report;
}

} // namespace orvane::catalogue
