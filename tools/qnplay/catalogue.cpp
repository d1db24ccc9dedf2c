// The catalogue commands. Times are printed as the catalogue gives them: the recorder's clock
// plus the channel's offset. DB is a database file or a postgresql:// URI.
#include "catalogue.h"

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Motion.h"
#include "catalogue/Queue.h"
#include "catalogue/Zone.h"
#include "messages.h"
#include "qnmedia.h"

namespace {

namespace cat = orvane::catalogue;

// Shared by index, at, worker and status; zone and site have their own. The callers return its 2
// as the exit status.
int usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: qnplay index DIR [--db DB] [--motion] [--queue [--root NAME=PATH]...] |\n"
                 "              at DIR_OR_DB \"YYYY-MM-DD HH:MM:SS[.mmm]\" [--db DB] |\n"
                 "              worker --db DB [--until-empty] [--jobs N] [--root NAME=PATH]... [--lease SECONDS] |\n"
                 "              status --db DB\n"
                 "DB: a database file or postgresql:///NAME?host=... (a password only in ~/.pgpass or PGPASSWORD)\n");
    return 2;
}

// Called from the catch blocks: turns an exception into one line on stderr and exit status 1.
int failed(const std::exception& e)
{
    std::fprintf(stderr, "qnplay: %s\n", e.what());
    return 1;
}

// On a terminal, a progress line on stderr.
std::function<void(int, int, const std::string&)> progressLine(const char* what)
{
    // An empty function when stderr is a file or a pipe, so that no carriage returns land in a
    // log.
    if (!::isatty(STDERR_FILENO))
        return {};
    // Only the pointer `what` is captured, so its text must outlive the callback. Each call
    // overwrites the line, as "indexing 3/10", and the newline comes only when done equals total,
    // at 10/10.
    return [what](int done, int total, const std::string&) {
        std::fprintf(stderr, "\r%s %d/%d%s", what, done, total, done == total ? "\n" : "");
    };
}

std::string timeOrDash(const std::optional<std::int64_t>& ms) { return ms ? cat::formatTime(*ms) : "-"; }

// Four counts, then a tab-separated line for each failed file with its reason. Both `index
// --queue` and status print through here, so their output has one form.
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
    // The folder is indexed first and the scope set after it, so what the callers ask next is
    // limited to this folder even in a catalogue that holds others.
    catalogue.indexer().index(folder, options);
    catalogue.setScope(folder);
}

bool catalogueExists(const std::string& db)
{
    std::error_code ec;
    // A URI passes by its form alone; whether its server answers shows only when it is opened.
    // With the error_code, a path that cannot be examined counts as missing instead of throwing.
    if (cat::isUri(db) || std::filesystem::is_regular_file(db, ec))
        return true;
    std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no such catalogue: %s\n"), cat::shownTarget(db).c_str());
    return false;
}

namespace {

// "north (/x/north), south (/x/south)"
std::string namesOf(const std::vector<cat::Site>& sites)
{
    // The separator goes before every name but the first; a site without a folder reads "north
    // (-)".
    std::string names;
    for (const cat::Site& s : sites)
        names += (names.empty() ? "" : ", ") + s.name + " (" + (s.folder.empty() ? "-" : s.folder) + ")";
    return names;
}

} // namespace

