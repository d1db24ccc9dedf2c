// qnplay export and qnplay case: the catalogue gives each channel's spans between two times,
// checked against the files as they are now, the engine joins them and signs the manifest,
// and the catalogue's audit log records it.
#include "export.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Evidence.h"
#include "catalogue/Range.h"
#include "messages.h"
#include "qnevidence.h"
#include "report/Case.h"
#include "report/Export.h"

namespace qnplay {
namespace {

namespace cat = orvane::catalogue;
namespace fs = std::filesystem;

int usage()
{
    std::fprintf(stderr,
                 qnplay::text("qnplay", "usage: qnplay export DIR_OR_DB CHANNEL[,CHANNEL...] FROM TO OUT.mkv|OUT.mp4|FOLDER [OPTIONS]\n"
                                        "       qnplay case DIR_OR_DB FROM TO OUTDIR [--channel CH]... [OPTIONS]\n"
                                        "FROM and TO: YYYY-MM-DD HH:MM:SS[.mmm] of the recorder's clock plus the channel's offset\n"
                                        "OPTIONS: [--db FILE] [--force] [--burn-time] [--case ID] [--note TEXT] [--key FILE.pem]\n"
                                        "         [--mask X,Y,W,H]...: also a working copy with those regions covered\n"));
    return 2;
}

struct Request {
    std::vector<std::string> words;
    std::vector<std::string> channels;  // --channel
    std::string db, caseId, note, key;
    bool burnTime = false;
    std::vector<qn::MaskRect> masks;
};

bool parse(int argc, char** argv, Request& r)
{
    for (int i = 2; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--db") && more)
            r.db = argv[++i];
        else if (!std::strcmp(argv[i], "--case") && more)
            r.caseId = argv[++i];
        else if (!std::strcmp(argv[i], "--note") && more)
            r.note = argv[++i];
        else if (!std::strcmp(argv[i], "--key") && more)
            r.key = argv[++i];
        else if (!std::strcmp(argv[i], "--channel") && more)
            r.channels.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--mask") && more) {
            qn::MaskRect m;
            if (!orvane::report::parseMask(argv[++i], m)) {
                std::fprintf(stderr, qnplay::text("qnplay", "qnplay: --mask takes X,Y,W,H in the picture's pixels: %s\n"), argv[i]);
                return false;
            }
            r.masks.push_back(m);
        } else if (!std::strcmp(argv[i], "--burn-time"))
            r.burnTime = true;
        else
            r.words.push_back(argv[i]);
    }
    return true;
}

// The catalogue of DIR_OR_DB: a folder is indexed into the default catalogue (or --db) first.
std::unique_ptr<cat::Catalogue> open(const std::string& source, const std::string& db)
{
    std::error_code ec;
    const bool folder = !cat::isUri(source) && fs::is_directory(source, ec);
    if (!folder && !cat::isUri(source) && !fs::is_regular_file(source, ec))
        throw std::runtime_error("no such folder or catalogue: " + source);
    auto catalogue = std::make_unique<cat::Catalogue>(folder ? (db.empty() ? cat::defaultPath() : db) : source);
    if (folder) {
        catalogue->indexer().index(source);
        catalogue->setScope(source);
    }
    return catalogue;
}

// The catalogue's word on sources that changed since they were indexed.
void sayReindexed(const std::vector<cat::Damaged>& reindexed)
{
    for (const cat::Damaged& c : reindexed)
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s changed since it was indexed (%s): indexed again\n"), c.path.c_str(),
                     c.reason.c_str());
}

void sayProgress(const std::string& channel, double done)
{
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, qnplay::text("qnplay", "\r%s: exporting %3.0f%%"), channel.c_str(), done * 100);
}

// What a channel's export wrote, the master last, and what the user should know of it.
void sayExported(const orvane::report::PlannedChannel& c, const qn::SpanExportOptions& options,
                 const std::vector<cat::Written>& written)
{
    for (std::size_t i = 1; i < written.size(); ++i)
        std::printf("%s\n", written[i].path.c_str());
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, "\n");
    if (options.zoneAssumed)
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s: no zone given for its clock: %s (the machine's) assumed\n"),
                     c.channel.c_str(), options.zone.c_str());
    std::printf("%s\n", written.front().path.c_str());
}

void sayNotAudited(const std::vector<std::string>& missed)
{
    for (const std::string& why : missed)
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: warning: the export is not in the audit log: %s\n"), why.c_str());
}

