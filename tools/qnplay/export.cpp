// qnplay export and qnplay case: the catalogue gives each channel's spans between two times,
// checked against the files as they are now, the engine joins them and signs the manifest,
// and the catalogue's audit log records it.
#include "export.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "CaseReport.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Evidence.h"
#include "catalogue/Range.h"
#include "catalogue/Zone.h"
#include "messages.h"
#include "qncase.h"
#include "qnevidence.h"
#include "qnsign.h"
#include "session.h"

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
        catalogue->index(source);
        catalogue->setScope(source);
    }
    return catalogue;
}

std::string workingCopyName(const std::string& out)
{
    const fs::path p(out);
    return (p.parent_path() / (p.stem().string() + ".working" + p.extension().string())).string();
}

// One channel's export to `out` (and its working copy with the masks); the audit log gets it.
bool exportChannel(cat::Catalogue& catalogue, const Request& r, const std::string& channel, std::int64_t from,
                   std::int64_t to, const std::string& out, bool force, const char* tool, std::string& error)
{
    cat::ChannelExport job;
    if (!cat::prepareExport(catalogue, channel, from, to, job, error))
        return false;
    for (const cat::Damaged& c : job.reindexed)
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s changed since it was indexed (%s): indexed again\n"), c.path.c_str(),
                     c.reason.c_str());
    const std::vector<qn::ExportSpan>& spans = job.spans;
    if (spans.empty())
        return (error = channel + " recorded nothing between " + cat::formatTime(from) + " and " + cat::formatTime(to),
                false);
    qn::SpanExportOptions& options = job.options;
    options.tool = tool;
    options.force = force;
    options.burnTime = r.burnTime;
    options.caseId = r.caseId;
    options.note = r.note;
    options.keyPath = r.key;
    const bool terminal = ::isatty(STDERR_FILENO);
    options.progress = [&](double done) {
        if (terminal)
            std::fprintf(stderr, qnplay::text("qnplay", "\r%s: exporting %3.0f%%"), channel.c_str(), done * 100);
    };
    std::string sha256;
    options.sha256 = &sha256;
    bool ok = qn::exportSpans(spans, out.c_str(), options, error);
    std::vector<cat::Written> written;
    if (ok)
        written.push_back({out, sha256});
    if (ok && !r.masks.empty()) {
        options.masks = r.masks;
        options.masterFile = fs::path(out).filename().string();
        options.masterSha256 = sha256;
        const std::string working = workingCopyName(out);
        ok = qn::exportSpans(spans, working.c_str(), options, error);
        if (ok) {
            std::printf("%s\n", working.c_str());
            written.push_back({working, sha256});
        }
    }
    if (terminal)
        std::fprintf(stderr, "\n");
    if (ok && options.zoneAssumed)
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s: no zone given for its clock: %s (the machine's) assumed\n"), channel.c_str(),
                     options.zone.c_str());
    try {
        cat::auditExport(catalogue, channel, from, to, written, r.caseId);
    } catch (const std::exception& e) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: warning: the export is not in the audit log: %s\n"), e.what());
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
            const bool ok = exportChannel(*catalogue, r, channel, from, to, out, force, "qnplay export", error);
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
    std::int64_t from = 0, to = 0;
    if (r.words.size() != 4)
        return usage();
    if (!times(r, 1, from, to))
        return 2;
    const std::string dir = r.words[3];
    std::error_code ec;
    if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec))) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s exists and is not an empty folder: a case takes a folder of its own\n"),
                     dir.c_str());
        return 1;
    }
    try {
        const auto catalogue = open(r.words[0], r.db);
        std::vector<std::string> channels = r.channels;
        if (channels.empty())
            for (const std::string& c : catalogue->channels())
                if (!catalogue->spans(c, from, to + 1).empty())
                    channels.push_back(c);
        if (channels.empty()) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no channel recorded anything between %s and %s\n"), r.words[1].c_str(),
                         r.words[2].c_str());
            return 1;
        }
        fs::create_directories(dir);
        qn::CaseRecord record;
        record.caseId = r.caseId;
        record.note = r.note;
        qnreport::CaseReport report;
        report.caseId = r.caseId;
        report.note = r.note;
        report.user = qn::sign::userName();
        report.host = qn::sign::hostName();
        report.madeUtc = cat::formatTime(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
        report.program = "Orvane " ORVANE_VERSION;
        report.zone = cat::machineZone() + " unless a channel's zone was given (see each manifest)";
        qn::sign::Key key;
        std::string error;
        if (!qn::sign::signingKey(r.key, key, error))
            throw std::runtime_error(error);
        report.fingerprint = key.fingerprint();
        const std::string pictures = (fs::temp_directory_path() / ("qnplay-case-" + std::to_string(::getpid()))).string();
        fs::create_directories(pictures);
        for (const std::string& channel : channels) {
            const std::string name = cat::exportName(channel, from, to);
            const std::string out = (fs::path(dir) / name).string();
            if (!exportChannel(*catalogue, r, channel, from, to, out, false, "qnplay case", error)) {
                fs::remove_all(pictures);
                std::fprintf(stderr, "qnplay: %s: %s\n", channel.c_str(), error.c_str());
                return 1;
            }
            std::printf("%s\n", out.c_str());
            // What the channel recorded of the range, which may start late or end early.
            const std::vector<cat::Span> held = catalogue->spans(channel, from, to + 1);
            const std::string first = cat::formatTime(held.empty() ? from : std::max(from, held.front().fromMs));
            const std::string last = cat::formatTime(held.empty() ? to : std::min(to, held.back().toMs));
            record.channels.push_back({channel, name, first, last});
            const std::string bmp = pictures + "/" + std::to_string(record.channels.size()) + ".bmp";
            report.channels.push_back(
                {channel, name, first, last, snapshotAt(out.c_str(), 0, bmp.c_str()) ? bmp : std::string()});
        }
        for (const auto& entry : fs::directory_iterator(dir))
            report.files.push_back({entry.path().filename().string(), qn::sign::fileSha256(entry.path().string())});
        std::sort(report.files.begin(), report.files.end(),
                  [](const qnreport::ReportFile& a, const qnreport::ReportFile& b) { return a.name < b.name; });
        const std::string pdf = (fs::path(dir) / "report.pdf").string();
        const bool reported = qnreport::writeCaseReport(report, pdf, error);
        fs::remove_all(pictures);
        if (!reported || !qn::writeCaseManifest(dir, record, r.key, error)) {
            std::fprintf(stderr, "qnplay: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n%s\n", pdf.c_str(), qn::caseManifestPath(dir).c_str());
        catalogue->audit("case", (r.caseId.empty() ? std::string("a case") : "case " + r.caseId) + " into " +
                                     fs::absolute(dir).string() + ": " + std::to_string(channels.size()) + " channels",
                         "case.manifest.json=" + qn::sign::fileSha256(qn::caseManifestPath(dir)));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
}

} // namespace qnplay
