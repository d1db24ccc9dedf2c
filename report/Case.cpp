// The case's exports go one after another into its folder; the report lists every file the
// folder then holds, and the case manifest is written last, over all of them.
#include "report/Case.h"

#include "catalogue/Range.h"
#include "catalogue/Zone.h"
#include "qncase.h"
#include "qnmedia.h"
#include "qnsign.h"
#include "qnthumbnail.h"
#include "report/CaseReport.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace orvane::report {
namespace {

namespace cat = orvane::catalogue;
namespace fs = std::filesystem;

// The export's first picture at its own size.
QImage firstPicture(const std::string& file)
{
    const qn::FileIndex index = qn::indexFile(file.c_str());
    std::vector<std::uint8_t> bgra;
    if (index.width <= 0 || index.height <= 0 || !qn::keyframePicture(file.c_str(), 0, index.width, index.height, bgra))
        return {};
    return QImage(bgra.data(), index.width, index.height, index.width * 4, QImage::Format_RGB32).copy();
}

void empty(const std::string& dir)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        fs::remove_all(entry.path(), ec);
}

} // namespace

std::string workingCopyName(const std::string& out)
{
    const fs::path p(out);
    return (p.parent_path() / (p.stem().string() + ".working" + p.extension().string())).string();
}

bool exportChannel(const std::vector<qn::ExportSpan>& spans, const std::string& out, qn::SpanExportOptions options,
                   std::vector<cat::Written>& written, std::string& error)
{
    std::string sha256;
    options.sha256 = &sha256;
    const std::vector<qn::MaskRect> masks = std::move(options.masks);
    options.masks.clear();
    if (!qn::exportSpans(spans, out.c_str(), options, error))
        return false;
    written.push_back({out, sha256});
    if (masks.empty())
        return true;
    options.masks = masks;
    options.masterFile = fs::path(out).filename().string();
    options.masterSha256 = sha256;
    const std::string working = workingCopyName(out);
    if (!qn::exportSpans(spans, working.c_str(), options, error))
        return false;
    written.push_back({working, sha256});
    return true;
}

bool caseFolderFree(const std::string& dir)
{
    std::error_code ec;
    return !fs::exists(dir, ec) || (fs::is_directory(dir, ec) && fs::is_empty(dir, ec));
}

std::vector<std::string> channelsRecording(cat::Catalogue& catalogue, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<std::string> channels;
    for (const std::string& c : catalogue.footage().channels())
        if (!catalogue.footage().spans(c, fromMs, toMs + 1).empty())
            channels.push_back(c);
    return channels;
}

bool planCase(cat::Catalogue& catalogue, const std::vector<std::string>& channels, CasePlan& plan, std::string& error)
{
    for (const std::string& channel : channels) {
        CaseChannel c{channel, cat::exportName(channel, plan.fromMs, plan.toMs), {}, {}, {}};
        if (!cat::prepareExport(catalogue, channel, plan.fromMs, plan.toMs, c.what, error))
            return (error = channel + ": " + error, false);
        if (c.what.spans.empty())
            return (error = channel + ": " + channel + " recorded nothing between " + cat::formatTime(plan.fromMs) + " and " +
                            cat::formatTime(plan.toMs),
                    false);
        const std::vector<cat::Span> held = catalogue.footage().spans(channel, plan.fromMs, plan.toMs + 1);
        c.recordedFrom = cat::formatTime(held.empty() ? plan.fromMs : std::max(plan.fromMs, held.front().fromMs));
        c.recordedTo = cat::formatTime(held.empty() ? plan.toMs : std::min(plan.toMs, held.back().toMs));
        plan.channels.push_back(std::move(c));
    }
    return true;
}

bool makeCase(const CasePlan& plan, const CaseProgress& progress, CaseMade& made, std::string& error)
{
    const auto stop = [&](const std::string& why) {
        if (progress.cancel && *progress.cancel)
            empty(plan.dir);
        error = why;
        return false;
    };
    std::error_code ec;
    if (!fs::create_directories(plan.dir, ec) && ec)
        return stop("cannot make " + plan.dir + ": " + ec.message());
    qn::sign::Key key;
    if (!qn::sign::signingKey(plan.keyPath, key, error))
        return false;
    CaseReport report;
    report.caseId = plan.caseId;
    report.note = plan.note;
    report.user = qn::sign::userName();
    report.host = qn::sign::hostName();
    report.madeUtc = cat::formatTime(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    report.program = "Orvane " ORVANE_VERSION;
    report.zone = cat::machineZone() + " unless a channel's zone was given (see each manifest)";
    report.fingerprint = key.fingerprint();
    qn::CaseRecord record;
    record.tool = plan.tool;
    record.caseId = plan.caseId;
    record.note = plan.note;
    made.written.assign(plan.channels.size(), {});
    for (std::size_t i = 0; i < plan.channels.size(); ++i) {
        const CaseChannel& c = plan.channels[i];
        qn::SpanExportOptions options = c.what.options;
        options.tool = plan.tool;
        options.burnTime = plan.burnTime;
        options.caseId = plan.caseId;
        options.note = plan.note;
        options.keyPath = plan.keyPath;
        options.masks = plan.masks;
        options.cancel = progress.cancel;
        if (progress.exporting)
            options.progress = [&](double done) { progress.exporting(c, done); };
        const std::string out = (fs::path(plan.dir) / c.file).string();
        const bool ok = exportChannel(c.what.spans, out, options, made.written[i], error);
        if (!ok)
            return stop(c.channel + ": " + error);
        if (progress.exported)
            progress.exported(c, options, made.written[i]);
        record.channels.push_back({c.channel, c.file, c.recordedFrom, c.recordedTo});
        report.channels.push_back({c.channel, c.file, c.recordedFrom, c.recordedTo, firstPicture(out)});
    }
    if (progress.cancel && *progress.cancel)
        return stop("cancelled");
    for (const auto& entry : fs::directory_iterator(plan.dir))
        report.files.push_back({entry.path().filename().string(), qn::sign::fileSha256(entry.path().string())});
    std::sort(report.files.begin(), report.files.end(),
              [](const ReportFile& a, const ReportFile& b) { return a.name < b.name; });
    const std::string pdf = (fs::path(plan.dir) / "report.pdf").string();
    if (!writeCaseReport(report, pdf, error))
        return false;
    made.report = pdf;
    if (!qn::writeCaseManifest(plan.dir, record, plan.keyPath, error))
        return false;
    made.manifest = qn::caseManifestPath(plan.dir);
    return true;
}

void auditCase(cat::Catalogue& catalogue, const CasePlan& plan, const CaseMade& made, std::vector<std::string>& missed)
{
    for (std::size_t i = 0; i < made.written.size(); ++i)
        try {
            cat::auditExport(catalogue, plan.channels[i].channel, plan.fromMs, plan.toMs, made.written[i], plan.caseId);
        } catch (const std::exception& e) {
            missed.push_back(e.what());
        }
    if (made.manifest.empty())
        return;
    catalogue.audit().append("case",
                    (plan.caseId.empty() ? std::string("a case") : "case " + plan.caseId) + " into " +
                        fs::absolute(plan.dir).string() + ": " + std::to_string(plan.channels.size()) + " channels",
                    "case.manifest.json=" + qn::sign::fileSha256(made.manifest));
}

} // namespace orvane::report
