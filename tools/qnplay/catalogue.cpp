// The catalogue commands. Times are printed as the catalogue gives them: the recorder's clock
// plus the channel's offset. DB is a database file or a postgresql:// URI.
#include "catalogue.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Motion.h"
#include "catalogue/Queue.h"
#include "catalogue/Zone.h"
#include "messages.h"

namespace {

namespace cat = orvane::catalogue;

// The words and switches after the command's name.
struct Arguments {
    std::vector<std::string> words;
    std::string db;
    cat::Roots roots;
    bool queue = false;
    bool motion = false;
    bool untilEmpty = false;
    int jobs = 1;
    int leaseSeconds = 1800;
};

bool number(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

// False when a switch is unknown or lacks its value, or the words are fewer than `words` or
// more than `most` (`words` when 0).
bool parse(int argc, char** argv, std::size_t words, Arguments& a, std::size_t most = 0)
{
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool value = i + 1 < argc;
        if (arg == "--db" && value)
            a.db = argv[++i];
        else if (arg == "--root" && value) {
            cat::Root root;
            if (!cat::parseRoot(argv[++i], root))
                return false;
            a.roots.push_back(root);
        } else if (arg == "--jobs" && value) {
            if (!number(argv[++i], 1, 64, a.jobs))
                return false;
        } else if (arg == "--lease" && value) {
            if (!number(argv[++i], 1, 7 * 86400, a.leaseSeconds))
                return false;
        } else if (arg == "--queue")
            a.queue = true;
        else if (arg == "--motion")
            a.motion = true;
        else if (arg == "--until-empty")
            a.untilEmpty = true;
        else if (arg.rfind("--", 0) == 0)
            return false;
        else
            a.words.push_back(arg);
    }
    return a.words.size() >= words && a.words.size() <= std::max(words, most);
}

int usage()
{
    std::fprintf(stderr,
                 "usage: qnplay index DIR [--db DB] [--motion] [--queue [--root NAME=PATH]...] |\n"
                 "              at DIR_OR_DB \"YYYY-MM-DD HH:MM:SS[.mmm]\" [--db DB] |\n"
                 "              worker --db DB [--until-empty] [--jobs N] [--root NAME=PATH]... [--lease SECONDS] |\n"
                 "              status --db DB\n"
                 "DB: a database file or postgresql:///NAME?host=... (a password only in ~/.pgpass or PGPASSWORD)\n");
    return 2;
}

int failed(const std::exception& e)
{
    std::fprintf(stderr, "qnplay: %s\n", e.what());
    return 1;
}

// On a terminal, a progress line on stderr.
std::function<void(int, int, const std::string&)> progressLine(const char* what)
{
    if (!::isatty(STDERR_FILENO))
        return {};
    return [what](int done, int total, const std::string&) {
        std::fprintf(stderr, "\r%s %d/%d%s", what, done, total, done == total ? "\n" : "");
    };
}

std::string timeOrDash(const std::optional<std::int64_t>& ms) { return ms ? cat::formatTime(*ms) : "-"; }

void printStatus(const cat::QueueStatus& s)
{
    std::printf("pending %d\nworking %d\ndone %d\nfailed %d\n", s.pending, s.working, s.done, s.failed);
    for (const cat::Damaged& f : s.failures)
        std::printf("failed\t%s\t%s\n", f.path.c_str(), f.reason.c_str());
}

} // namespace

void indexFolder(cat::Catalogue& catalogue, const std::string& folder)
{
    cat::IndexOptions options;
    options.progress = progressLine(qnplay::text("qnplay", "indexing"));
    catalogue.indexer().index(folder, options);
    catalogue.setScope(folder);
}

std::unique_ptr<cat::Catalogue> openFolderOrDb(const std::string& where, const std::string& db, bool& folder)
{
    std::error_code ec;
    folder = !cat::isUri(where) && std::filesystem::is_directory(where, ec);
    if (!folder && !cat::isUri(where) && !std::filesystem::is_regular_file(where, ec)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no such folder or catalogue: %s\n"), where.c_str());
        return nullptr;
    }
    auto catalogue = std::make_unique<cat::Catalogue>(folder ? (db.empty() ? cat::defaultPath() : db) : where);
    if (folder)
        indexFolder(*catalogue, where);
    return catalogue;
}

