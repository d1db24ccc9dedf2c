// The options each channel's export is written with come from the plan alone, so that the
// command line and the window make the same files of the same request.
#include "report/Export.h"

#include "catalogue/Range.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace orvane::report {
namespace {

namespace cat = orvane::catalogue;
namespace fs = std::filesystem;

} // namespace

bool parseMask(const std::string& text, qn::MaskRect& m)
{
    int used = 0;
    return std::sscanf(text.c_str(), "%d,%d,%d,%d%n", &m.x, &m.y, &m.width, &m.height, &used) == 4 && !text[used] &&
           m.x >= 0 && m.y >= 0 && m.width > 0 && m.height > 0;
}

std::string workingCopyName(const std::string& out)
{
    const fs::path p(out);
    return (p.parent_path() / (p.stem().string() + ".working" + p.extension().string())).string();
}

void planExport(cat::Catalogue& catalogue, const std::vector<std::string>& channels, const std::string& folder,
                ExportPlan& plan)
{
    // An export the audit log does not hold is not made.
    if (catalogue.readOnly())
        throw cat::DatabaseError("catalogue " + cat::shownTarget(catalogue.path()) +
                                 ": it may not be written, so an export could not be put in its audit log:"
                                 " make it writable, or name another catalogue with --db");
    for (const std::string& channel : channels) {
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
        c.recordedFrom = cat::formatTime(held.empty() ? plan.fromMs : std::max(plan.fromMs, held.front().fromMs));
        c.recordedTo = cat::formatTime(held.empty() ? plan.toMs : std::min(plan.toMs, held.back().toMs));
    }
}

bool makeChannel(const ExportPlan& plan, std::size_t i, const ExportProgress& progress, ExportMade& made,
                 qn::FolderTransaction* transaction)
{
    const PlannedChannel& c = plan.channels.at(i);
    std::vector<cat::Written>& written = made.written.at(i);
    std::string& error = made.errors.at(i);
    qn::SpanExportOptions options = c.what.options;
    options.tool = plan.tool;
    options.force = plan.force;
    options.burnTime = plan.burnTime;
    options.caseId = plan.caseId;
    options.note = plan.note;
    options.keyPath = plan.keyPath;
    options.cancel = progress.cancel;
    options.transaction = transaction;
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
    written.push_back({c.out, sha256});
    if (!plan.masks.empty()) {
        options.masks = plan.masks;
        options.masterFile = fs::path(c.out).filename().string();
        options.masterSha256 = sha256;
        const std::string working = workingCopyName(c.out);
        if (!qn::exportSpans(c.what.spans, working.c_str(), options, error))
            return false;
        written.push_back({working, sha256});  // the working copy's own, as exportSpans gave it
    }
    if (progress.exported)
        progress.exported(c, options, written);
    return true;
}

bool makeExport(const ExportPlan& plan, const ExportProgress& progress, ExportMade& made)
{
    made.written.assign(plan.channels.size(), {});
    made.errors.assign(plan.channels.size(), {});
    bool all = true;
    for (std::size_t i = 0; i < plan.channels.size(); ++i) {
        if (!plan.channels[i].problem.empty() || (progress.cancel && *progress.cancel))
            continue;
        if (!makeChannel(plan, i, progress, made))
            all = false;
    }
    return all && !(progress.cancel && *progress.cancel);
}

void auditExports(cat::Catalogue& catalogue, const ExportPlan& plan, const ExportMade& made, std::vector<std::string>& missed)
{
    if (!made.changed.empty())
        catalogue.indexer().reindex(made.changed);
    for (std::size_t i = 0; i < made.written.size() && i < plan.channels.size(); ++i)
        try {
            cat::auditExport(catalogue, plan.channels[i].channel, plan.fromMs, plan.toMs, made.written[i], plan.caseId);
        } catch (const std::exception& e) {
            missed.push_back(e.what());
        }
}

} // namespace orvane::report
