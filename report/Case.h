// Evidence as it is handed over: one channel's export with its working copy, and a case, every
// channel's export of one range into a folder of its own with report.pdf and one signed
// manifest over all. The catalogue is used only by planCase and auditCase, on the thread that
// owns it; makeCase needs none, so a window runs it on a worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Evidence.h"
#include "qnevidence.h"

namespace orvane::report {

// OUT.working.EXT beside OUT.
std::string workingCopyName(const std::string& out);

// The spans into `out` with `options`, then, when it has masks, its working copy beside it;
// `written` gets what was written (the master first), also when the working copy fails.
bool exportChannel(const std::vector<qn::ExportSpan>& spans, const std::string& out, qn::SpanExportOptions options,
                   std::vector<catalogue::Written>& written, std::string& error);

// A case takes a folder of its own: one that does not exist yet, or an empty one.
bool caseFolderFree(const std::string& dir);

// The channels with pictures in [fromMs, toMs].
std::vector<std::string> channelsRecording(catalogue::Catalogue& catalogue, std::int64_t fromMs, std::int64_t toMs);

struct CaseChannel {
    std::string channel;
    std::string file;                 // its export's name in the folder
    std::string recordedFrom, recordedTo;  // what it holds of the range, which may start late or end early
    catalogue::ChannelExport what;
};

struct CasePlan {
    std::string dir;
    std::int64_t fromMs = 0, toMs = 0;
    std::string tool = "qnplay case";  // for the manifests
    std::string caseId, note, keyPath;
    bool burnTime = false;
    std::vector<qn::MaskRect> masks;
    std::vector<CaseChannel> channels;
};

// Prepares each of `channels` for plan.dir (the catalogue checks and re-reads changed
// sources); false with "CHANNEL: why" when one cannot be or recorded nothing.
bool planCase(catalogue::Catalogue& catalogue, const std::vector<std::string>& channels, CasePlan& plan,
              std::string& error);

struct CaseProgress {
    std::function<void(const CaseChannel&, double done)> exporting;  // 0..1 of that channel
    // A channel's export and working copy written, with the options they were written with.
    std::function<void(const CaseChannel&, const qn::SpanExportOptions&, const std::vector<catalogue::Written>&)> exported;
    const std::atomic<bool>* cancel = nullptr;  // set from any thread: the case stops, its folder emptied
};

struct CaseMade {
    std::vector<std::vector<catalogue::Written>> written;  // per channel of the plan, as far as it got
    std::string report, manifest;                          // paths, once written
};

// Writes the plan's case: every channel's export into plan.dir, report.pdf and the signed
// case manifest. False with `error` (a channel's as "CHANNEL: why").
bool makeCase(const CasePlan& plan, const CaseProgress& progress, CaseMade& made, std::string& error);

// The audit log's entries: each export written, then the case when it was made. An export's
// entry that cannot be written is given back in `missed`; the case's throws.
void auditCase(catalogue::Catalogue& catalogue, const CasePlan& plan, const CaseMade& made, std::vector<std::string>& missed);

} // namespace orvane::report
