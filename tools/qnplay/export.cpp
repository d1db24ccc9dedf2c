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
    bool force = false;  // export: existing outputs may be replaced; case: its folder must be free anyway
    bool burnTime = false;
    std::vector<std::string> maskTexts;  // --mask X,Y,W,H, each
    std::vector<qn::MaskRect> masks;
};

// The masks given, each X,Y,W,H in the picture's pixels; false, said, when one is not.
bool readMasks(Request& r)
{
    for (const std::string& text : r.maskTexts) {
        qn::MaskRect m;
        if (!readRegion(text, m)) {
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

void sayProgress(const std::string& channel, double done)
{
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, qnplay::text("qnplay", "\r%s: exporting %3.0f%%"), channel.c_str(), done * 100);
}

// What a channel's export wrote besides the master, and what the user should know of it.
void sayExported(const std::string& channel, const qn::SpanExportOptions& options, const std::vector<cat::Written>& written)
{
    for (std::size_t i = 1; i < written.size(); ++i)
        std::printf("%s\n", written[i].path.c_str());
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, "\n");
    if (options.zoneAssumed)
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s: no zone given for its clock: %s (the machine's) assumed\n"), channel.c_str(),
                     options.zone.c_str());
}

void sayNotAudited(const std::string& why)
{
    std::fprintf(stderr, qnplay::text("qnplay", "qnplay: warning: the export is not in the audit log: %s\n"), why.c_str());
}

// One channel's export to `out` (and its working copy with the masks); the audit log gets it.
bool exportChannel(cat::Catalogue& catalogue, const Request& r, const std::string& channel, std::int64_t from,
                   std::int64_t to, const std::string& out, bool force, std::string& error)
{
    cat::ChannelExport job;
    if (!cat::prepareExport(catalogue, channel, from, to, job, error))
        return false;
    sayReindexed(job.reindexed);
    if (job.spans.empty())
        return (error = channel + " recorded nothing between " + cat::formatTime(from) + " and " + cat::formatTime(to),
                false);
    qn::SpanExportOptions& options = job.options;
    options.force = force;
    options.burnTime = r.burnTime;
    options.caseId = r.caseId;
    options.note = r.note;
    options.keyPath = r.key;
    options.masks = r.masks;
    options.progress = [&](double done) { sayProgress(channel, done); };
    std::vector<cat::Written> written;
    const bool ok = orvane::report::exportChannel(job.spans, out, options, written, error);
    if (written.empty() && ::isatty(STDERR_FILENO))
        std::fprintf(stderr, "\n");
    if (!written.empty())
        sayExported(channel, options, written);
    try {
        cat::auditExport(catalogue, channel, from, to, written, r.caseId);
    } catch (const std::exception& e) {
        sayNotAudited(e.what());
    }
    return ok;
}

bool times(const Request& r, std::size_t at, std::int64_t& from, std::int64_t& to)
{
    if (cat::parseTime(r.words[at], from) && cat::parseTime(r.words[at + 1], to) && to > from)
        return true;
    std::fprintf(stderr, qnplay::text("qnplay", "qnplay: FROM and TO must be YYYY-MM-DD HH:MM:SS[.mmm], FROM before TO\n"));
    return false;
}

int exportChannels(Request& r)
{
    if (!readMasks(r))
        return 2;
    std::int64_t from = 0, to = 0;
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
    try {
        const auto catalogue = openCatalogue({r.words[0], r.db});
        if (!catalogue)
            return 1;
        int failed = 0;
        for (const std::string& channel : channels) {
            const std::string out =
                toFolder ? (fs::path(r.words[4]) / cat::exportName(channel, from, to)).string() : r.words[4];
            std::string error;
            const bool ok = exportChannel(*catalogue, r, channel, from, to, out, r.force, error);
            if (ok)
                std::printf("%s\n", out.c_str());
            else
                std::fprintf(stderr, "qnplay: %s\n", error.c_str());
            failed += !ok;
        }
        return failed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
}

int makeCase(Request& r)
{
    if (!readMasks(r))
        return 2;
    namespace report = orvane::report;
    report::CasePlan plan;
    if (!times(r, 1, plan.fromMs, plan.toMs))
        return 2;
    plan.dir = r.words[3];
    if (!report::caseFolderFree(plan.dir)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s exists and is not an empty folder: a case takes a folder of its own\n"),
                     plan.dir.c_str());
        return 1;
    }
    plan.caseId = r.caseId;
    plan.note = r.note;
    plan.keyPath = r.key;
    plan.burnTime = r.burnTime;
    plan.masks = r.masks;
    try {
        const auto catalogue = openCatalogue({r.words[0], r.db});
        if (!catalogue)
            return 1;
        const std::vector<std::string> channels =
            r.channels.empty() ? report::channelsRecording(*catalogue, plan.fromMs, plan.toMs) : r.channels;
        if (channels.empty()) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no channel recorded anything between %s and %s\n"), r.words[1].c_str(),
                         r.words[2].c_str());
            return 1;
        }
        std::string error;
        const bool planned = report::planCase(*catalogue, channels, plan, error);
        for (const report::CaseChannel& c : plan.channels)
            sayReindexed(c.what.reindexed);
        if (!planned)
            throw std::runtime_error(error);
        report::CaseProgress progress;
        progress.exporting = [](const report::CaseChannel& c, double done) { sayProgress(c.channel, done); };
        progress.exported = [&](const report::CaseChannel& c, const qn::SpanExportOptions& options,
                                const std::vector<cat::Written>& written) {
            sayExported(c.channel, options, written);
            std::printf("%s\n", written.front().path.c_str());
        };
        report::CaseMade made;
        const bool ok = report::makeCase(plan, progress, made, error);
        std::vector<std::string> missed;
        report::auditCase(*catalogue, plan, made, missed);
        for (const std::string& why : missed)
            sayNotAudited(why);
        if (!ok)
            throw std::runtime_error(error);
        std::printf("%s\n%s\n", made.report.c_str(), made.manifest.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
}

// The words and options export and case share.
void addExportOptions(CLI::App& c, Request& r, int words)
{
    c.add_option("WORDS", r.words)->expected(words)->required();
    c.add_option("--db", r.db);
    c.add_flag("--force", r.force);
    c.add_flag("--burn-time", r.burnTime);
    c.add_option("--case", r.caseId);
    c.add_option("--note", r.note);
    c.add_option("--key", r.key);
    c.add_option("--mask", r.maskTexts)->allow_extra_args(false);
}

} // namespace

void addExportCommands(Commands& commands)
{
    auto e = std::make_shared<Request>();
    addExportOptions(commands.add("export", [e] { return exportChannels(*e); }, usage), *e, 5);  // DIR_OR_DB CHANNEL FROM TO OUT
    auto c = std::make_shared<Request>();
    CLI::App& making = commands.add("case", [c] { return makeCase(*c); }, usage);
    addExportOptions(making, *c, 4);  // DIR_OR_DB FROM TO OUTDIR
    making.add_option("--channel", c->channels)->allow_extra_args(false);
}

} // namespace qnplay
