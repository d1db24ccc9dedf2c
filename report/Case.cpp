// The case's exports go one after another into its folder; the report lists every file the
// folder then holds, and the case manifest is written last, over all of them. The folder is
// made as one transaction whose journal is in the folder above (the manifest lists every file
// in the case's own): a failure, a cancel or a kill leaves no file of the case behind.
#include "report/Case.h"

#include "catalogue/Range.h"
#include "catalogue/Zone.h"
#include "qncase.h"
#include "qnmedia.h"
#include "qnsign.h"
#include "qnthumbnail.h"
#include "report/CaseReport.h"
#include "report/VerifyPage.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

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

// Where the journal of the case in `dir` goes: the folder above it.
std::string journalFolder(const std::string& dir)
{
    fs::path p = fs::absolute(dir).lexically_normal();
    if (!p.has_filename())
        p = p.parent_path();
    return p.parent_path().string();
}

} // namespace

bool caseFolderFree(const std::string& dir)
{
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        // The half-written files of the export a kill stopped, then every file of its case.
        qn::recoverAbandonedWrites(dir);
        qn::recoverAbandonedWrites(journalFolder(dir));
    }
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
    planExport(catalogue, channels, plan.dir, plan.exports);
    for (PlannedChannel& c : plan.exports.channels) {
        if (!c.problem.empty())
            return (error = c.channel + ": " + c.problem, false);
        // MP4, which every browser plays (verify.html shows each channel), the pictures as in
        // any export; sound that MP4 cannot hold becomes AAC.
        c.out = fs::path(c.out).replace_extension(".mp4").string();
    }
    return true;
}

bool makeCase(const CasePlan& plan, const ExportProgress& progress, CaseMade& made, std::string& error)
{
    const ExportPlan& exports = plan.exports;
    std::error_code ec;
    if (!fs::create_directories(plan.dir, ec) && ec)
        return (error = "cannot make " + plan.dir + ": " + ec.message(), false);
    qn::sign::Key key;
    if (!qn::sign::signingKey(exports.keyPath, key, error))
        return false;
    qn::FolderTransaction transaction;
    if (!transaction.begin(journalFolder(plan.dir), error))
        return (error = "cannot make the case in " + plan.dir + ": " + error, false);
    // Not made: what was written goes as makeCase returns, and is no export of the audit log.
    const auto stop = [&](const std::string& why) {
        made.exports.written.assign(exports.channels.size(), {});
        error = why;
        return false;
    };
    CaseReport report;
    report.caseId = exports.caseId;
    report.note = exports.note;
    report.user = qn::sign::userName();
    report.host = qn::sign::hostName();
    report.madeUtc = cat::formatTime(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    report.program = "Orvane " ORVANE_VERSION;
    report.zone = cat::machineZone() + " unless a channel's zone was given (see each manifest)";
    report.fingerprint = key.fingerprint();
    qn::CaseRecord record;
    record.tool = exports.tool;
    record.caseId = exports.caseId;
    record.note = exports.note;
    record.auditLog = exports.auditLog;
    made.exports.written.assign(exports.channels.size(), {});
    made.exports.errors.assign(exports.channels.size(), {});
    // The exports' hashes as they were written; the rest of the folder is hashed once here.
    std::map<std::string, std::string> known;
    for (std::size_t i = 0; i < exports.channels.size(); ++i) {
        const PlannedChannel& c = exports.channels[i];
        if (!makeChannel(exports, i, progress, made.exports, &transaction))
            return stop(c.channel + ": " + made.exports.errors[i]);
        for (const cat::Written& w : made.exports.written[i])
            known[fs::path(w.path).filename().string()] = w.sha256;
        const std::string file = fs::path(c.out).filename().string();
        record.channels.push_back({c.channel, file, c.recordedFrom, c.recordedTo});
        report.channels.push_back({c.channel, file, c.recordedFrom, c.recordedTo, firstPicture(c.out)});
    }
    if (progress.cancel && *progress.cancel)
        return stop("cancelled");
    std::vector<qn::CaseFile> files;
    const auto add = [&](const fs::path& path) {
        const std::string name = path.filename().string();
        const auto k = known.find(name);
        files.push_back({name, static_cast<std::int64_t>(fs::file_size(path, ec)),
                         k != known.end() ? k->second : qn::sign::fileSha256(path.string())});
    };
    // The page goes in before the report and the manifest, which list it as any other file.
    const std::string page = verifyPageHtml(VerifyPage{true, {}, key.publicPem()});
    if (!transaction.write((fs::path(plan.dir) / kVerifyPageName).string(), page, error))
        return stop(error);
    known[kVerifyPageName] = qn::sign::sha256(page);
    for (const auto& entry : fs::directory_iterator(plan.dir))
        add(entry.path());
    std::sort(files.begin(), files.end(), [](const qn::CaseFile& a, const qn::CaseFile& b) { return a.name < b.name; });
    for (const qn::CaseFile& f : files)
        report.files.push_back({f.name, f.sha256});
    const std::string pdf = (fs::path(plan.dir) / "report.pdf").string();
    std::string bytes;
    if (!caseReportPdf(report, plan.dir, bytes, error) || !transaction.write(pdf, bytes, error))
        return stop(error);
    files.push_back({"report.pdf", static_cast<std::int64_t>(bytes.size()), qn::sign::sha256(bytes)});
    if (!qn::writeCaseManifest(plan.dir, record, files, exports.keyPath, error, &made.manifestSha256, &transaction))
        return stop(error);
    transaction.commit();
    made.report = pdf;
    made.manifest = qn::caseManifestPath(plan.dir);
    return true;
}

void auditCase(cat::Catalogue& catalogue, const CasePlan& plan, const CaseMade& made, std::vector<std::string>& missed)
{
    auditExports(catalogue, plan.exports, made.exports, missed);
    if (made.manifest.empty())
        return;
    catalogue.audit().append("case",
                    (plan.exports.caseId.empty() ? std::string("a case") : "case " + plan.exports.caseId) + " into " +
                        fs::absolute(plan.dir).string() + ": " + std::to_string(plan.exports.channels.size()) + " channels",
                    "case.manifest.json=" + made.manifestSha256);
}

} // namespace orvane::report
