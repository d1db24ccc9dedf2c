// `qnplay motion`: one line per hit on stdout, FROM<TAB>TO<TAB>PEAK; progress on stderr
// only when it is a terminal, so that scripts read clean output.
#include "motion.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "messages.h"
#include "qnmotion.h"
#include "when.h"

namespace qn {
namespace {

// Seconds from `12.5s` or HH:MM:SS[.mmm]; below 0 when neither.
double parseTime(const char* text)
{
    // A fraction of the file parses too, but without seconds set, so a plain 0.5 gives -1 here
    // while 0.5s gives 0.5.
    const std::optional<qnplay::When> when = qnplay::parseWhen(text);
    return when && when->seconds ? when->value : -1;
}

// Takes the place of the general usage text for this command. Translations must keep both number
// conversions in this order, since the arguments are matched by position.
int usage(std::FILE* to)
{
    std::fprintf(to, qnplay::text("qnplay", "usage: qnplay motion FILE X Y W H [--from T] [--to T] [--min-share P] [--stats]\n"
                                                "T: seconds as 12.5s or HH:MM:SS[.mmm]; P: the smallest changed share of the region, 0..1\n"
                                                "(default %.2f, less in a large region, so that a change of %.1f %% of the picture counts)\n"),
                 kDefaultMotionShare, kPersonShare * 100);
    return 2;
}

// The times stay as text until motion() parses them into the query, so that an option left out can
// be told from a bad one.
struct Arguments {
    std::string file, from, to;
    MotionQuery query;
    bool stats = false;
};

int motion(Arguments& a)
{
    MotionQuery& q = a.query;
    if (const int status = qnplay::regionWithoutArea(q.width, q.height))
        return status;
    // The assignment runs only when the option was given; otherwise the query keeps its default. A
    // negative result means the text was not a time.
    if (!a.from.empty() && (q.from = parseTime(a.from.c_str())) < 0)
        return usage(stderr);
    if (!a.to.empty() && (q.to = parseTime(a.to.c_str())) < 0)
        return usage(stderr);
    // A negative end skips this check. An empty range is refused as well: from 10s to 10s prints
    // the usage.
    if (q.to >= 0 && q.to <= q.from)
        return usage(stderr);
    const bool terminal = isatty(STDERR_FILENO);
    // Flushed per hit, because stdout into a pipe is block buffered and a reader would otherwise
    // wait for hits already found.
    q.onHit = [](const MotionHit& h) {
        std::printf("%.2f\t%.2f\t%.2f\n", h.from, h.to, h.peak);
        std::fflush(stdout);
    };
    // The carriage return redraws the figure in place; its four columns are what the blanks after
    // the search wipe out.
    if (terminal)
        q.onProgress = [](double f) { std::fprintf(stderr, "\r%3.0f%%", f * 100); };
    MotionStats s;
    const long long hits = searchMotion(a.file.c_str(), q, &s);
    if (terminal)
        std::fprintf(stderr, "\r    \r");
    // Negative is failure; zero hits is a successful search that prints no line and exits with 0.
    if (hits < 0) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: cannot search (no picture, or the region lies outside it): %s\n"), a.file.c_str());
        return 1;
    }
    if (a.stats)
        std::fprintf(stderr, "packets=%lld keyframes=%lld dense_pictures=%lld stretches=%lld dense_stretches=%lld\n",
                     s.packets, s.keyframes, s.densePictures, s.stretches, s.denseStretches);
    return 0;
}

} // namespace

void addMotionCommand(qnplay::Commands& commands)
{
    // The options write into these fields when the command line is parsed, after this function has
    // returned; the copy of the pointer held by the action keeps them alive until then.
    auto a = std::make_shared<Arguments>();
    CLI::App& c = commands.add("motion", [a] { return motion(*a); }, usage);
    c.add_option("FILE", a->file)->required();
    qnplay::addRegion(c, a->query);
    c.add_option("--from", a->from);
    c.add_option("--to", a->to);
    qnplay::addMinShare(c, a->query.minShare);
    c.add_flag("--stats", a->stats);
}

} // namespace qn
