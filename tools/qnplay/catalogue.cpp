// The catalogue commands. Times are printed as the catalogue gives them: the recorder's clock
// plus the channel's offset.
#include "catalogue.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Motion.h"
#include "catalogue/Zone.h"
#include "messages.h"

namespace {

namespace cat = orvane::catalogue;

// The words after the command, with --db FILE taken out; false when they do not fit.
bool arguments(int argc, char** argv, int words, std::string (&out)[2], std::string& db)
{
    int n = 0;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--db") && i + 1 < argc)
            db = argv[++i];
        else if (n < words)
            out[n++] = argv[i];
        else
            return false;
    }
    return n == words;
}

int usage()
{
    std::fprintf(stderr, qnplay::text("qnplay", "usage: qnplay index DIR [--db FILE] [--motion] | at DIR_OR_DB \"YYYY-MM-DD HH:MM:SS[.mmm]\" [--db FILE]\n"));
    return 2;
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

// Takes --motion out of the words.
bool takeMotion(int& argc, char** argv)
{
    bool motion = false;
    int kept = 2;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--motion"))
            motion = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return motion;
}

std::string timeOrDash(const std::optional<std::int64_t>& ms) { return ms ? cat::formatTime(*ms) : "-"; }

} // namespace

void indexFolder(cat::Catalogue& catalogue, const std::string& folder)
{
    cat::IndexOptions options;
    options.progress = progressLine(qnplay::text("qnplay", "indexing"));
    catalogue.index(folder, options);
    catalogue.setScope(folder);
}

std::unique_ptr<cat::Catalogue> openFolderOrDb(const std::string& where, const std::string& db, bool& folder)
{
    std::error_code ec;
    folder = std::filesystem::is_directory(where, ec);
    if (!folder && !std::filesystem::is_regular_file(where, ec)) {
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
    const bool motion = takeMotion(argc, argv);
    std::string words[2], db = cat::defaultPath();
    if (!arguments(argc, argv, 1, words, db))
        return usage();
    try {
        cat::Catalogue catalogue(db);
        indexFolder(catalogue, words[0]);
        std::vector<cat::Damaged> damaged = catalogue.damaged();
        if (motion) {
            cat::MotionIndexOptions options;
            options.progress = progressLine(qnplay::text("qnplay", "motion"));
            cat::indexMotion(catalogue, words[0], options);
            const std::vector<cat::Damaged> partial = cat::motionDamaged(catalogue, words[0]);
            damaged.insert(damaged.end(), partial.begin(), partial.end());
        }
        for (const cat::Recording& r : catalogue.recordings())
            std::printf("%s\t%s\t%s\t%s\n", r.channel.c_str(), timeOrDash(r.startMs).c_str(), timeOrDash(r.endMs).c_str(),
                        r.path.c_str());
        for (const cat::Damaged& d : damaged)
            std::fprintf(stderr, "qnplay: %s: %s\n", d.path.c_str(), d.reason.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
    return 0;
}

int atCommand(int argc, char** argv)
{
    std::string words[2], db;
    std::int64_t ms = 0;
    if (!arguments(argc, argv, 2, words, db))
        return usage();
    if (!cat::parseTime(words[1], ms)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the time must be YYYY-MM-DD HH:MM:SS[.mmm]: %s\n"), words[1].c_str());
        return 2;
    }
    try {
        bool folder = false;
        const std::unique_ptr<cat::Catalogue> catalogue = openFolderOrDb(words[0], db, folder);
        if (!catalogue)
            return 1;
        for (const std::string& channel : catalogue->channels()) {
            if (const auto hit = catalogue->at(channel, ms))
                std::printf("%s\t%s\t%.3f\n", channel.c_str(), hit->path.c_str(), hit->seconds);
            else
                std::printf("%s\t-\n", channel.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
    return 0;
}

int zoneCommand(int argc, char** argv)
{
    std::string words[2], db;
    std::string zone;
    if (argc >= 5 && std::strncmp(argv[argc - 1], "--", 2) != 0 && std::strcmp(argv[argc - 2], "--db") != 0)
        zone = argv[--argc];
    if (!arguments(argc, argv, 2, words, db)) {
        std::fprintf(stderr, qnplay::text("qnplay", "usage: qnplay zone DIR_OR_DB CHANNEL [ZONE] [--db FILE]: the zone of the channel's clock\n"));
        return 2;
    }
    try {
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(words[0], ec);
        cat::Catalogue catalogue(folder ? (db.empty() ? cat::defaultPath() : db) : words[0]);
        if (!zone.empty())
            catalogue.setZone(words[1], zone);
        const std::string now = catalogue.zone(words[1]);
        std::printf("%s\t%s\n", words[1].c_str(), now.empty() ? (cat::machineZone() + " (the machine's, assumed)").c_str()
                                                                : now.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
    return 0;
}
