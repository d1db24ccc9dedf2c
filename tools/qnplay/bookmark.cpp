// qnplay bookmark: the catalogue's bookmarks on the command line, in the catalogue's times
// (the recorder's clock plus the channel's offset).
#include "bookmark.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "catalogue/Catalogue.h"
#include "messages.h"

namespace {

namespace cat = orvane::catalogue;

int usage()
{
    std::fprintf(stderr, qnplay::text("qnplay", "usage: qnplay bookmark DB add \"YYYY-MM-DD HH:MM:SS[.mmm]\" [--channel CH] --note TEXT |\n"
                                                "       qnplay bookmark DB list | qnplay bookmark DB remove ID\n"));
    return 2;
}

int add(cat::Catalogue& catalogue, int argc, char** argv)
{
    cat::Bookmark b;
    const char* time = nullptr;
    bool noted = false;
    for (int i = 4; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--channel") && i + 1 < argc)
            b.channel = argv[++i];
        else if (!std::strcmp(argv[i], "--note") && i + 1 < argc) {
            b.note = argv[++i];
            noted = true;
        } else if (!time)
            time = argv[i];
        else
            return usage();
    }
    if (!time || !noted)
        return usage();
    if (!cat::parseTime(time, b.atMs)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the time must be YYYY-MM-DD HH:MM:SS[.mmm]: %s\n"), time);
        return 2;
    }
    std::printf("%lld\n", static_cast<long long>(catalogue.annotations().addBookmark(b)));
    return 0;
}

int remove(cat::Catalogue& catalogue, const char* text)
{
    char* end = nullptr;
    const long long id = std::strtoll(text, &end, 10);
    if (end == text || *end)
        return usage();
    if (!catalogue.annotations().removeBookmark(id)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no bookmark %s\n"), text);
        return 1;
    }
    return 0;
}

} // namespace

int bookmarkCommand(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string db = argv[2], action = argv[3];
    std::error_code ec;
    // A bookmark names a moment of footage a catalogue holds: none is made for it.
    if (!orvane::catalogue::isUri(db) && !std::filesystem::is_regular_file(db, ec)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no such catalogue: %s\n"), db.c_str());
        return 1;
    }
    try {
        cat::Catalogue catalogue(db);
        if (action == "add")
            return add(catalogue, argc, argv);
        if (action == "remove" && argc == 5)
            return remove(catalogue, argv[4]);
        if (action != "list" || argc != 4)
            return usage();
        // ID  TIME  CHANNEL (or * for all)  NOTE, by time
        for (const cat::Bookmark& b : catalogue.annotations().bookmarks())
            std::printf("%lld\t%s\t%s\t%s\n", static_cast<long long>(b.id), cat::formatTime(b.atMs).c_str(),
                        b.channel.empty() ? "*" : b.channel.c_str(), b.note.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
    return 0;
}
