// The options each channel's export is written with come from the plan alone, so that the
// command line and the window make the same files of the same request.
#include "report/Export.h"

#include "catalogue/Motion.h"
#include "catalogue/Range.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>

namespace orvane::report {
namespace {

namespace cat = orvane::catalogue;
namespace fs = std::filesystem;

// OUT with `tag` before its extension: DIR/STEM.tag.EXT.
std::string tagged(const std::string& out, const char* tag)
{
    // Only the last extension is split off: "dir/a.b.mp4" with ".working" gives
    // "dir/a.b.working.mp4".
    const fs::path p(out);
    return (p.parent_path() / (p.stem().string() + tag + p.extension().string())).string();
}

} // namespace

bool parseMask(const std::string& text, qn::MaskRect& m)
{
    // %n stores how many characters were read and is not counted among the four. For
    // "10,20,300,40" it is 12, the end of the text; "10,20,300,40px" also gives 12 but is refused,
    // since text remains. `m` may be changed even when the result is false.
    int used = 0;
    return std::sscanf(text.c_str(), "%d,%d,%d,%d%n", &m.x, &m.y, &m.width, &m.height, &used) == 4 && !text[used] &&
           m.x >= 0 && m.y >= 0 && m.width > 0 && m.height > 0;
}

std::string workingCopyName(const std::string& out)
{
    return tagged(out, ".working");
}

// Works in three steps: widen and join the motion, cut each span where motion starts and stops,
// then turn the cuts into pieces of the span. `motion` must be sorted by start, because a stretch
// is compared only with the one before it.
std::vector<qn::ExportSpan> summarySpans(const std::vector<qn::ExportSpan>& spans, std::int64_t toMs,
                                         std::vector<std::pair<std::int64_t, std::int64_t>> motion, int stillSpeed)
{
    // The padded stretches, overlapping ones joined.
    std::vector<std::pair<std::int64_t, std::int64_t>> moving;
    // 5000-6000 and 7500-8000 become 4000-7000 and 6500-9000, which overlap and are joined into
    // 4000-9000. Left apart, the shared part would be cut twice.
    for (const auto& [from, to] : motion) {
        if (!moving.empty() && from - kSummaryPadMs <= moving.back().second)
            moving.back().second = std::max(moving.back().second, to + kSummaryPadMs);
        else
            moving.emplace_back(from - kSummaryPadMs, to + kSummaryPadMs);
    }
    std::vector<qn::ExportSpan> out;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const qn::ExportSpan& s = spans[i];
        const std::int64_t start = s.recordedMs;
        // from and to are seconds in the source, recordedMs is catalogue time. A negative `to`
        // means an open end, which is taken to be where the next span starts, or toMs for the
        // last.
        const std::int64_t end = s.to >= 0 ? start + std::llround((s.to - s.from) * 1000)
                                 : i + 1 < spans.size() ? spans[i + 1].recordedMs
                                                        : toMs;
        // Pieces of [start, end) in catalogue ms, each with its speed.
        std::vector<std::pair<std::int64_t, int>> cuts;  // where a piece starts, its speed
        // All before `at` has its pieces already; it moves forward as the stretches are gone
        // through.
        std::int64_t at = start;
        for (const auto& [from, to] : moving) {
            if (to <= at || from >= end)
                continue;
            if (from > at)
                cuts.emplace_back(at, stillSpeed);
            // A stretch may have begun before this span, or reach past its end; only the part
            // inside is taken here, and the next span takes its own.
            cuts.emplace_back(std::max(from, at), 1);
            at = std::min(to, end);
        }
        // The still rest after the last motion. A span of no length has no cuts at this point and
        // still gets one piece, so it is not lost.
        if (at < end || cuts.empty())
            cuts.emplace_back(at, stillSpeed);
        // A span recorded at 10000 with from 2 and to 12, and widened motion 12000-15000, is cut
        // at 10000, 12000 and 15000. Its pieces are 2 to 3.999, 4 to 6.999 and 7 to 12 seconds,
        // the middle one at speed 1. The last keeps the span's own `to`, so an open end stays
        // open.
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            qn::ExportSpan& piece = out.emplace_back(s);
            piece.recordedMs = cuts[k].first;
            piece.from = s.from + static_cast<double>(cuts[k].first - start) / 1000;
            // A piece ends just before the next starts: no picture is in two of them.
            piece.to = k + 1 < cuts.size() ? s.from + static_cast<double>(cuts[k + 1].first - start - 1) / 1000 : s.to;
            piece.speed = cuts[k].second;
        }
    }
    return out;
}

