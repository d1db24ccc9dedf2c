// An evidence export of one or more channels between two times, in three steps that qnplay and
// the review window both take: planExport asks the catalogue, on the thread that owns that
// connection (it checks every source and reads again what changed, which can take long);
// makeExport writes the files and needs no catalogue, so a window runs it on a worker;
// auditExports puts what was written into the audit log. Each file's SHA-256 is the one
// taken as it was written, carried through to the audit log and a case's manifest.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Evidence.h"
#include "qnevidence.h"

namespace orvane::report {

// "X,Y,W,H" in the picture's pixels; false for anything else or an empty region.
bool parseMask(const std::string& text, qn::MaskRect& mask);

// OUT.working.EXT beside OUT.
std::string workingCopyName(const std::string& out);

// Motion is played from this long before it to this long after it in a summary, so that a
// movement is whole.
constexpr std::int64_t kSummaryPadMs = 1000;

// A summary's spans of `spans` (one channel's, in the catalogue's time; the last ends at
// `toMs` where its own end is open): where `motion` (stretches of catalogue ms, by start)
// holds, widened by kSummaryPadMs, at speed 1; the rest at `stillSpeed`.
std::vector<qn::ExportSpan> summarySpans(const std::vector<qn::ExportSpan>& spans, std::int64_t toMs,
                                         std::vector<std::pair<std::int64_t, std::int64_t>> motion, int stillSpeed);

struct PlannedChannel {
    std::string channel;
    std::string out;                       // the master's path
    std::string recordedFrom, recordedTo;  // what it holds of the range, which may start late or end early
    catalogue::ChannelExport what;
    std::string problem;                   // why it is not to be made; empty: it is
    bool nothing = false;                  // the problem: it recorded nothing in the range
};

struct ExportPlan {
    std::int64_t fromMs = 0, toMs = 0;
    std::string tool = "qnplay export";  // for the manifests
    std::string caseId, note, keyPath;   // keyPath empty: the installation's key
    bool burnTime = false;
    bool force = false;                  // existing outputs may be replaced
    std::vector<qn::MaskRect> masks;     // a working copy beside each master
    bool summary = false;                // each channel's spans are a summary's (planSummary)
    qn::LogHead auditLog;                // the audit log's head when planned, for the manifests
    std::vector<PlannedChannel> channels;
};

// Plans each of `channels` into `folder`, named by channel and times (a caller may set a
// channel's `out` otherwise before making it). A channel that cannot be exported gets its
// problem and the others go on. Throws what the catalogue throws, and when the catalogue may
// not be written (its audit log could not hold the export).
void planExport(catalogue::Catalogue& catalogue, const std::vector<std::string>& channels, const std::string& folder,
                ExportPlan& plan);

// Plans a summary of each of `channels`, as planExport does: motion of `region` (source pixels;
// none: the whole picture) at 1x, the still stretches at `stillSpeed`. A channel without a
// motion index for the range gets that as its problem. Throws what the catalogue throws.
void planSummary(catalogue::Catalogue& catalogue, const std::vector<std::string>& channels, const std::string& folder,
                 const qn::MaskRect* region, int stillSpeed, ExportPlan& plan);

struct ExportProgress {
    std::function<void(std::size_t channel, double done)> exporting;  // the plan's channel, 0..1 of it
    // A channel's export and working copy written, with the options they were written with.
    std::function<void(const PlannedChannel&, const qn::SpanExportOptions&, const std::vector<catalogue::Written>&)> exported;
    const std::atomic<bool>* cancel = nullptr;  // set from any thread: what is being written is dropped
};

struct ExportMade {
    std::vector<std::vector<catalogue::Written>> written;  // per channel of the plan, the master first
    std::vector<std::string> errors;                       // per channel of the plan: why it failed
    std::vector<std::string> changed;  // sources (where this machine has them) not as they were indexed: to read again
};

// Writes the plan's channel `i` into `made` (sized for the plan): its master and, with masks,
// the working copy beside it, each with its manifest (joining `transaction` when given); what
// was written is there also when the working copy fails.
bool makeChannel(const ExportPlan& plan, std::size_t i, const ExportProgress& progress, ExportMade& made,
                 qn::FolderTransaction* transaction = nullptr);

// Writes every channel of the plan that has no problem, going on past one that fails (not
// past a cancel), joining `transaction` when given; true when all of them were written.
bool makeExport(const ExportPlan& plan, const ExportProgress& progress, ExportMade& made,
                qn::FolderTransaction* transaction = nullptr);

// The audit log's entry for each channel's files written. An entry that cannot be written is
// given back in `missed`. Sources found changed are read into the catalogue again.
void auditExports(catalogue::Catalogue& catalogue, const ExportPlan& plan, const ExportMade& made,
                  std::vector<std::string>& missed);

} // namespace orvane::report
