// `qnplay find`: answered from the catalogue's motion index; the stretches the grid cannot
// tell for the region are searched in the pictures once and kept.
#include "find.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "catalogue.h"
#include "catalogue/Motion.h"
#include "messages.h"
#include "qnmotion.h"

namespace {

namespace cat = orvane::catalogue;

// The figures come from the engine's constants, so the text follows them when they change. Shares
// are fractions, hence the * 100 where a percentage is printed.
int usage(std::FILE* to)
{
    std::fprintf(to,
                 qnplay::text("qnplay", "usage: qnplay find DIR_OR_DB X Y W H [--channel CH]... [--from \"YYYY-MM-DD HH:MM:SS\"] [--to ...]"
                                        " [--min-share P] [--db FILE]\n"
                                        "X Y W H: the region in source pixels of each channel's picture; P: the smallest changed share\n"
                                        "of the region, 0..1 (default %.2f, less in a large region, so that a change of %.1f %% of the picture,\n"
                                        "a person-sized mover, counts in any region)\n"),
                 qn::kDefaultMotionShare, qn::kPersonShare * 100);
    return 2;
}

// Filled by CLI11, except for the question's two times: `from` and `to` hold the texts as given,
// and find turns them into fromMs and toMs.
struct Arguments {
    qnplay::CatalogueSource source;
    cat::MotionQuestion question;
    std::string from, to;
};

// A time of --from or --to into `ms`; false, said, when it is none.
bool readTime(const char* option, const std::string& text, std::optional<std::int64_t>& ms)
{
    // An option not given is no error: `ms` stays unset, which leaves that side of the range open.
    if (text.empty())
        return true;
    std::int64_t value = 0;
    if (!cat::parseTime(text, value)) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s must be YYYY-MM-DD HH:MM:SS[.mmm]: %s\n"), option, text.c_str());
        return false;
    }
    ms = value;
    return true;
}

// Ends with 2 for wrong arguments, with 1 when the catalogue cannot answer, and with 0 otherwise,
// even when no movement was found. The moments go to stdout and all notices to stderr, so the
// output can be piped.
int find(Arguments& a)
{
    cat::MotionQuestion& q = a.question;
    const std::string& where = a.source.where;
    const std::string& db = a.source.db;
    // The parser accepts a W or H of 0, so a region such as 10 10 0 50 gets this far and is
    // refused here with 2.
    if (const int status = qnplay::regionWithoutArea(q.width, q.height))
        return status;
    if (!readTime("--from", a.from, q.fromMs) || !readTime("--to", a.to, q.toMs))
        return 2;
    // Compared only when both ends are given. Equal times are refused too.
    if (q.fromMs && q.toMs && *q.fromMs >= *q.toMs) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the range is empty: --from must come before --to\n"));
        return 2;
    }
    try {
        bool folder = false;
        const std::unique_ptr<cat::Catalogue> catalogue = openCatalogue(a.source, &folder);
        if (!catalogue)
            return 1;
        const std::vector<std::string> known = catalogue->footage().channels();
        // An unknown name is refused before the search, with the known ones listed; otherwise a
        // misspelt channel would look like one without movement.
        for (const std::string& c : q.channels)
            if (std::find(known.begin(), known.end(), c) == known.end()) {
                std::string names;
                for (const std::string& k : known)
                    names += (names.empty() ? "" : ", ") + k;
                std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no channel %s in the catalogue (it has: %s)\n"), c.c_str(),
                             names.empty() ? "none" : names.c_str());
                return 1;
            }
        // The command that builds the motion index, for the messages below. Folder "rec" with --db
        // "c.db" gives "qnplay index rec --db c.db --motion"; for a catalogue "c.db" the folder is
        // not known here, so DIR stands in its place.
        const std::string build = folder ? "qnplay index " + where + (db.empty() ? "" : " --db " + db) + " --motion"
                                         : "qnplay index DIR --db " + where + " --motion";
        const cat::MotionAnswer answer = catalogue->motion().find(q);
        // Recordings exist but none has a grid, so nothing could be answered and the command
        // fails. When only some lack one, the notice further down says how many and the answer
        // still counts.
        if (answer.withGrid == 0 && answer.withoutGrid > 0) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the catalogue has no motion index for these recordings; build it with: %s\n"),
                         build.c_str());
            return 1;
        }
        if (answer.withGrid == 0 && answer.withoutGrid == 0)
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no recordings of %s in that range\n"),
                         q.channels.empty() ? "any channel" : "these channels");
        if (answer.withoutGrid > 0)
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %d recordings have no motion index yet and were not searched (%s)\n"),
                         answer.withoutGrid, build.c_str());
        // The region is in each channel's own pixels, so it can lie outside one picture and inside
        // another. That is an error only if no recording was searched at all.
        for (const std::string& c : answer.outside)
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the region %d %d %d %d lies outside the picture of %s\n"), q.x, q.y, q.width,
                         q.height, c.c_str());
        if (answer.searched == 0 && !answer.outside.empty())
            return 1;
        for (const cat::MotionSize& size : answer.sizes)
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s: a change of %.2f %% of the region (%lld pixels) or more counts\n"),
                         size.channel.c_str(), size.share * 100, static_cast<long long>(size.pixels));
        for (const cat::MotionMoment& m : answer.moments)
            std::printf("%s\t%s\t%s\n", m.channel.c_str(), cat::formatTime(m.fromMs).c_str(), cat::formatTime(m.toMs).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

// The callback shares ownership of the Arguments, since CLI11 writes into them during the parse,
// after this function has returned, and find reads them after that.
void addFindCommand(qnplay::Commands& commands)
{
    auto a = std::make_shared<Arguments>();
    CLI::App& c = commands.add("find", [a] { return find(*a); }, usage);
    qnplay::addCatalogueSource(c, a->source);
    qnplay::addRegion(c, a->question);
    c.add_option("--channel", a->question.channels)->allow_extra_args(false);
    c.add_option("--from", a->from);
    c.add_option("--to", a->to);
    // Without --min-share the question keeps its own initial value.
    qnplay::addMinShare(c, a->question.minShare);
}
