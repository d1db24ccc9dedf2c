// qnplay bookmark: the catalogue's bookmarks on the command line, in the catalogue's times
// (the recorder's clock plus the channel's offset).
#include "bookmark.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "catalogue.h"
#include "catalogue/Catalogue.h"
#include "messages.h"

namespace {

namespace cat = orvane::catalogue;

// Exit status 2 stands for a command line that cannot be read; work that fails gives 1. The text
// is itself the fprintf format, so a percent sign added to it must be doubled.
int usage(std::FILE* to)
{
    std::fprintf(to, qnplay::text("qnplay", "usage: qnplay bookmark DIR_OR_DB add \"YYYY-MM-DD HH:MM:SS[.mmm]\" [--channel CH] --note TEXT |\n"
                                                "       qnplay bookmark DIR_OR_DB list | qnplay bookmark DIR_OR_DB remove ID [--db DB]\n"));
    return 2;
}

// Filled by the parser after addBookmarkCommand has returned. The two CLI::App pointers are kept
// so that bookmark() can ask which action was parsed; list needs none, being what is left.
struct Arguments {
    qnplay::CatalogueSource source;
    CLI::App* add = nullptr;
    CLI::App* remove = nullptr;
    std::string time;
    cat::Bookmark bookmark;
    std::int64_t id = 0;
};

// The channel and note are already in a.bookmark from parsing; only its time is missing. A time
// that does not parse returns 2 before anything is written.
int add(cat::Catalogue& catalogue, Arguments& a)
{
    cat::Bookmark& b = a.bookmark;
    if (!cat::parseTime(a.time, b.atMs)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the time must be YYYY-MM-DD HH:MM:SS[.mmm]: %s\n"), a.time.c_str());
        return 2;
    }
    std::printf("%lld\n", static_cast<long long>(catalogue.annotations().addBookmark(b)));
    return 0;
}

int remove(cat::Catalogue& catalogue, std::int64_t id)
{
    if (!catalogue.annotations().removeBookmark(id)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no bookmark %s\n"), std::to_string(id).c_str());
        return 1;
    }
    return 0;
}

int bookmark(Arguments& a)
{
    try {
        // A bookmark names a moment of footage a catalogue holds: none is made for it.
        const std::unique_ptr<cat::Catalogue> catalogue = openCatalogue(a.source);
        if (!catalogue)
            return 1;
        if (a.add->parsed())
            return add(*catalogue, a);
        // The parser demands exactly one action, so when neither add nor remove was parsed it is
        // list, and control falls through to the loop.
        if (a.remove->parsed())
            return remove(*catalogue, a.id);
        // ID  TIME  CHANNEL (or * for all)  NOTE, by time
        for (const cat::Bookmark& b : catalogue->annotations().bookmarks())
            std::printf("%lld\t%s\t%s\t%s\n", static_cast<long long>(b.id), cat::formatTime(b.atMs).c_str(),
                        b.channel.empty() ? "*" : qnplay::field(b.channel).c_str(), qnplay::field(b.note).c_str());
    } catch (const std::exception& e) {
        // Whatever the catalogue throws, while opening or in an action, ends here as one line and
        // status 1.
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

void addBookmarkCommand(qnplay::Commands& commands)
{
    // The options below write into this object by reference and the callback reads it later, so it
    // lives on the heap and the callback's copy of the pointer keeps it alive.
    auto a = std::make_shared<Arguments>();
    CLI::App& c = commands.add("bookmark", [a] { return bookmark(*a); }, usage);
    qnplay::addCatalogueSource(c, a->source);
    c.require_subcommand(1);
    a->add = c.add_subcommand("add");
    a->add->add_option("TIME", a->time)->required();
    a->add->add_option("--channel", a->bookmark.channel);
    a->add->add_option("--note", a->bookmark.note)->required();
    CLI::App* list = c.add_subcommand("list");
    a->remove = c.add_subcommand("remove");
    // The range is the whole of int64, so a number is not refused for its size; an ID that no
    // bookmark has is reported by remove() with status 1.
    qnplay::addNumber(*a->remove, "ID", a->id, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max())->required();
    // --db may stand after the action too.
    for (CLI::App* action : {a->add, list, a->remove})
        action->fallthrough();
}
