// The catalogue's side of an export, shared by qnplay and the review window.
#include "catalogue/Evidence.h"

#include <filesystem>

#include "catalogue/Range.h"
#include "catalogue/Zone.h"

namespace orvane::catalogue {

// Gathers what an export of one channel needs and records it in the audit log afterwards.
// prepareExport() takes the spans, has the indexer check their files, and then fills in local
// paths, clock offset and zone; when it returns false, `out` may be half filled and is not to be
// used. auditExport() is for after the files are written, as it needs their hashes.
bool prepareExport(Catalogue& catalogue, const std::string& channel, std::int64_t fromMs, std::int64_t toMs,
                   ChannelExport& out, std::string& error)
{
    out = {};
    // A change found in the first round is indexed again and the spans are taken anew; a change in
    // the second gives up, so a file still being written cannot keep this looping.
    for (int round = 0; round < 2; ++round) {
        out.spans = spansOf(catalogue, channel, fromMs, toMs);
        std::vector<std::string> files;
        for (const qn::ExportSpan& s : out.spans) {
            files.push_back(s.file);
            files.insert(files.end(), s.setAside.begin(), s.setAside.end());
        }
        std::vector<Damaged> changed;
        try {
            changed = catalogue.indexer().refresh(files);
        } catch (const Unreachable& e) {
            return (error = e.what(), false);
        }
        out.reindexed.insert(out.reindexed.end(), changed.begin(), changed.end());
        if (changed.empty())
            break;
        if (round == 1)
            return (error = changed.front().path + " keeps changing (" + changed.front().reason +
                            "): export it once it is no longer being written",
                    false);
    }
    // The engine reads each file where this machine has it.
    for (qn::ExportSpan& s : out.spans) {
        s.file = catalogue.indexer().local(s.file);
        for (std::string& other : s.setAside)
            other = catalogue.indexer().local(other);
    }
    qn::SpanExportOptions& o = out.options;
    o.channel = channel;
    o.clockOffsetMs = catalogue.annotations().offset(channel);
    o.zone = catalogue.annotations().zone(channel);
    o.zoneAssumed = o.zone.empty();
    if (o.zoneAssumed)
        o.zone = machineZone();
    // The zone's offset where the range starts, on the recorder's own clock.
    if (!out.spans.empty()) {
        // Local time less its UTC time is the zone's offset: 7200000 less 0 gives two hours. Where
        // utcOf() has no answer, local stands in for it and the offset is 0.
        const std::int64_t local = out.spans.front().recordedMs - o.clockOffsetMs;
        o.utcOffsetMs = local - utcOf(o.zone, local).value_or(local);
    }
    return true;
}

void auditExport(Catalogue& catalogue, const std::string& channel, std::int64_t fromMs, std::int64_t toMs,
                 const std::vector<Written>& written, const std::string& caseId)
{
    namespace fs = std::filesystem;
    if (written.empty())
        return;
    std::string hashes;
    // One name=hash line per file, with no line break after the last.
    for (const Written& w : written)
        hashes += (hashes.empty() ? "" : "\n") + fs::path(w.path).filename().string() + "=" + w.sha256;
    catalogue.audit().append("export",
                    channel + " " + formatTime(fromMs) + " to " + formatTime(toMs) + " into " +
                        fs::absolute(written.front().path).string() + (caseId.empty() ? "" : ", case " + caseId),
                    hashes);
}

} // namespace orvane::catalogue
