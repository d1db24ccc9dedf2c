// The catalogue's motion index: a grid of change per recording, made once by a pool of workers
// (one file each), and region questions over every channel answered from it. Times are the
// catalogue's: the recorder's clock plus the channel's offset.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Database.h"
#include "catalogue/Footage.h"
#include "catalogue/Scope.h"
#include "qnmedia.h"
#include "qnmotion_grid.h"

namespace orvane::catalogue {

struct MotionIndexOptions {
    int threads = 0;  // files analysed at once; 0: one per core
    // Only the files of these channels (empty: all) that overlap [fromMs, toMs) of the
    // catalogue's time, as a search that is waited for needs them.
    std::vector<std::string> channels;
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
    // Called on the calling thread after each file: files done, files to do.
    std::function<void(int done, int total, const std::string& path)> progress;
    // Set from any thread: the files being read stop and are left for the next run; what is
    // done is kept.
    const std::atomic<bool>* cancel = nullptr;
};

struct MotionIndexReport {
    int analysed = 0;  // files given a grid now
    int damaged = 0;   // of them, the ones that gave none or ended early
};

// A file's grid, made away from the database (its analysis takes long), for MotionIndex::keep()
// to store in the transaction that keeps the file's index.
struct FileMotion {
    qn::MotionGrid grid;
    std::string error;  // why it holds what the file gave only in part
};
// The grid of the file at `localPath`, as `index` read it; none when the file has no clock
// (no place on the time line to be found at) or could not be indexed.
std::optional<FileMotion> analyseMotionOf(const std::string& localPath, const qn::FileIndex& index);

struct MotionQuestion {
    int x = 0, y = 0, width = 0, height = 0;  // source pixels of each channel's picture
    std::vector<std::string> channels;        // empty: every channel in scope
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
    double minShare = 0.01;
};

struct MotionMoment {
    std::string channel;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

struct MotionAnswer {
    std::vector<MotionMoment> moments;     // by start, then channel
    std::vector<std::string> outside;      // channels whose picture the region misses
    int searched = 0;                      // channels whose picture it lies in
    int withoutGrid = 0;                   // files in range not yet in the motion index
    int withGrid = 0;                      // files in range answered from it
    int decoded = 0;                       // stretches searched in the pictures now
};

class MotionIndex {
public:
    MotionIndex(Database& db, const Scope& scope, FootageQueries& footage, Annotations& annotations)
        : m_db(db), m_scope(scope), m_footage(footage), m_annotations(annotations)
    {
    }

    // Gives every readable file under the folder (empty: in the whole catalogue) that has a
    // clock and no grid yet one (files indexed again since lost theirs); a file without a clock
    // has no place on the time line to be found at. Each file is stored as soon as it is done,
    // so that a cancelled or killed run goes on where it stopped.
    MotionIndexReport index(const std::string& folder, const MotionIndexOptions& options = {});
    // Keeps the grid for the file kept under `path`, in place of any it had.
    void keep(const std::string& path, const FileMotion& motion);
    // Files under the folder with a grid that holds what the file gave only in part, and why.
    std::vector<Damaged> damaged(const std::string& folder);
    // The grid's change over a file's media seconds: each second's most changed picture, as its
    // changed pixels (of qn::kGridCells * qn::kGridCellPixels), sensor noise left out. Empty
    // when the file has no grid.
    std::vector<std::int64_t> activity(const std::string& path);
    // The moments something moved in the region, over the catalogue's scope. Where the grid is
    // too coarse for the region, the stretches it cannot tell are searched in the pictures
    // once, and what they held is kept for the next question.
    MotionAnswer find(const MotionQuestion& question);

private:
    Database& m_db;
    const Scope& m_scope;
    FootageQueries& m_footage;
    Annotations& m_annotations;
};

} // namespace orvane::catalogue
