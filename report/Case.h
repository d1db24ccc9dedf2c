// A case: every channel's export of one range into a folder of its own with report.pdf and one
// signed manifest over all, in the export's three steps. The catalogue is used only by
// planCase and auditCase, on the thread that owns it; makeCase needs none, so a window runs
// it on a worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/Export.h"

namespace orvane::report {

// A case takes a folder of its own: one that does not exist yet, or an empty one once what a
// killed case left there is taken out (only the files its journal lists).
bool caseFolderFree(const std::string& dir);

// The channels with pictures in [fromMs, toMs].
std::vector<std::string> channelsRecording(catalogue::Catalogue& catalogue, std::int64_t fromMs, std::int64_t toMs);

struct CasePlan {
    std::string dir;
    ExportPlan exports;  // each channel into dir
};

// Plans each of `channels` into plan.dir as planExport does; false with "CHANNEL: why" when
// one cannot be exported or recorded nothing.
bool planCase(catalogue::Catalogue& catalogue, const std::vector<std::string>& channels, CasePlan& plan,
              std::string& error);

struct CaseMade {
    ExportMade exports;                 // as far as it got
    std::string report, manifest;       // paths, once written
    std::string manifestSha256;         // of the case manifest, as written
};

// Writes the plan's case: every channel's export into plan.dir, verify.html, report.pdf and
// the signed case manifest, each under a temporary name until whole, and journalled in the folder above
// plan.dir, which must be writable. Not made (a failure, a cancel by progress.cancel), every
// file it wrote goes again and `made` holds no export; nothing else in the folder is touched.
// False with `error` (a channel's as "CHANNEL: why").
bool makeCase(const CasePlan& plan, const ExportProgress& progress, CaseMade& made, std::string& error);

// The audit log's entries: each export written, then the case when it was made. An export's
// entry that cannot be written is given back in `missed`; the case's throws.
void auditCase(catalogue::Catalogue& catalogue, const CasePlan& plan, const CaseMade& made, std::vector<std::string>& missed);

} // namespace orvane::report