// The request's options, the same for export and case.
orvane::report::ExportPlan planOf(const Request& r, std::int64_t from, std::int64_t to)
{
    orvane::report::ExportPlan plan;
    plan.fromMs = from;
    plan.toMs = to;
    plan.caseId = r.caseId;
    plan.note = r.note;
    plan.keyPath = r.key;
    plan.burnTime = r.burnTime;
    plan.masks = r.masks;
    return plan;
}

orvane::report::ExportProgress progressOf(const orvane::report::ExportPlan& plan)
{
    orvane::report::ExportProgress progress;
    progress.exporting = [&plan](std::size_t i, double done) { sayProgress(plan.channels[i].channel, done); };
    progress.exported = sayExported;
    return progress;
}

bool times(const Request& r, std::size_t at, std::int64_t& from, std::int64_t& to)
{
    if (cat::parseTime(r.words[at], from) && cat::parseTime(r.words[at + 1], to) && to > from)
        return true;
    std::fprintf(stderr, qnplay::text("qnplay", "qnplay: FROM and TO must be YYYY-MM-DD HH:MM:SS[.mmm], FROM before TO\n"));
    return false;
}

} // namespace

int exportCommand(int argc, char** argv, bool force)
{
    Request r;
    if (!parse(argc, argv, r))
        return 2;
    std::int64_t from = 0, to = 0;
    if (r.words.size() != 5)
        return usage();
    if (!times(r, 2, from, to))
        return 2;
    std::vector<std::string> channels;
    for (std::size_t at = 0; at <= r.words[1].size();) {
        const std::size_t comma = std::min(r.words[1].find(',', at), r.words[1].size());
        if (comma > at)
            channels.push_back(r.words[1].substr(at, comma - at));
        at = comma + 1;
    }
    std::error_code ec;
    const bool toFolder = fs::is_directory(r.words[4], ec);
    if (channels.empty() || (channels.size() > 1 && !toFolder)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: several channels export into a folder, one file each\n"));
        return 2;
    }
    namespace report = orvane::report;
    try {
        const auto catalogue = open(r.words[0], r.db);
        report::ExportPlan plan = planOf(r, from, to);
        plan.force = force;
        report::planExport(*catalogue, channels, toFolder ? r.words[4] : std::string(), plan);
        if (!toFolder)
            plan.channels.front().out = r.words[4];
        for (const report::PlannedChannel& c : plan.channels) {
            sayReindexed(c.what.reindexed);
            if (!c.problem.empty())
                std::fprintf(stderr, "qnplay: %s\n", c.problem.c_str());
        }
        report::ExportMade made;
        const bool ok = report::makeExport(plan, progressOf(plan), made);
        std::vector<std::string> missed;
        report::auditExports(*catalogue, plan, made, missed);
        sayNotAudited(missed);
        for (const std::string& error : made.errors)
            if (!error.empty())
                std::fprintf(stderr, "%sqnplay: %s\n", ::isatty(STDERR_FILENO) ? "\n" : "", error.c_str());
        const bool planned = std::all_of(plan.channels.begin(), plan.channels.end(),
                                         [](const report::PlannedChannel& c) { return c.problem.empty(); });
        return ok && planned ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
}

int caseCommand(int argc, char** argv)
{
    Request r;
    if (!parse(argc, argv, r))
        return 2;
    namespace report = orvane::report;
    report::CasePlan plan;
    std::int64_t from = 0, to = 0;
    if (r.words.size() != 4)
        return usage();
    if (!times(r, 1, from, to))
        return 2;
    plan.dir = r.words[3];
    if (!report::caseFolderFree(plan.dir)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s exists and is not an empty folder: a case takes a folder of its own\n"),
                     plan.dir.c_str());
        return 1;
    }
    plan.exports = planOf(r, from, to);
    plan.exports.tool = "qnplay case";
    try {
        const auto catalogue = open(r.words[0], r.db);
        const std::vector<std::string> channels =
            r.channels.empty() ? report::channelsRecording(*catalogue, from, to) : r.channels;
        if (channels.empty()) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no channel recorded anything between %s and %s\n"), r.words[1].c_str(),
                         r.words[2].c_str());
            return 1;
        }
        std::string error;
        const bool planned = report::planCase(*catalogue, channels, plan, error);
        for (const report::PlannedChannel& c : plan.exports.channels)
            sayReindexed(c.what.reindexed);
        if (!planned)
            throw std::runtime_error(error);
        report::CaseMade made;
        const bool ok = report::makeCase(plan, progressOf(plan.exports), made, error);
        std::vector<std::string> missed;
        report::auditCase(*catalogue, plan, made, missed);
        sayNotAudited(missed);
        if (!ok)
            throw std::runtime_error(error);
        std::printf("%s\n%s\n", made.report.c_str(), made.manifest.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
}

} // namespace qnplay