// Works in steps that each need the one before: tell what `where` is, refuse what is neither
// folder, file nor URI, open, index when it is a folder, then settle the site. The caller owns the
// result. Refusals are said here and give null, while exceptions from the catalogue pass through,
// so callers keep the call inside their try.
std::unique_ptr<cat::Catalogue> openCatalogue(const qnplay::CatalogueSource& source, bool* folder, SiteNeed need)
{
    std::error_code ec;
    const std::string& where = source.where;
    const bool isFolder = !cat::isUri(where) && std::filesystem::is_directory(where, ec);
    // Set before the first return, so the caller can read it even when the result is null.
    if (folder)
        *folder = isFolder;
    // Checked before a Catalogue is constructed, so a mistyped name is reported and no database is
    // opened for it.
    if (!isFolder && !cat::isUri(where) && !std::filesystem::is_regular_file(where, ec)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no such folder or catalogue: %s\n"), cat::shownTarget(where).c_str());
        return nullptr;
    }
    // source.db counts only beside a folder, where an empty one means the default catalogue; a
    // file or URI is itself the catalogue.
    auto catalogue = std::make_unique<cat::Catalogue>(isFolder ? (source.db.empty() ? cat::defaultPath() : source.db) : where);
    if (isFolder)
        indexFolder(*catalogue, where);
    if (!source.site.empty()) {
        const std::vector<cat::Site> sites = catalogue->annotations().sites();
        std::vector<cat::Site> named;
        std::copy_if(sites.begin(), sites.end(), std::back_inserter(named), [&](const cat::Site& s) { return s.name == source.site; });
        // No match and several matches both fail, with different lists: all the sites when none
        // has the name, only the namesakes with their folders when several do. Both formats take
        // the same two strings, the name and then the list, and must go on doing so.
        if (named.size() != 1) {
            // Two of one name, from a catalogue made before names were kept apart: neither is guessed.
            std::fprintf(stderr, named.empty() ? qnplay::text("qnplay", "qnplay: no site named %s in the catalogue; its sites: %s\n")
                                               : qnplay::text("qnplay", "qnplay: several sites are named %s: %s; rename one with qnplay site\n"),
                         source.site.c_str(), namesOf(named.empty() ? sites : named).c_str());
            return nullptr;
        }
        // Returns at once: with a site named, the question below of which one is meant does not
        // arise.
        catalogue->setSite(named.front());
        return catalogue;
    }
    // A channel's name is one recorder's: where several sites' recordings lie, which one is
    // meant is asked for, rather than their ch01s taken for one.
    if (need == SiteNeed::One && !catalogue->annotations().site()) {
        const std::vector<cat::Site> several = catalogue->annotations().sitesInScope();
        // One site or none passes, so a catalogue without recordings still opens.
        if (several.size() > 1) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s holds the recordings of several sites; name one with --site NAME: %s\n"),
                         cat::shownTarget(where).c_str(), namesOf(several).c_str());
            return nullptr;
        }
    }
    return catalogue;
}

// Appends to `roots` without clearing it. On a false return the roots read before the bad one stay
// in it, so callers must not go on with them; both answer with the usage.
bool readRoots(const std::vector<std::string>& texts, cat::Roots& roots)
{
    for (const std::string& text : texts) {
        cat::Root root;
        if (!cat::parseRoot(text, root))
            return false;
        roots.push_back(root);
    }
    return true;
}