void planExport(cat::Catalogue& catalogue, const std::vector<std::string>& channels, const std::string& folder,
                ExportPlan& plan)
{
    // An export the audit log does not hold is not made.
    if (catalogue.readOnly())
        throw cat::DatabaseError("catalogue " + cat::shownTarget(catalogue.path()) +
                                 ": it may not be written, so an export could not be put in its audit log:"
                                 " make it writable, or name another catalogue with --db");
    // Read once before the channels are planned, so the manifests of one plan name the same state
    // of the log.
    const cat::AuditHead head = catalogue.audit().head();
    plan.auditLog = {catalogue.audit().name(), head.entries, head.hash};
    for (const std::string& channel : channels) {
        // Channels are added to those the plan already has. One with a problem stays in the list,
        // so that indexes into the plan and into ExportMade agree.
        PlannedChannel& c = plan.channels.emplace_back();
        c.channel = channel;
        c.out = (fs::path(folder) / cat::exportName(channel, plan.fromMs, plan.toMs)).string();
        if (!cat::prepareExport(catalogue, channel, plan.fromMs, plan.toMs, c.what, c.problem))
            continue;
        if (c.what.spans.empty()) {
            c.nothing = true;
            c.problem = channel + " recorded nothing between " + cat::formatTime(plan.fromMs) + " and " +
                        cat::formatTime(plan.toMs);
            continue;
        }
        const std::vector<cat::Span> held = catalogue.footage().spans(channel, plan.fromMs, plan.toMs + 1);
        // The footage may begin before the range or after it: for a range of 10:00 to 11:00 and
        // footage from 09:50 to 10:40, this gives 10:00 to 10:40.
        c.recordedFrom = cat::formatTime(held.empty() ? plan.fromMs : std::max(plan.fromMs, held.front().fromMs));
        c.recordedTo = cat::formatTime(held.empty() ? plan.toMs : std::min(plan.toMs, held.back().toMs));
    }
}

