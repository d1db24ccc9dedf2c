// Indexing spread over machines: a folder's files recorded in the catalogue as work, taken
// one at a time by workers anywhere that reach the same database. A taken file is leased:
// a worker that dies (on a server: its connection closes) or outlives its lease leaves the
// file to the next worker, and a file is marked done once, by the worker that holds it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Database.h"
#include "catalogue/Footage.h"
#include "catalogue/Indexer.h"

namespace orvane::catalogue {

class Catalogue;

struct QueueStatus {
    int pending = 0;
    int working = 0;
    int done = 0;
    int failed = 0;
    std::vector<Damaged> failures;  // by path
};

struct Job {
    std::int64_t id = 0;
    std::string path;  // as kept
    bool motion = false;
};

class WorkQueue {
public:
    WorkQueue(Database& db, Indexer& indexer) : m_db(db), m_indexer(indexer) {}

    // Records the folder's files as work: new ones, changed ones, and with `motion` those
    // done without it. Returns the number of files under the folder.
    int enqueue(const std::string& folder, const Roots& roots, bool motion);
    // The next file no live worker holds, leased to `worker` until `lease` has passed.
    std::optional<Job> take(const std::string& worker, std::chrono::milliseconds lease);
    // Keeps the file's index (its hashes with it), and whatever `more` writes, and marks it done, or failed
    // when it is damaged, in one transaction; false, keeping nothing, when the lease was lost.
    bool finish(const Job& job, const std::string& worker, const FileStat& stat, const qn::FileIndex& index, const std::function<void()>& more = {});
    bool fail(const Job& job, const std::string& worker, const std::string& reason);
    QueueStatus status();
    // Returns when work is recorded (by any machine), or after `wait`.
    void waitForWork(std::chrono::milliseconds wait);

private:
    bool close(const Job& job, const std::string& worker, const char* state, const std::string& error);

    Database& m_db;
    Indexer& m_indexer;
    bool m_listening = false;
    std::int64_t m_after = 0;  // the last file taken
};

struct WorkerOptions {
    Roots roots;
    int jobs = 1;
    bool untilEmpty = false;  // else waits for more work, until `stop`
    std::chrono::milliseconds lease = std::chrono::minutes(30);
    // Reads one file; the engine's indexFile unless replaced (benchmarks, tests).
    std::function<qn::FileIndex(const std::string& localPath)> indexer;
    // Analyses the motion of a file queued with motion, away from the database; what it
    // returns keeps the result, in the transaction that marks the file done. None: files are
    // indexed only.
    using KeepMotion = std::function<void(Catalogue&, const std::string& stored)>;
    std::function<KeepMotion(const std::string& localPath, const qn::FileIndex& index)> motion;
    // Called on a job's thread after each file: its kept path and "" or why it failed.
    std::function<void(const std::string& stored, const std::string& error)> progress;
    const std::atomic<bool>* stop = nullptr;
};

struct WorkerReport {
    int done = 0;
    int failed = 0;
    std::string error;  // why the worker gave up: the database could not be reached
};

// Works off the queue of the catalogue at `target` with `jobs` threads, each on its own
// connection; a lost connection is opened again and the work goes on.
WorkerReport runWorker(const std::string& target, const WorkerOptions& options);

} // namespace orvane::catalogue
