// qnplay export and qnplay case: the catalogue gives each channel's spans between two times,
// checked against the files as they are now, the engine joins them and signs the manifest,
// and the catalogue's audit log records it.
#include "export.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Evidence.h"
#include "catalogue/Range.h"
#include "messages.h"
#include "qnevidence.h"
#include "report/Case.h"
#include "report/Export.h"
#include "report/VerifyPage.h"

namespace qnplay {
namespace {

namespace cat = orvane::catalogue;
namespace fs = std::filesystem;

// Printed for both export and case, which are registered with this one function. The 2 it returns
// is what Commands::run ends with when the words do not parse; after -h or --help, run ends with 0
// instead.
int usage(std::FILE* to)
{
    std::fprintf(to,
                 qnplay::text("qnplay", "usage: qnplay export DIR_OR_DB CHANNEL[,CHANNEL...] FROM TO OUT.mkv|OUT.mp4|FOLDER [OPTIONS]\n"
                                        "       qnplay case DIR_OR_DB FROM TO OUTDIR [--channel CH]... [OPTIONS]\n"
                                        "FROM and TO: YYYY-MM-DD HH:MM:SS[.mmm] of the recorder's clock plus the channel's offset\n"
                                        "OPTIONS: [--db FILE] [--force] [--burn-time] [--case ID] [--note TEXT] [--key FILE.pem]\n"
                                        "         [--root NAME=PATH]...: where this machine mounts the shares of NAME:/ paths\n"
                                        "         [--mask X,Y,W,H]...: also a working copy with those regions covered\n"
                                        "export: [--verify-page]: also verify.html, which checks the exports in a browser\n"));
    return 2;
}

int summaryUsage(std::FILE* to)
{
    std::fprintf(to,
                 qnplay::text("qnplay", "usage: qnplay summary DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--still-speed N] [--region X,Y,W,H]\n"
                                        "       [--db FILE] [--force] [--case ID] [--note TEXT] [--key FILE.pem] [--root NAME=PATH]...\n"
                                        "a working copy of each channel (every channel with pictures in the range, or those named):\n"
                                        "where the motion index saw movement (in the region, else anywhere in the picture) at 1x,\n"
                                        "the still stretches at N x (every Nth picture; default 60), each picture's recorder time in its time track\n"));
    return 2;
}

// The words and options of one command, filled by CLI11 while it parses. `words` is read by
// position: export holds DIR_OR_DB, the channels, FROM, TO and OUT at 0 to 4, case and summary
// hold DIR_OR_DB, FROM, TO and OUTDIR at 0 to 3. The parser does not fill `masks`: readMasks makes
// them from `maskTexts`.
struct Request {
    std::vector<std::string> words;
    std::vector<std::string> channels;  // --channel
    std::string db, site, caseId, note, key;
    bool force = false;  // export: existing outputs may be replaced; case: its folder must be free anyway
    bool burnTime = false;
    bool verifyPage = false;  // export: verify.html beside the exports
    std::vector<std::string> maskTexts;  // --mask X,Y,W,H, each
    std::vector<qn::MaskRect> masks;
    int stillSpeed = 60;    // summary
    std::string region;     // summary: X,Y,W,H; empty: the whole picture
    std::vector<std::string> rootTexts;  // --root NAME=PATH, each
};

// The catalogue the request names, with its --root mounts; null, said, when it is none.
std::unique_ptr<cat::Catalogue> catalogueOf(const Request& r)
{
    // The mounts are read before the catalogue is opened, so a malformed --root ends the command
    // before a folder is indexed.
    cat::Roots roots;
    if (!readRoots(r.rootTexts, roots)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: --root takes NAME=PATH\n"));
        return nullptr;
    }
    // summary declares no --site, so `site` stays empty there. A null from openCatalogue is passed
    // on, and the callers end with 1.
    auto catalogue = openCatalogue({r.words[0], r.db, r.site});
    if (catalogue)
        catalogue->indexer().setRoots(roots);
    return catalogue;
}

// The masks given, each X,Y,W,H in the picture's pixels; false, said, when one is not.
bool readMasks(Request& r)
{
    // The first bad text ends the reading. Masks read before it stay in the request, but the
    // callers return 2 at once and do not use them.
    for (const std::string& text : r.maskTexts) {
        qn::MaskRect m;
        if (!orvane::report::parseMask(text, m)) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: --mask takes X,Y,W,H in the picture's pixels: %s\n"), text.c_str());
            return false;
        }
        r.masks.push_back(m);
    }
    return true;
}

// The catalogue's word on sources that changed since they were indexed.
void sayReindexed(const std::vector<cat::Damaged>& reindexed)
{
    for (const cat::Damaged& c : reindexed)
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s changed since it was indexed (%s): indexed again\n"), c.path.c_str(),
                     c.reason.c_str());
}

