// The catalogue commands. Times are printed as the catalogue gives them: the recorder's clock
// plus the channel's offset.
#include "catalogue.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "catalogue/Catalogue.h"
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
    std::fprintf(stderr, qnplay::text("qnplay", "usage: qnplay index DIR [--db FILE] | at DIR_OR_DB \"YYYY-MM-DD HH:MM:SS[.mmm]\" [--db FILE]\n"));
    return 2;
}

// Indexes the folder; on a terminal, a progress line on stderr.
void indexFolder(cat::Catalogue& catalogue, const std::string& folder)
{
    cat::IndexOptions options;
    const bool terminal = ::isatty(STDERR_FILENO);
    if (terminal)
        options.progress = [](int done, int total, const std::string&) {
            std::fprintf(stderr, qnplay::text("qnplay", "\rindexing %d/%d"), done, total);
        };
    const cat::IndexReport report = catalogue.index(folder, options);
    if (terminal && report.read > 0)
        std::fprintf(stderr, "\n");
    catalogue.setScope(folder);
}

std::string timeOrDash(const std::optional<std::int64_t>& ms) { return ms ? cat::formatTime(*ms) : "-"; }

} // namespace

int indexCommand(int argc, char** argv)
{
    std::string words[2], db = cat::defaultPath();
    if (!arguments(argc, argv, 1, words, db))
        return usage();
    try {
        cat::Catalogue catalogue(db);
        indexFolder(catalogue, words[0]);
        for (const cat::Recording& r : catalogue.recordings())
            std::printf("%s\t%s\t%s\t%s\n", r.channel.c_str(), timeOrDash(r.startMs).c_str(), timeOrDash(r.endMs).c_str(),
                        r.path.c_str());
        for (const cat::Damaged& d : catalogue.damaged())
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
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(words[0], ec);
        if (!folder && !std::filesystem::is_regular_file(words[0], ec)) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no such folder or catalogue: %s\n"), words[0].c_str());
            return 1;
        }
        cat::Catalogue catalogue(folder ? (db.empty() ? cat::defaultPath() : db) : words[0]);
        if (folder)
            indexFolder(catalogue, words[0]);
        for (const std::string& channel : catalogue.channels()) {
            if (const auto hit = catalogue.at(channel, ms))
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
