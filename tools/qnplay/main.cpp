// qnplay: the engine on the command line, for users and for checks. A client of the engine's
// interface only: info, snapshot, frames (decoded-picture digest), step (pictures stepped to
// while paused), convert and cut (exports into standard containers), and bench.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bookmark.h"
#include "catalogue.h"
#include "catalogue/Catalogue.h"
#include "cli.h"
#include "find.h"
#include "export.h"
#include "export_commands.h"
#include "frames.h"
#include "messages.h"
#include "motion.h"
#include "qnplayer.h"
#include "qnplaytime.h"
#include "session.h"
#include "verify.h"
#include "when.h"

namespace {

using namespace qnplay;

using Clock = std::chrono::steady_clock;

// The count reads the file once at disk speed; beyond this, the estimate is printed.
constexpr double kCountLimit = 3600;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int usage(std::FILE* to)
{
    std::fprintf(to, qnplay::text("qnplay", "usage: qnplay info FILE | snapshot FILE AT OUT.bmp | frames FILE |\n"
                                                "              step FILE AT N | convert IN OUT.mkv|OUT.mp4 |\n"
                                                "              cut IN FROM TO OUT.mkv|OUT.mp4 | bench FILE [FIGURE...] |\n"
                                                "              motion FILE X Y W H [--from T] [--to T] [--min-share P] [--stats] |\n"
                                                "              index DIR [--db DB] [--motion] [--queue [--root NAME=PATH]...] |\n"
                                                "              at DIR_OR_DB \"YYYY-MM-DD HH:MM:SS[.mmm]\" [--db DB] |\n"
                                                "              worker --db DB [--until-empty] [--jobs N] [--root NAME=PATH]... [--lease SECONDS] |\n"
                                                "              status --db DB |\n"
                                                "              find DIR_OR_DB X Y W H [--channel CH]... [--from TIME] [--to TIME] [--min-share P] [--db FILE] |\n"
                                                "              export DIR_OR_DB CHANNEL FROM TO OUT [--db FILE] [--force] [--burn-time]\n"
                                                "                [--case ID] [--note TEXT] [--key FILE.pem] [--mask X,Y,W,H]... |\n"
                                                "              case DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--case ID] [--note TEXT] ... |\n"
                                                "              summary DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--still-speed N] [--region X,Y,W,H] ... |\n"
                                                "              verify EXPORT|CASE_FOLDER [--trust KEYS.pem|FINGERPRINT]... [--db DB] |\n"
                                                "              key [--key FILE.pem] [--public OUT.pem] |\n"
                                                "              audit DIR_OR_DB [--verify [--trust KEYS.pem|FINGERPRINT]...] | zone DIR_OR_DB CHANNEL [ZONE] |\n"
                                                "              bookmark DIR_OR_DB add \"YYYY-MM-DD HH:MM:SS[.mmm]\" [--channel CH] --note TEXT | list | remove ID |\n"
                                                "              site DIR_OR_DB list | rename OLD NEW\n"
                                                "AT, FROM and TO: a fraction (0..1) of the file, or media time as HH:MM:SS[.mmm] or 12.5s;\n"
                                                "  cut --recorded: FROM and TO are HH:MM:SS[.mmm] of the recorder's clock\n"
                                                "--force: snapshot, convert, cut and export may replace an existing OUT (never an input)\n"
                                                "--site NAME: where DB holds several recorders' exports, the one meant\n"));
    return 2;
}

int fail(const char* what, const char* file)
{
    std::fprintf(stderr, "qnplay: %s: %s\n", what, file);
    return 1;
}

qn::PortStats stats()
{
    qn::PortStats s;
    qn::portStats(kPort, s);
    return s;
}

// Waits for a condition, polling, at most `limit` seconds.
template <typename F>
bool waitFor(F&& done, double limit)
{
    auto start = Clock::now();
    while (!done()) {
        if (secondsSince(start) > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// The recorder's clock as it stands, to the second.
std::string wallClock(std::int64_t ms) { return orvane::catalogue::formatTime(ms).substr(0, 19); }

// With `db`, the catalogue's index of the file, where it holds the file unchanged, stands for
// reading the file again; the last line says whether it did.
int info(const char* file, const std::string& db)
{
    if (!db.empty()) {
        const std::string path = std::filesystem::absolute(file).lexically_normal().string();
        if (std::optional<qn::FileIndex> stored = orvane::catalogue::Catalogue(db).indexer().stored(path))
            qn::offerIndex(file, std::move(*stored));
    }
    Session s(file);
    if (!s)
        return fail(qnplay::text("qnplay", "cannot open"), file);
    qn::StreamInfo i;
    qn::streamInfo(kPort, i);
    std::printf("format=%s\ncodec=%s\nwidth=%d\nheight=%d\nfps=%.3f\nfps_source=%s\n", i.format.c_str(),
                i.codec.c_str(), i.width, i.height, i.fps, i.fpsAssumed ? "assumed" : "stream");
    // A raw stream's pictures are counted as it opens: the count, not the estimate.
    waitFor([] { return !qn::durationCounting(kPort); }, kCountLimit);
    const double duration = qn::durationSeconds(kPort);
    if (duration > 0)
        std::printf("duration_s=%.3f%s\n", duration, qn::durationEstimated(kPort) ? " (estimated)" : "");
    else
        std::printf("duration_s=unknown\n");
    std::printf("position=%s\naudio=%s\n", i.bytePositions ? "bytes" : "time", i.audio.empty() ? "none" : i.audio.c_str());
    std::int64_t start = 0, end = 0;
    if (qn::recordedTime(kPort, 0, start) && qn::recordedTime(kPort, 1, end))
        std::printf("recorded_start=%s\nrecorded_end=%s\n", wallClock(start).c_str(), wallClock(end).c_str());
    else
        std::printf("recorded=none\n");
    if (!db.empty() && i.format == "h264")
        std::printf("index=%s\n", stats().indexScanned ? "scanned" : "catalogue");
    return 0;
}

// Paused at the picture of that point; false when none is shown.
bool pausedAt(When when)
{
    QN_PLAY_Pause(kPort);
    if (when.seconds)
        qn::seekTo(kPort, when.value);
    else
        QN_PLAY_SetPlayPos(kPort, static_cast<float>(when.value));
    return waitFor([] { const qn::PortStats s = stats(); return s.presented > 0 && !s.stepping; }, 30);
}

int snapshot(const char* file, const char* at, const char* out, const Flags& flags)
{
    const std::optional<When> when = parseWhen(at);
    if (!mayWrite(out, flags))
        return 1;
    if (!when) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: not a fraction (0..1), HH:MM:SS[.mmm] or seconds with an s: %s\n"), at);
        return 1;
    }
    Session s(file, true);
    if (!s)
        return fail(qnplay::text("qnplay", "cannot open"), file);
    const double duration = qn::durationSeconds(kPort);
    if (when->seconds && duration > 0 && !qn::durationEstimated(kPort) && when->value > duration + 1e-3) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s is past the end of %s, which lasts %.3f s\n"), at, file, duration);
        return 1;
    }
    if (!pausedAt(*when))
        return fail(qnplay::text("qnplay", "no picture at that position"), file);
    if (!QN_PLAY_SnapShot(kPort, out))
        return fail(qnplay::text("qnplay", "cannot write snapshot"), out);
    return 0;
}

// One picture step while paused (back when `back`); false when there is none to step to.
bool stepOnce(bool back)
{
    const std::uint64_t before = stats().presented;
    return (back ? qn::stepBack(kPort) : qn::stepForward(kPort)) &&
           waitFor([&] { return stats().presented > before || !stats().stepping; }, 30) &&
           stats().presented > before;
}

// Prints the position and the digest of the picture on screen.
void printShown()
{
    std::string sha1;
    qn::shownPicture(kPort, [&](const qn::Picture& p) { sha1 = qn::pictureSha1(p); });
    std::printf("%.6f %s\n", QN_PLAY_GetPlayPos(kPort), sha1.c_str());
}

// step: the picture the fraction seeks to, then N pictures on (back when N < 0), one line each.
int step(const char* file, const char* at, long n)
{
    const std::optional<When> when = parseWhen(at);
    if (!when)
        return usage(stderr);
    Session s(file);
    if (!s)
        return fail(qnplay::text("qnplay", "cannot open"), file);
    if (!pausedAt(*when))
        return fail(qnplay::text("qnplay", "no picture at that position"), file);
    printShown();
    for (long i = 0; i < std::labs(n); ++i) {
        if (!stepOnce(n < 0))
            return fail(n < 0 ? qnplay::text("qnplay", "no picture before") : qnplay::text("qnplay", "no picture after"), file);
        printShown();
    }
    return 0;
}

int frames(const char* file)
{
    qn::FramesDigest d = qn::digestFrames(file);
    if (d.pictures < 0)
        return fail(qnplay::text("qnplay", "cannot open"), file);
    if (d.pictures == 0)
        return fail(qnplay::text("qnplay", "no picture decodes"), file);
    std::printf("%s  %lld frames %dx%d\n", d.sha1.c_str(), d.pictures, d.width, d.height);
    return 0;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Media seconds per real second at a speed step (-4..-1 slow, 1..4 fast, 0 normal), between
// the first and the last picture change of a window that starts once playback has settled at
// the step (a fast step may have to switch to keyframes only first). 0 when fewer than two
// pictures changed; the window ends early at the end of the file.
double stepSpeed(const char* file, int step)
{
    Session s(file);
    if (!s)
        return 0;
    s.play();
    for (int i = 0; i < std::abs(step); ++i)
        step < 0 ? QN_PLAY_Slow(kPort) : QN_PLAY_Fast(kPort);
    sleepMs(step > 0 ? 2000 : 300);
    const double rate = std::ldexp(1.0, step);
    const double window = std::max(3.0, 8.0 / (25 * rate));  // slow steps: several picture changes
    double firstPts = -1, lastPts = -1, seen = stats().lastPts;
    Clock::time_point firstAt, lastAt;
    const auto start = Clock::now();
    while (secondsSince(start) < window && !stats().ended) {
        const double pts = stats().lastPts;
        if (pts != seen) {
            seen = pts;
            if (firstPts < 0) {
                firstPts = pts;
                firstAt = Clock::now();
            }
            lastPts = pts;
            lastAt = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double span = std::chrono::duration<double>(lastAt - firstAt).count();
    return lastPts > firstPts && span > 0 ? (lastPts - firstPts) / span : 0;
}

// CPU seconds per second of real-time playback into the panel, zoomed `zoom` times at its centre.
double playbackCpu(const char* file, double zoom)
{
    Session s(file);
    s.play();
    qn::zoomAt(kPort, 0.5, 0.5, zoom);
    sleepMs(500);
    const double cpu0 = cpuSeconds();
    const auto start = Clock::now();
    sleepMs(5000);
    return (cpuSeconds() - cpu0) / secondsSince(start);
}

// Milliseconds from each call until its picture was presented, for `count` steps.
std::vector<double> stepTimes(int count, bool back)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (!stepOnce(back))
            break;
        times.push_back(secondsSince(start) * 1000);
    }
    return times;
}

// Real-time playback into the panel for `seconds`, from a quarter of the file forwards or from
// three quarters backwards (the same pictures): pictures shown, dropped as late, the longest
// time between two, CPU seconds per second.
void playFor(const char* file, bool backward, double seconds)
{
    Session s(file);
    s.play();
    QN_PLAY_Pause(kPort);
    qn::seekTo(kPort, qn::durationSeconds(kPort) * (backward ? 0.75 : 0.25));
    waitFor([] { const qn::PortStats st = stats(); return st.presented > 0 && !st.stepping; }, 30);
    const qn::PortStats before = stats();
    const double cpu0 = cpuSeconds();
    const auto start = Clock::now();
    backward ? s.playBackward() : s.play();
    waitFor([&] { return stats().presented > before.presented; }, 30);
    const double firstMs = secondsSince(start) * 1000;
    s.takeLongestGap();
    sleepMs(static_cast<int>(seconds * 1000));
    const double cpu = (cpuSeconds() - cpu0) / secondsSince(start);
    const qn::PortStats after = stats();
    std::printf("%s_1x %llu shown, %llu dropped, first after %.1f ms, then longest gap %.1f ms, cpu_per_s %.3f s/s\n",
                backward ? "backward" : "forward", static_cast<unsigned long long>(after.presented - before.presented),
                static_cast<unsigned long long>(after.dropped - before.dropped), firstMs, s.takeLongestGap(), cpu);
}

const char* const kFigures[] = {"decode_fps", "first_frame_ms", "seek_ms", "step_speeds", "fast16_speed",
                                "cpu_per_s", "rss_mb", "zoom_cpu", "step_ms", "forward_1x", "backward_1x"};

// Measures the named figures, or all of them.
int bench(const char* file, const std::vector<std::string>& only)
{
    auto wanted = [&](const char* figure) { return only.empty() || std::find(only.begin(), only.end(), figure) != only.end(); };
    if (!Session(file))
        return fail(qnplay::text("qnplay", "cannot open"), file);
    // decode_fps: the whole file as fast as it decodes, scaled for a panel.
    if (wanted("decode_fps")) {
        Session s(file);
        qn::setUnpaced(kPort, true);
        const auto start = Clock::now();
        s.play();
        waitFor([] { return stats().ended; }, 600);
        std::printf("decode_fps %.1f fps\n", static_cast<double>(stats().presented) / secondsSince(start));
    }
    // first_frame_ms: open to the first picture in the panel.
    if (wanted("first_frame_ms")) {
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            Session s(file);
            s.play();
            waitFor([&] { return s.presented() > 0; }, 10);
            runs.push_back(secondsSince(start) * 1000);
        }
        std::printf("first_frame_ms %.1f ms\n", median(runs));
    }
    // seek_ms: paused seeks to times across the file (the same times bench/seek-vs-mpv.sh
    // gives mpv), each until the picture of that time is on screen: median and worst, and how
    // many landed on the picture asked for.
    if (wanted("seek_ms")) {
        Session s(file);
        s.play();
        QN_PLAY_Pause(kPort);
        waitFor([&] { return s.presented() > 0; }, 10);
        const double duration = qn::durationSeconds(kPort);
        qn::StreamInfo info;
        qn::streamInfo(kPort, info);
        std::vector<double> runs;
        int exact = 0;
        for (int i = 0; i < 20; ++i) {
            const double t = (((i * 7) % 20) + 0.5) / 20.0 * duration;
            const long long before = s.presented();
            const auto start = Clock::now();
            qn::seekTo(kPort, t);
            if (!waitFor([&] { return s.presented() > before && !stats().stepping; }, 10))
                continue;
            runs.push_back(secondsSince(start) * 1000);
            const double shown = stats().lastPts;
            exact += shown <= t + 1e-4 && shown > t - 1.0 / info.fps;
        }
        std::printf("seek_ms %.1f ms, worst %.1f ms, %d of 20 on the picture asked for\n", median(runs),
                    runs.empty() ? 0.0 : *std::max_element(runs.begin(), runs.end()), exact);
    }
    // step_speeds: the real speed of each of the nine steps, media seconds per real second.
    double fastest = -1;
    if (wanted("step_speeds"))
        for (int step = -4; step <= 4; ++step) {
            const double speed = stepSpeed(file, step);
            std::printf("speed_%s%d %.4f x (%.3f of the step)\n", step < 0 ? "1/" : "", 1 << std::abs(step), speed,
                        speed / std::ldexp(1.0, step));
            if (step == 4)
                fastest = speed;
        }
    // fast16_speed: the fastest step's real speed over its nominal 16.
    if (wanted("fast16_speed"))
        std::printf("fast16_speed %.2f x\n", (fastest < 0 ? stepSpeed(file, 4) : fastest) / 16.0);
    // cpu_per_s and rss_mb: real-time playback into the panel. rss_mb is the peak of the whole
    // process: asked for alone, that of real-time playback.
    if (wanted("cpu_per_s") || wanted("rss_mb")) {
        const double cpu = playbackCpu(file, 1);
        if (wanted("cpu_per_s"))
            std::printf("cpu_per_s %.3f s/s\n", cpu);
    }
    // zoom_cpu: the same playback unzoomed and zoomed 4 times, in turns, the median of three.
    if (wanted("zoom_cpu")) {
        std::vector<double> plain, zoomed;
        for (int i = 0; i < 3; ++i) {
            plain.push_back(playbackCpu(file, 1));
            zoomed.push_back(playbackCpu(file, 4));
        }
        std::printf("cpu_per_s_unzoomed %.3f s/s\ncpu_per_s_zoomed4 %.3f s/s\nzoom_cpu_ratio %.3f\n", median(plain),
                    median(zoomed), median(zoomed) / median(plain));
    }
    // step_ms: picture steps while paused, from three places, until the picture is presented;
    // steps back go through more than a GOP from each.
    if (wanted("step_ms")) {
        Session s(file);
        s.play();
        std::vector<double> forward, back;
        for (double at : {0.2, 0.5, 0.8}) {
            const std::uint64_t before = stats().presented;
            QN_PLAY_Pause(kPort);
            QN_PLAY_SetPlayPos(kPort, static_cast<float>(at));
            waitFor([&] { return stats().presented > before && !stats().stepping; }, 30);
            for (double ms : stepTimes(30, false))
                forward.push_back(ms);
            for (double ms : stepTimes(80, true))
                back.push_back(ms);
        }
        std::printf("step_forward_ms %.1f ms median, %.1f ms worst of %zu\n", median(forward),
                    forward.empty() ? 0.0 : *std::max_element(forward.begin(), forward.end()), forward.size());
        std::printf("step_back_ms %.1f ms median, %.1f ms worst of %zu\n", median(back),
                    back.empty() ? 0.0 : *std::max_element(back.begin(), back.end()), back.size());
    }
    // forward_1x, backward_1x: 20 s of real-time playback each way (asked for alone, rss_mb is
    // then its peak).
    for (const bool backward : {false, true})
        if (wanted(backward ? "backward_1x" : "forward_1x"))
            playFor(file, backward, 20);
    if (wanted("rss_mb")) {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        std::printf("rss_mb %.1f MB\n", static_cast<double>(u.ru_maxrss) / 1024.0);
    }
    return 0;
}

// The commands on a file of their own: what they take, and what runs them.
void addFileCommands(Commands& commands)
{
    struct Words {
        std::string file, at, out, db;
        std::string from, to;
        long count = 0;
        std::vector<std::string> figures;
        Flags flags;
    };
    auto w = std::make_shared<Words>();
    auto file = [&](CLI::App& c) { c.add_option("FILE", w->file)->required(); };
    auto force = [&](CLI::App& c) { c.add_flag("--force", w->flags.force); };
    CLI::App& informing = commands.add("info", [w] { return info(w->file.c_str(), w->db); });
    file(informing);
    informing.add_option("--db", w->db);
    CLI::App& snap = commands.add("snapshot", [w] { return snapshot(w->file.c_str(), w->at.c_str(), w->out.c_str(), w->flags); });
    file(snap);
    snap.add_option("AT", w->at)->required();
    snap.add_option("OUT", w->out)->required();
    force(snap);
    file(commands.add("frames", [w] { return frames(w->file.c_str()); }));
    CLI::App& stepping = commands.add("step", [w] { return step(w->file.c_str(), w->at.c_str(), w->count); });
    file(stepping);
    stepping.add_option("AT", w->at)->required();
    addNumber(stepping, "N", w->count, -std::numeric_limits<long>::max(), std::numeric_limits<long>::max())->required();
    CLI::App& converting = commands.add("convert", [w] { return convert(w->file.c_str(), w->out.c_str(), w->flags); });
    file(converting);
    converting.add_option("OUT", w->out)->required();
    force(converting);
    CLI::App& cutting = commands.add("cut", [w] {
        return cut(w->file.c_str(), w->from.c_str(), w->to.c_str(), w->out.c_str(), w->flags);
    });
    file(cutting);
    cutting.add_option("FROM", w->from)->required();
    cutting.add_option("TO", w->to)->required();
    cutting.add_option("OUT", w->out)->required();
    force(cutting);
    cutting.add_flag("--recorded", w->flags.recorded);
    CLI::App& benching = commands.add("bench", [w] { return bench(w->file.c_str(), w->figures); });
    file(benching);
    benching.add_option("FIGURE", w->figures)->check(CLI::IsMember(std::vector<std::string>(std::begin(kFigures), std::end(kFigures))));
}

} // namespace

int main(int argc, char** argv)
{
    Commands commands(usage);
    addFileCommands(commands);
    qn::addMotionCommand(commands);
    addCatalogueCommands(commands);
    addFindCommand(commands);
    addExportCommands(commands);
    addCheckCommands(commands);
    addBookmarkCommand(commands);
    return commands.run(argc, argv);
}