// Redraws one line through the leading \r and leaves it open; sayExported ends it. Off a terminal
// nothing is printed, as the redraws would pile up in a log. `done` is a fraction: 0.42 shows as
// 42%.
void sayProgress(const std::string& channel, double done)
{
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, qnplay::text("qnplay", "\r%s: exporting %3.0f%%"), channel.c_str(), done * 100);
}

// What a channel's export wrote, the master last, and what the user should know of it.
void sayExported(const orvane::report::PlannedChannel& c, const qn::SpanExportOptions& options,
                 const std::vector<cat::Written>& written)
{
    // The master is entry 0, so the loop starts at 1 and front() follows at the end: a master and
    // a working copy print as the working copy, then the master. `written` must not be empty.
    for (std::size_t i = 1; i < written.size(); ++i)
        std::printf("%s\n", written[i].path.c_str());
    // Ends the line sayProgress keeps redrawing, under the same terminal test, so that the notice
    // below does not run on from the percentage.
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, "\n");
    if (options.zoneAssumed)
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s: no zone given for its clock: %s (the machine's) assumed\n"),
                     c.channel.c_str(), options.zone.c_str());
    std::printf("%s\n", written.front().path.c_str());
}

// A warning and no more: neither makeAndAudit nor makeCase lets a missed audit entry change the
// exit status.
void sayNotAudited(const std::vector<std::string>& missed)
{
    for (const std::string& why : missed)
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: warning: the export is not in the audit log: %s\n"), why.c_str());
}

