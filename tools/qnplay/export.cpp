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

bool parseMask(const char* text, qn::MaskRect& m)
{
    int used = 0;
    return std::sscanf(text, "%d,%d,%d,%d%n", &m.x, &m.y, &m.width, &m.height, &used) == 4 && !text[used] &&
           m.x >= 0 && m.y >= 0 && m.width > 0 && m.height > 0;
}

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
            if (!parseMask(argv[++i], m)) {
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
    try {
        const auto catalogue = open(r.words[0], r.db);
        int failed = 0;
        for (const std::string& channel : channels) {
            const std::string out =
                toFolder ? (fs::path(r.words[4]) / cat::exportName(channel, from, to)).string() : r.words[4];
            std::string error;
            const bool ok = exportChannel(*catalogue, r, channel, from, to, out, force, error);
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

int caseCommand(int argc, char** argv)
{
    Request r;
    if (!parse(argc, argv, r))
        return 2;
    namespace report = orvane::report;
    report::CasePlan plan;
    if (r.words.size() != 4)
        return usage();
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
        const auto catalogue = open(r.words[0], r.db);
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

} // namespace qnplay