int indexCommand(int argc, char** argv)
{
    Arguments a;
    if (!parse(argc, argv, 1, a) || (!a.queue && !a.roots.empty()))
        return usage();
    try {
        cat::Catalogue catalogue(a.db.empty() ? cat::defaultPath() : a.db);
        if (a.queue) {
            cat::WorkQueue& queue = catalogue.queue();
            const int files = queue.enqueue(a.words[0], a.roots, a.motion);
            std::printf("queued %d files\n", files);
            printStatus(queue.status());
            return 0;
        }
        indexFolder(catalogue, a.words[0]);
        std::vector<cat::Damaged> damaged = catalogue.footage().damaged();
        if (a.motion) {
            cat::MotionIndexOptions options;
            options.progress = progressLine(qnplay::text("qnplay", "motion"));
            catalogue.motion().index(a.words[0], options);
            const std::vector<cat::Damaged> partial = catalogue.motion().damaged(a.words[0]);
            damaged.insert(damaged.end(), partial.begin(), partial.end());
        }
        for (const cat::Recording& r : catalogue.footage().recordings())
            std::printf("%s\t%s\t%s\t%s\n", r.channel.c_str(), timeOrDash(r.startMs).c_str(), timeOrDash(r.endMs).c_str(),
                        r.path.c_str());
        for (const cat::Damaged& d : damaged)
            std::fprintf(stderr, "qnplay: %s: %s\n", d.path.c_str(), d.reason.c_str());
    } catch (const std::exception& e) {
        return failed(e);
    }
    return 0;
}

int atCommand(int argc, char** argv)
{
    Arguments a;
    std::int64_t ms = 0;
    if (!parse(argc, argv, 2, a) || a.queue || a.motion || !a.roots.empty())
        return usage();
    if (!cat::parseTime(a.words[1], ms)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the time must be YYYY-MM-DD HH:MM:SS[.mmm]: %s\n"), a.words[1].c_str());
        return 2;
    }
    try {
        bool folder = false;
        const std::unique_ptr<cat::Catalogue> catalogue = openFolderOrDb(a.words[0], a.db, folder);
        if (!catalogue)
            return 1;
        for (const std::string& channel : catalogue->footage().channels()) {
            if (const auto hit = catalogue->footage().at(channel, ms))
                std::printf("%s\t%s\t%.3f\n", channel.c_str(), hit->path.c_str(), hit->seconds);
            else
                std::printf("%s\t-\n", channel.c_str());
        }
    } catch (const std::exception& e) {
        return failed(e);
    }
    return 0;
}

int workerCommand(int argc, char** argv)
{
    Arguments a;
    if (!parse(argc, argv, 0, a) || a.db.empty() || a.queue || a.motion)
        return usage();
    // What a file was queued for: --motion given to `index --queue` has it analysed too.
    cat::WorkerOptions options;
    options.roots = a.roots;
    options.jobs = a.jobs;
    options.untilEmpty = a.untilEmpty;
    options.lease = std::chrono::seconds(a.leaseSeconds);
    options.motion = [](const std::string& local, const qn::FileIndex& index) -> cat::WorkerOptions::KeepMotion {
        auto motion = cat::analyseMotionOf(local, index);
        if (!motion)
            return {};
        return [grid = std::move(*motion)](cat::Catalogue& c, const std::string& stored) { c.motion().keep(stored, grid); };
    };
    options.progress = [](const std::string& path, const std::string& error) {
        if (!error.empty())
            std::fprintf(stderr, "qnplay: %s: %s\n", path.c_str(), error.c_str());
    };
    const cat::WorkerReport report = cat::runWorker(a.db, options);
    std::printf("done %d\nfailed %d\n", report.done, report.failed);
    if (!report.error.empty()) {
        std::fprintf(stderr, "qnplay: %s\n", report.error.c_str());
        return 1;
    }
    return 0;
}

int statusCommand(int argc, char** argv)
{
    Arguments a;
    if (!parse(argc, argv, 0, a) || a.db.empty() || a.queue || a.motion || !a.roots.empty())
        return usage();
    try {
        cat::Catalogue catalogue(a.db);
        printStatus(catalogue.queue().status());
    } catch (const std::exception& e) {
        return failed(e);
    }
    return 0;
}

int zoneCommand(int argc, char** argv)
{
    Arguments a;
    if (!parse(argc, argv, 2, a, 3) || a.queue || a.motion || !a.roots.empty()) {
        std::fprintf(stderr, qnplay::text("qnplay", "usage: qnplay zone DIR_OR_DB CHANNEL [ZONE] [--db FILE]: the zone of the channel's clock\n"));
        return 2;
    }
    try {
        std::error_code ec;
        const bool folder = !cat::isUri(a.words[0]) && std::filesystem::is_directory(a.words[0], ec);
        cat::Catalogue catalogue(folder ? (a.db.empty() ? cat::defaultPath() : a.db) : a.words[0]);
        if (a.words.size() == 3)
            catalogue.annotations().setZone(a.words[1], a.words[2]);
        const std::string now = catalogue.annotations().zone(a.words[1]);
        std::printf("%s\t%s\n", a.words[1].c_str(),
                    now.empty() ? (cat::machineZone() + " (the machine's, assumed)").c_str() : now.c_str());
    } catch (const std::exception& e) {
        return failed(e);
    }
    return 0;
}