// The request's options, the same for export and case.
orvane::report::ExportPlan planOf(const Request& r, std::int64_t from, std::int64_t to)
{
    // `force`, `tool` and the channels are not set here; the callers add what they need before or
    // while planning. readMasks must have run first for the masks to be there. summary has no
    // --mask or --burn-time, so for it these stay empty and false.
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

// The callback keeps a reference to `plan`, not a copy, so the plan must outlive the returned
// object and its channels must keep their order: the engine's index `i` is looked up in
// plan.channels.
orvane::report::ExportProgress progressOf(const orvane::report::ExportPlan& plan)
{
    orvane::report::ExportProgress progress;
    progress.exporting = [&plan](std::size_t i, double done) { sayProgress(plan.channels[i].channel, done); };
    progress.exported = sayExported;
    return progress;
}

// Writes and audits a planned export (with verify.html in `pageFolder` when it is given, all in
// one transaction), saying on stderr what was read again, what could not be planned and what
// failed; true when every channel was planned and written, and the page.
bool makeAndAudit(cat::Catalogue& catalogue, const orvane::report::ExportPlan& plan, orvane::report::ExportMade& made,
                  const std::string& pageFolder = {})
{
    namespace report = orvane::report;
    // A channel's problem does not stop the export here: the whole plan still goes on to be made,
    // and the problem turns the result false at the end.
    for (const report::PlannedChannel& c : plan.channels) {
        sayReindexed(c.what.reindexed);
        if (!c.problem.empty())
            std::fprintf(stderr, "qnplay: %s\n", c.problem.c_str());
    }
    std::string pageError;
    // An empty `pageFolder` means no page, which is how summary calls this; `pageError` then stays
    // empty.
    const bool ok = pageFolder.empty() ? report::makeExport(plan, progressOf(plan), made)
                                       : report::makeExportsWithPage(pageFolder, plan, progressOf(plan), made, pageError);
    if (!pageError.empty())
        std::fprintf(stderr, "qnplay: %s\n", pageError.c_str());
    // Runs whether or not the export succeeded, with `made` telling what came of it, so a partly
    // failed export reaches the audit step too.
    std::vector<std::string> missed;
    report::auditExports(catalogue, plan, made, missed);
    sayNotAudited(missed);
    // Entries may be empty and are skipped. On a terminal a newline comes first, because a failed
    // channel can leave its progress line open.
    for (const std::string& error : made.errors)
        if (!error.empty())
            std::fprintf(stderr, "%sqnplay: %s\n", ::isatty(STDERR_FILENO) ? "\n" : "", error.c_str());
    // Both parts are needed: `ok` speaks for the writing, the channels' problems for the planning.
    // With two channels, one of which could not be planned, the result is false even if the other
    // was written well.
    return ok && std::all_of(plan.channels.begin(), plan.channels.end(),
                             [](const report::PlannedChannel& c) { return c.problem.empty(); });
}

// Reads FROM at words[at] and TO at words[at + 1]: `at` is 2 for export, whose channels come
// before the times, and 1 for case and summary. Equal times are refused as well, since the range
// would be empty. On false, `from` and `to` may already be changed and must not be used.
bool times(const Request& r, std::size_t at, std::int64_t& from, std::int64_t& to)
{
    if (cat::parseTime(r.words[at], from) && cat::parseTime(r.words[at + 1], to) && to > from)
        return true;
    std::fprintf(stderr, qnplay::text("qnplay", "qnplay: FROM and TO must be YYYY-MM-DD HH:MM:SS[.mmm], FROM before TO\n"));
    return false;
}

// Checks the words and the output first and opens the catalogue last, because opening may index a
// whole folder. Ends with 2 when the arguments are wrong, and with 1 when a file is in the way,
// the catalogue does not open or an export fails.
int exportChannels(Request& r)
{
    if (!readMasks(r))
        return 2;
    std::int64_t from = 0, to = 0;
    if (!times(r, 2, from, to))
        return 2;
    std::vector<std::string> channels;
    // Splits at the commas and drops empty names: "a,,b" gives "a" at 0, nothing at 2, "b" at 3,
    // then `at` is 5, past the size of 4, and the loop ends.
    for (std::size_t at = 0; at <= r.words[1].size();) {
        // Without a further comma find gives npos; taking the size instead ends the loop, where
        // npos + 1 would wrap to 0 and start over.
        const std::size_t comma = std::min(r.words[1].find(',', at), r.words[1].size());
        if (comma > at)
            channels.push_back(r.words[1].substr(at, comma - at));
        at = comma + 1;
    }
    std::error_code ec;
    // With the error code a path that does not exist gives false instead of an exception, which
    // nothing would catch here. Such a path is therefore taken as the name of a file to write.
    const bool toFolder = fs::is_directory(r.words[4], ec);
    // A word of nothing but commas leaves no channel and is refused here too.
    if (channels.empty() || (channels.size() > 1 && !toFolder)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: several channels export into a folder, one file each\n"));
        return 2;
    }
    namespace report = orvane::report;
    std::string folder = toFolder ? r.words[4] : fs::path(r.words[4]).parent_path().string();
    // "cam.mkv" has no parent path. The folder must not stay empty, as makeAndAudit takes an empty
    // one to mean that no page is wanted.
    if (folder.empty())
        folder = ".";
    const std::string page = (fs::path(folder) / report::kVerifyPageName).string();
    // symlink_status does not follow links, so a link to a missing target also counts as existing.
    // The test comes before the export, so no footage is written when the page is refused.
    if (r.verifyPage && !r.force && fs::exists(fs::symlink_status(page, ec))) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s exists; give --force to replace it\n"), page.c_str());
        return 1;
    }
    try {
        const auto catalogue = catalogueOf(r);
        if (!catalogue)
            return 1;
        report::ExportPlan plan = planOf(r, from, to);
        plan.force = r.force;
        // Into a folder, planning names the files. For a single file it gets an empty folder and
        // the name is set afterwards; the check above leaves exactly one channel in that case, so
        // front() is that channel.
        report::planExport(*catalogue, channels, toFolder ? r.words[4] : std::string(), plan);
        if (!toFolder)
            plan.channels.front().out = r.words[4];
        report::ExportMade made;
        const bool ok = makeAndAudit(*catalogue, plan, made, r.verifyPage ? folder : std::string());
        if (r.verifyPage && std::any_of(made.written.begin(), made.written.end(), [](const auto& w) { return !w.empty(); }))
            std::printf("%s\n", page.c_str());
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
}

// Like exportChannels, but the channels come from --channel, and the results are one report and
// one manifest. planCase and makeCase answer with false and a text; these are thrown so that the
// one catch prints them and ends with 1.
int makeCase(Request& r)
{
    if (!readMasks(r))
        return 2;
    namespace report = orvane::report;
    report::CasePlan plan;
    std::int64_t from = 0, to = 0;
    if (!times(r, 1, from, to))
        return 2;
    plan.dir = r.words[3];
    // Tested before the catalogue is opened, and --force does not change the answer.
    if (!report::caseFolderFree(plan.dir)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s exists and is not an empty folder: a case takes a folder of its own\n"),
                     plan.dir.c_str());
        return 1;
    }
    plan.exports = planOf(r, from, to);
    plan.exports.tool = "qnplay case";
    try {
        const auto catalogue = catalogueOf(r);
        if (!catalogue)
            return 1;
        // Channels named with --channel are taken as given, so the list can be empty only when
        // none were named and none recorded in the range.
        const std::vector<std::string> channels =
            r.channels.empty() ? report::channelsRecording(*catalogue, from, to) : r.channels;
        if (channels.empty()) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no channel recorded anything between %s and %s\n"), r.words[1].c_str(),
                         r.words[2].c_str());
            return 1;
        }
        std::string error;
        const bool planned = report::planCase(*catalogue, channels, plan, error);
        // Said before the planning result is looked at, so that the user learns what was indexed
        // again even when the plan failed.
        for (const report::PlannedChannel& c : plan.exports.channels)
            sayReindexed(c.what.reindexed);
        if (!planned)
            throw std::runtime_error(error);
        report::CaseMade made;
        const bool ok = report::makeCase(plan, progressOf(plan.exports), made, error);
        // The audit comes before the test of `ok`: a case that failed is handed to it as well.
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