void planSummary(cat::Catalogue& catalogue, const std::vector<std::string>& channels, const std::string& folder,
                 const qn::MaskRect* region, int stillSpeed, ExportPlan& plan)
{
    plan.summary = true;
    // The plan may hold channels from before; only those added by the call below are made into
    // summaries.
    const std::size_t first = plan.channels.size();
    planExport(catalogue, channels, folder, plan);
    for (std::size_t i = first; i < plan.channels.size(); ++i) {
        PlannedChannel& c = plan.channels[i];
        // Renamed even when the channel has a problem. The tag keeps a summary from taking the
        // name of the full export of the same range.
        c.out = tagged(c.out, ".summary");
        if (!c.problem.empty())
            continue;
        cat::MotionQuestion q;
        // No region: the whole picture, which the search cuts to each picture's size.
        q.x = region ? region->x : 0;
        q.y = region ? region->y : 0;
        q.width = region ? region->width : 1 << 20;
        q.height = region ? region->height : 1 << 20;
        // One question per channel, so that a missing index or a region outside the picture
        // becomes the problem of that channel alone.
        q.channels = {c.channel};
        q.fromMs = plan.fromMs;
        q.toMs = plan.toMs;
        const cat::MotionAnswer answer = catalogue.motion().find(q);
        if (answer.withoutGrid > 0) {
            c.problem = c.channel + ": " + std::to_string(answer.withoutGrid) +
                        " recordings have no motion index yet: build it with qnplay index --motion";
            continue;
        }
        if (!answer.outside.empty()) {
            c.problem = c.channel + ": the region lies outside its picture";
            continue;
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> motion;
        for (const cat::MotionMoment& m : answer.moments)
            motion.emplace_back(m.fromMs, m.toMs);
        // With no motion found, the spans are kept whole at stillSpeed.
        c.what.spans = summarySpans(c.what.spans, plan.toMs, motion, stillSpeed);
    }
}

bool makeChannel(const ExportPlan& plan, std::size_t i, const ExportProgress& progress, ExportMade& made,
                 qn::FolderTransaction* transaction)
{
    // at() throws when `i` is out of range or `made` was not sized for the plan, as makeExport
    // does before it calls this.
    const PlannedChannel& c = plan.channels.at(i);
    std::vector<cat::Written>& written = made.written.at(i);
    std::string& error = made.errors.at(i);
    // A copy, since the plan is const and the same options are extended for the working copy
    // further down.
    qn::SpanExportOptions options = c.what.options;
    options.tool = plan.tool;
    options.force = plan.force;
    options.burnTime = plan.burnTime && !plan.summary;
    options.summary = plan.summary;
    options.caseId = plan.caseId;
    options.note = plan.note;
    options.auditLog = plan.auditLog;
    options.keyPath = plan.keyPath;
    options.cancel = progress.cancel;
    options.transaction = transaction;
    // The lambda refers to this call's parameters, and sha256 and changedSources below point at
    // its locals, so none of them may be used through a kept copy of the options after the return.
    if (progress.exporting)
        options.progress = [&](double done) { progress.exporting(i, done); };
    std::string sha256;
    options.sha256 = &sha256;
    std::vector<std::string> changed;
    options.changedSources = &changed;
    if (!qn::exportSpans(c.what.spans, c.out.c_str(), options, error)) {
        if (!changed.empty())
            error += ": nothing was exported; the catalogue reads it again, export again then";
        made.changed.insert(made.changed.end(), changed.begin(), changed.end());
        return false;
    }
    // Recorded before the working copy is tried, so a master that was written is still listed if
    // that fails.
    written.push_back({c.out, sha256});
    if (!plan.masks.empty()) {
        options.masks = plan.masks;
        // Names the master and its hash for the working copy. This must happen before the second
        // exportSpans, which writes the working copy's hash into the same sha256.
        options.masterFile = fs::path(c.out).filename().string();
        options.masterSha256 = sha256;
        const std::string working = workingCopyName(c.out);
        if (!qn::exportSpans(c.what.spans, working.c_str(), options, error))
            return false;
        written.push_back({working, sha256});  // the working copy's own, as exportSpans gave it
    }
    // Reached only when all the channel's files were written. With masks, the options passed are
    // those of the working copy.
    if (progress.exported)
        progress.exported(c, options, written);
    return true;
}

bool makeExport(const ExportPlan& plan, const ExportProgress& progress, ExportMade& made, qn::FolderTransaction* transaction)
{
    // Results of an earlier run are dropped and both lists get one entry per channel of the plan,
    // including channels that are skipped.
    made.written.assign(plan.channels.size(), {});
    made.errors.assign(plan.channels.size(), {});
    bool all = true;
    for (std::size_t i = 0; i < plan.channels.size(); ++i) {
        // A channel with a problem is passed over without making the result false, so a caller has
        // to look at the plan's problems too. After a cancel the remaining channels are passed
        // over the same way.
        if (!plan.channels[i].problem.empty() || (progress.cancel && *progress.cancel))
            continue;
        if (!makeChannel(plan, i, progress, made, transaction))
            all = false;
    }
    // A cancel gives false even if it came after the last channel was written.
    return all && !(progress.cancel && *progress.cancel);
}

void auditExports(cat::Catalogue& catalogue, const ExportPlan& plan, const ExportMade& made, std::vector<std::string>& missed)
{
    if (!made.changed.empty())
        catalogue.indexer().reindex(made.changed);
    for (std::size_t i = 0; i < made.written.size() && i < plan.channels.size(); ++i)
        try {
            // The try is inside the loop, so a channel whose entry fails does not keep the later
            // ones out of the log.
            cat::auditExport(catalogue, plan.channels[i].channel, plan.fromMs, plan.toMs, made.written[i], plan.caseId);
        } catch (const std::exception& e) {
            missed.push_back(e.what());
        }
}

} // namespace orvane::report
