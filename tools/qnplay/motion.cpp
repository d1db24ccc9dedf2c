// `qnplay motion`: one line per hit on stdout, FROM<TAB>TO<TAB>PEAK; progress on stderr
// only when it is a terminal, so that scripts read clean output.
#include "motion.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    const std::optional<qnplay::When> when = qnplay::parseWhen(text);
    return when && when->seconds ? when->value : -1;
}

bool parseInt(const char* text, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || end == text || *end || v < 0 || v > 1 << 16)
        return false;
    out = static_cast<int>(v);
    return true;
}

int usage()
{
    std::fprintf(stderr, qnplay::text("qnplay", "usage: qnplay motion FILE X Y W H [--from T] [--to T] [--min-share P] [--stats]\n"
                                                "T: seconds as 12.5s or HH:MM:SS[.mmm]; P: the smallest changed share of the region, 0..1\n"
                                                "(default %.2f, less in a large region, so that a change of %.1f %% of the picture counts)\n"),
                 kDefaultMotionShare, kPersonShare * 100);
    return 2;
}

} // namespace

int motionCommand(int argc, char** argv)
{
    if (argc < 7)
        return usage();
    MotionQuery q;
    if (!parseInt(argv[3], q.x) || !parseInt(argv[4], q.y) || !parseInt(argv[5], q.width) ||
        !parseInt(argv[6], q.height))
        return usage();
    bool stats = false;
    for (int i = 7; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--stats") {
            stats = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        if (opt == "--from" || opt == "--to") {
            const double t = parseTime(value);
            if (t < 0)
                return usage();
            (opt == "--from" ? q.from : q.to) = t;
        } else if (opt == "--min-share") {
            char* end = nullptr;
            q.minShare = std::strtod(value, &end);
            if (!end || end == value || *end || !(q.minShare > 0 && q.minShare <= 1))
                return usage();
        } else {
            return usage();
        }
    }
    if (q.to >= 0 && q.to <= q.from)
        return usage();
    const bool terminal = isatty(STDERR_FILENO);
    q.onHit = [](const MotionHit& h) {
        std::printf("%.2f\t%.2f\t%.2f\n", h.from, h.to, h.peak);
        std::fflush(stdout);
    };
    if (terminal)
        q.onProgress = [](double f) { std::fprintf(stderr, "\r%3.0f%%", f * 100); };
    MotionStats s;
    const long long hits = searchMotion(argv[2], q, &s);
    if (terminal)
        std::fprintf(stderr, "\r    \r");
    if (hits < 0) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: cannot search (no picture, or the region lies outside it): %s\n"), argv[2]);
        return 1;
    }
    if (stats)
        std::fprintf(stderr, "packets=%lld keyframes=%lld dense_pictures=%lld stretches=%lld dense_stretches=%lld\n",
                     s.packets, s.keyframes, s.densePictures, s.stretches, s.denseStretches);
    return 0;
}

} // namespace qn