int makeSummary(Request& r)
{
    namespace report = orvane::report;
    std::int64_t from = 0, to = 0;
    if (!times(r, 1, from, to))
        return 2;
    // Read only when --region was given; without it planSummary gets a null pointer, which stands
    // for the whole picture.
    qn::MaskRect region;
    if (!r.region.empty() && !report::parseMask(r.region, region)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: --region takes X,Y,W,H in the picture's pixels: %s\n"), r.region.c_str());
        return 2;
    }
    // At 1 the still stretches would play no faster than the motion. With the default of 60, a
    // still minute plays in one second.
    if (r.stillSpeed < 2) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: --still-speed takes a whole number of 2 or more\n"));
        return 2;
    }
    const std::string& folder = r.words[3];
    std::error_code ec;
    // create_directories gives false for a folder that exists already, so the first test is needed
    // to accept one.
    if (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: cannot make the folder %s\n"), folder.c_str());
        return 1;
    }
    try {
        const auto catalogue = catalogueOf(r);
        if (!catalogue)
            return 1;
        const std::vector<std::string> channels = r.channels.empty() ? report::channelsRecording(*catalogue, from, to) : r.channels;
        if (channels.empty()) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no channel recorded anything between %s and %s\n"), r.words[1].c_str(),
                         r.words[2].c_str());
            return 1;
        }
        report::ExportPlan plan = planOf(r, from, to);
        plan.tool = "qnplay summary";
        plan.force = r.force;
        report::planSummary(*catalogue, channels, folder, r.region.empty() ? nullptr : &region, r.stillSpeed, plan);
        report::ExportMade made;
        const bool ok = makeAndAudit(*catalogue, plan, made);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
}

// The words and options export and case share.
void addExportOptions(CLI::App& c, Request& r, int words)
{
    // Exactly `words` words must be given, which is what lets the commands index `words` without
    // checking its size.
    c.add_option("WORDS", r.words)->expected(words)->required();
    c.add_option("--db", r.db);
    c.add_option("--site", r.site);
    c.add_flag("--force", r.force);
    c.add_flag("--burn-time", r.burnTime);
    c.add_option("--case", r.caseId);
    c.add_option("--note", r.note);
    c.add_option("--key", r.key);
    // One value for each --mask. Otherwise a list option would also swallow the words after it,
    // such as DIR_OR_DB; several masks are given by repeating the option.
    c.add_option("--mask", r.maskTexts)->allow_extra_args(false);
    c.add_option("--root", r.rootTexts)->allow_extra_args(false);
}

} // namespace

// Each command gets a Request of its own. CLI11 keeps references into it and writes there during
// the parse, after this function has returned, so the callback stored in `commands` shares
// ownership and keeps it alive until the command has run.
void addExportCommands(Commands& commands)
{
    auto e = std::make_shared<Request>();
    CLI::App& exporting = commands.add("export", [e] { return exportChannels(*e); }, usage);
    addExportOptions(exporting, *e, 5);  // DIR_OR_DB CHANNEL FROM TO OUT
    exporting.add_flag("--verify-page", e->verifyPage);
    auto c = std::make_shared<Request>();
    CLI::App& making = commands.add("case", [c] { return makeCase(*c); }, usage);
    addExportOptions(making, *c, 4);  // DIR_OR_DB FROM TO OUTDIR
    making.add_option("--channel", c->channels)->allow_extra_args(false);
    auto s = std::make_shared<Request>();
    CLI::App& summary = commands.add("summary", [s] { return makeSummary(*s); }, summaryUsage);
    // Declared one by one rather than through addExportOptions, which would also bring --site,
    // --burn-time and --mask.
    summary.add_option("WORDS", s->words)->expected(4)->required();  // DIR_OR_DB FROM TO OUTDIR
    summary.add_option("--db", s->db);
    summary.add_flag("--force", s->force);
    summary.add_option("--case", s->caseId);
    summary.add_option("--note", s->note);
    summary.add_option("--key", s->key);
    summary.add_option("--channel", s->channels)->allow_extra_args(false);
    summary.add_option("--still-speed", s->stillSpeed);
    summary.add_option("--region", s->region);
    summary.add_option("--root", s->rootTexts)->allow_extra_args(false);
}

} // namespace qnplay
