// What the catalogue gives an evidence export of one channel: its spans, checked against the
// files as they are now, the options its clock calls for (offset, zone), and the audit entry
// once it is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "qnevidence.h"

namespace orvane::catalogue {

struct ChannelExport {
    std::vector<qn::ExportSpan> spans;  // empty: the channel recorded nothing then
    qn::SpanExportOptions options;      // channel, clock offset, zone and its UTC offset
    std::vector<Damaged> reindexed;     // sources that had changed since they were indexed, and why
};

// The channel's spans of [fromMs, toMs]: every source is checked against the catalogue first;
// what changed since it was indexed is read again and the spans taken anew. False with `error`
// when the sources change again meanwhile.
bool prepareExport(Catalogue& catalogue, const std::string& channel, std::int64_t fromMs, std::int64_t toMs,
                   ChannelExport& out, std::string& error);

// An export written: its path and SHA-256.
struct Written {
    std::string path, sha256;
};

// The audit log's entry for the exports written of `channel` (the master first).
void auditExport(Catalogue& catalogue, const std::string& channel, std::int64_t fromMs, std::int64_t toMs,
                 const std::vector<Written>& written, const std::string& caseId);

} // namespace orvane::catalogue
