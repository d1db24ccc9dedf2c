// convert and cut: the export into a standard container, with its progress on a terminal,
// the output's path and a summary of it at the end. Nothing is written over an input, and
// nothing existing without --force.
#include "export_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "messages.h"
#include "qnevidence.h"
#include "qnplayer.h"
#include "session.h"
#include "when.h"

namespace qnplay {
namespace {

std::string clockText(double seconds)
{
    const long long s = std::llround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// The file written, and what the engine finds in it.
void printSummary(const char* out)
{
    std::printf("%s\n", out);
    Session s(out);
    qn::StreamInfo info;
    struct stat st {};
    if (!s || !qn::streamInfo(kPort, info) || stat(out, &st) != 0) {
        std::printf("written, but it does not open again\n");
        return;
    }
    std::printf("%s, %s %dx%d, %s, %s, %.1f MB\n", info.format.c_str(), info.codec.c_str(), info.width,
                info.height, clockText(qn::durationSeconds(kPort)).c_str(),
                info.audio.empty() ? "no sound" : ("sound " + info.audio).c_str(),
                static_cast<double>(st.st_size) / (1024.0 * 1024.0));
}

int exportPart(const char* in, const char* out, double from, double to, double duration, const Flags& flags)
{
    if (!mayWrite(out, flags))
        return 1;
    qn::ExportOptions options;
    options.replace = flags.force;
    // A percentage that overwrites itself, where someone watches.
    int shown = -1;
    const double end = to >= 0 ? to : duration;
    if (isatty(STDERR_FILENO) && end > from)
        options.progress = [&](double seconds) {
            const int percent = static_cast<int>(std::clamp((seconds - from) / (end - from), 0.0, 1.0) * 100);
            if (percent != shown)
                std::fprintf(stderr, qnplay::text("qnplay", "\rqnplay: writing %s: %3d%%"), out, shown = percent);
        };
    std::string error;
    const bool ok = qn::exportRecording(in, out, from, to, error, options);
    if (shown >= 0)
        std::fprintf(stderr, "\n");
    if (!ok) {
        std::fprintf(stderr, "qnplay: %s\n", error.c_str());
        return 1;
    }
    printSummary(out);
    return 0;
}

// Seconds of media time at a point of the file (When); below 0 when it is none.
double mediaSeconds(const char* text, double duration)
{
    const std::optional<When> when = parseWhen(text);
    if (!when || (!when->seconds && duration <= 0))
        return -1;
    return when->seconds ? when->value : when->value * duration;
}

// Seconds of media time where the recorder's clock of the open file shows HH:MM:SS[.s], on the
// day the recording starts or, past midnight, the next; below 0 when the file has no clock or
// the time is not within it.
double recordedSeconds(const char* text, double duration)
{
    const std::optional<When> when = parseWhen(text);
    const double timeOfDay = when && when->seconds ? when->value : -1;
    std::int64_t start = 0, end = 0;
    if (timeOfDay < 0 || timeOfDay >= 86400 || !qn::recordedTime(kPort, 0, start) ||
        !qn::recordedTime(kPort, 1, end) || duration <= 0)
        return -1;
    constexpr std::int64_t kDayMs = 86400000;
    std::int64_t wanted = start - start % kDayMs + std::llround(timeOfDay * 1000);
    if (wanted < start - 1000)
        wanted += kDayMs;
    if (wanted > end + 1000)
        return -1;
    // The clock runs forward through the file: the fraction where it shows that time.
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        std::int64_t ms = 0;
        qn::recordedTime(kPort, mid, ms);
        (ms < wanted ? lo : hi) = mid;
    }
    return hi * duration;
}

} // namespace

bool mayWrite(const char* out, const Flags& flags)
{
    struct stat st {};
    // A folder is the engine's to refuse, with its own reason.
    if (flags.force || lstat(out, &st) != 0 || S_ISDIR(st.st_mode))
        return true;
    std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s exists; give --force to replace it\n"), out);
    return false;
}

int convert(const char* in, const char* out, const Flags& flags)
{
    double duration = 0;
    {
        Session s(in);
        if (!s) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: cannot open: %s\n"), in);
            return 1;
        }
        duration = qn::durationSeconds(kPort);
    }
    return exportPart(in, out, 0, -1, duration, flags);
}

int cut(const char* in, const char* fromText, const char* toText, const char* out, const Flags& flags)
{
    double duration = 0, from = -1, to = -1;
    bool estimated = false;
    {
        Session s(in);
        if (!s) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: cannot open: %s\n"), in);
            return 1;
        }
        duration = qn::durationSeconds(kPort);
        estimated = qn::durationEstimated(kPort);
        from = flags.recorded ? recordedSeconds(fromText, duration) : mediaSeconds(fromText, duration);
        to = flags.recorded ? recordedSeconds(toText, duration) : mediaSeconds(toText, duration);
    }
    if (from < 0 || to < 0) {
        std::fprintf(stderr,
                     flags.recorded
                         ? qnplay::text("qnplay", "qnplay: with --recorded, FROM and TO must be HH:MM:SS times the "
                                                  "recorder's clock shows within the file: %s %s\n")
                         : qnplay::text("qnplay", "qnplay: FROM and TO must be fractions (0..1) of the file, "
                                                  "HH:MM:SS[.mmm] or seconds with an s: %s %s\n"),
                     fromText, toText);
        return 2;
    }
    // Past the end is said, not cut short in silence; a fraction of 1 asks for the end.
    if (duration > 0 && (from > duration + 1e-3 || to > duration + 1e-3)) {
        if (!estimated) {
            std::fprintf(stderr, "qnplay: %s is past the end of %s, which lasts %.3f s (1 stands for the end)\n",
                         from > duration + 1e-3 ? fromText : toText, in, duration);
            return 1;
        }
        std::fprintf(stderr, "qnplay: warning: %s may lie past the end of %s (about %.3f s, an estimate): the cut "
                             "ends where the file does\n", toText, in, duration);
    }
    return exportPart(in, out, from, to, duration, flags);
}

} // namespace qnplay