namespace {

// An empty `db` means the default catalogue.
struct IndexArguments {
    std::string dir, db;
    std::vector<std::string> roots;
    bool queue = false, motion = false;
};

int index(const IndexArguments& a)
{
    cat::Roots roots;
    // Roots belong to the queue only, so --root without --queue is a usage error, found before any
    // catalogue is opened.
    if (!readRoots(a.roots, roots) || (!a.queue && !roots.empty()))
        return usage(stderr);
    try {
        cat::Catalogue catalogue(a.db.empty() ? cat::defaultPath() : a.db);
        if (a.queue) {
            cat::WorkQueue& queue = catalogue.queue();
            // Only records the files as work and returns: nothing is indexed here, and the motion
            // flag goes along with the files for the worker.
            const int files = queue.enqueue(a.dir, roots, a.motion);
            std::printf("queued %d files\n", files);
            printStatus(queue.status());
            return 0;
        }
        indexFolder(catalogue, a.dir);
        // Taken before the motion pass, whose own damaged files are appended below; a file in both
        // lists is printed twice, once with each reason.
        std::vector<cat::Damaged> damaged = catalogue.footage().damaged();
        if (a.motion) {
            cat::MotionIndexOptions options;
            options.progress = progressLine(qnplay::text("qnplay", "motion"));
            catalogue.motion().index(a.dir, options);
            const std::vector<cat::Damaged> partial = catalogue.motion().damaged(a.dir);
            damaged.insert(damaged.end(), partial.begin(), partial.end());
        }
        for (const cat::Recording& r : catalogue.footage().recordings())
            std::printf("%s\t%s\t%s\t%s\n", r.channel.c_str(), timeOrDash(r.startMs).c_str(), timeOrDash(r.endMs).c_str(),
                        r.path.c_str());
        // Damaged files go to stderr, apart from the recordings on stdout, and leave the exit
        // status at 0.
        for (const cat::Damaged& d : damaged)
            std::fprintf(stderr, "qnplay: %s: %s\n", d.path.c_str(), d.reason.c_str());
    } catch (const std::exception& e) {
        return failed(e);
    }
    return 0;
}

int at(const qnplay::CatalogueSource& source, const std::string& time)
{
    std::int64_t ms = 0;
    // Read before the catalogue is opened, so a mistyped time fails at once instead of after a
    // folder has been indexed.
    if (!cat::parseTime(time, ms)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the time must be YYYY-MM-DD HH:MM:SS[.mmm]: %s\n"), time.c_str());
        return 2;
    }
    try {
        const std::unique_ptr<cat::Catalogue> catalogue = openCatalogue(source);
        if (!catalogue)
            return 1;
        // Every channel gets a line: its file and the seconds into it, such as 12.500, or a dash
        // when nothing was recorded at that time.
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

// Defaults for options left out: one job, and a lease of 1800 s, half an hour.
struct WorkerArguments {
    std::string db;
    std::vector<std::string> roots;
    bool untilEmpty = false;
    int jobs = 1;
    int leaseSeconds = 1800;
};

int worker(const WorkerArguments& a)
{
    cat::WorkerOptions options;
    if (!readRoots(a.roots, options.roots))
        return usage(stderr);
    // A worker on a catalogue that is not there would wait for work nobody can queue.
    if (!catalogueExists(a.db))
        return 1;
    // What a file was queued for: --motion given to `index --queue` has it analysed too.
    options.jobs = a.jobs;
    options.untilEmpty = a.untilEmpty;
    options.lease = std::chrono::seconds(a.leaseSeconds);
    // The jobs share the cores the process may use.
    const int decoderThreads = std::max(1, qn::usableCores() / a.jobs);
    // Works in two stages. This function analyses the file at `local` without touching a
    // catalogue; the function it returns is given one later and keeps the grid under the `stored`
    // path. An empty result means there is no grid to keep. With 8 cores and 3 jobs each analysis
    // gets 2 decoder threads; with 4 cores and 8 jobs the division gives 0, which is raised to 1.
    options.motion = [decoderThreads](const std::string& local, const qn::FileIndex& index) -> cat::WorkerOptions::KeepMotion {
        auto motion = cat::analyseMotionOf(local, index, decoderThreads);
        if (!motion)
            return {};
        // The grid moves into the returned function, which owns it until it is called, so nothing
        // refers to the local `motion` afterwards.
        return [grid = std::move(*motion)](cat::Catalogue& c, const std::string& stored) { c.motion().keep(stored, grid); };
    };
    // Only files that failed are reported; finished ones show in the totals alone.
    options.progress = [](const std::string& path, const std::string& error) {
        if (!error.empty())
            std::fprintf(stderr, "qnplay: %s: %s\n", path.c_str(), error.c_str());
    };
    const cat::WorkerReport report = cat::runWorker(a.db, options);
    std::printf("done %d\nfailed %d\n", report.done, report.failed);
    // The exit status follows the worker's own error. Files that failed are counted above but
    // still end in status 0.
    if (!report.error.empty()) {
        std::fprintf(stderr, "qnplay: %s\n", report.error.c_str());
        return 1;
    }
    return 0;
}

int status(const std::string& db)
{
    // Asked before opening, so a mistyped path is reported as no catalogue.
    if (!catalogueExists(db))
        return 1;
    try {
        cat::Catalogue catalogue(db);
        printStatus(catalogue.queue().status());
    } catch (const std::exception& e) {
        return failed(e);
    }
    return 0;
}

int zoneUsage(std::FILE* to)
{
    std::fprintf(to, qnplay::text("qnplay", "usage: qnplay zone DIR_OR_DB CHANNEL [ZONE] [--db FILE]: the zone of the channel's clock\n"));
    return 2;
}

// A zone is set in a catalogue that is there: a typo of its name makes none.
int zone(const qnplay::CatalogueSource& source, const std::string& channel, const std::string& zone)
{
    try {
        const std::unique_ptr<cat::Catalogue> catalogue = openCatalogue(source);
        if (!catalogue)
            return 1;
        // Without a ZONE argument nothing is set and the command only shows the zone. When one is
        // given it is read back below, so the line printed is what the catalogue now holds.
        if (!zone.empty())
            catalogue->annotations().setZone(channel, zone);
        // Empty means no zone was set for the channel; the machine's is then shown, marked as
        // assumed. The joined string is a temporary that lasts until printf returns, which is long
        // enough for its c_str().
        const std::string now = catalogue->annotations().zone(channel);
        std::printf("%s\t%s\n", channel.c_str(),
                    now.empty() ? (cat::machineZone() + " (the machine's, assumed)").c_str() : now.c_str());
    } catch (const std::exception& e) {
        return failed(e);
    }
    return 0;
}

int siteUsage(std::FILE* to)
{
    std::fprintf(to, qnplay::text("qnplay", "usage: qnplay site DIR_OR_DB list | qnplay site DIR_OR_DB rename OLD NEW [--db DB]\n"
                                            "list: NAME  FOLDER  FILES  CHANNELS, each site of the catalogue\n"));
    return 2;
}

// Only rename's parser is kept: exactly one action is required, so when it was not parsed the
// action is list.
struct SiteArguments {
    qnplay::CatalogueSource source;
    CLI::App* rename = nullptr;
    std::string from, to;
};

int site(const SiteArguments& a)
{
    try {
        // Any, because this command must work on a catalogue of several sites: with One it would
        // be refused before they could be listed or renamed.
        const std::unique_ptr<cat::Catalogue> catalogue = openCatalogue(a.source, nullptr, SiteNeed::Any);
        if (!catalogue)
            return 1;
        cat::Annotations& annotations = catalogue->annotations();
        if (a.rename->parsed()) {
            annotations.renameSite(a.from, a.to);
            return 0;
        }
        for (const cat::SiteListing& l : annotations.listSites()) {
            // Joined with commas, as "ch01,ch02", to stay one column of the tab-separated line.
            std::string channels;
            for (const std::string& c : l.channels)
                channels += (channels.empty() ? "" : ",") + c;
            std::printf("%s\t%s\t%lld\t%s\n", qnplay::field(l.site.name).c_str(),
                        l.site.folder.empty() ? "-" : qnplay::field(l.site.folder).c_str(), static_cast<long long>(l.files),
                        channels.empty() ? "-" : qnplay::field(channels).c_str());
        }
    } catch (const std::exception& e) {
        return failed(e);
    }
    return 0;
}

} // namespace

// Each block registers one command in the same way: its arguments live in a shared object that the
// options write into and the callback holds, since both are used after this function has returned.
void addCatalogueCommands(qnplay::Commands& commands)
{
    {
        auto a = std::make_shared<IndexArguments>();
        CLI::App& c = commands.add("index", [a] { return index(*a); }, usage);
        c.add_option("DIR", a->dir)->required();
        c.add_option("--db", a->db);
        c.add_flag("--motion", a->motion);
        c.add_flag("--queue", a->queue);
        // One value for each --root, repeated for more. A vector option would otherwise go on
        // taking the words after it, so that in `--root a=/x DIR` the folder would be read as a
        // second root.
        c.add_option("--root", a->roots)->allow_extra_args(false);
    }
    {
        auto a = std::make_shared<std::pair<qnplay::CatalogueSource, std::string>>();
        CLI::App& c = commands.add("at", [a] { return at(a->first, a->second); }, usage);
        qnplay::addCatalogueSource(c, a->first);
        c.add_option("TIME", a->second)->required();
    }
    {
        auto a = std::make_shared<WorkerArguments>();
        CLI::App& c = commands.add("worker", [a] { return worker(*a); }, usage);
        c.add_option("--db", a->db)->required();
        c.add_flag("--until-empty", a->untilEmpty);
        // The lower bound matters: worker() divides the cores by this number.
        qnplay::addNumber(c, "--jobs", a->jobs, 1, 64);
        // From one second to a week, 604800 s.
        qnplay::addNumber(c, "--lease", a->leaseSeconds, 1, 7 * 86400);
        c.add_option("--root", a->roots)->allow_extra_args(false);
    }
    {
        auto db = std::make_shared<std::string>();
        CLI::App& c = commands.add("status", [db] { return status(*db); }, usage);
        c.add_option("--db", *db)->required();
    }
    {
        struct Zone {
            qnplay::CatalogueSource source;
            std::string channel, zone;
        };
        auto a = std::make_shared<Zone>();
        CLI::App& c = commands.add("zone", [a] { return zone(a->source, a->channel, a->zone); }, zoneUsage);
        qnplay::addCatalogueSource(c, a->source);
        c.add_option("CHANNEL", a->channel)->required();
        // Not required: left out, it stays empty, which zone() takes as a request to show the zone
        // only.
        c.add_option("ZONE", a->zone);
    }
    {
        auto a = std::make_shared<SiteArguments>();
        CLI::App& c = commands.add("site", [a] { return site(*a); }, siteUsage);
        qnplay::addCatalogueSource(c, a->source);
        // Exactly one action, which site() relies on when it takes whatever is not rename for
        // list.
        c.require_subcommand(1);
        CLI::App* list = c.add_subcommand("list");
        a->rename = c.add_subcommand("rename");
        a->rename->add_option("OLD", a->from)->required();
        a->rename->add_option("NEW", a->to)->required();
        // --db may stand after the action too.
        for (CLI::App* action : {list, a->rename})
            action->fallthrough();
    }
}
