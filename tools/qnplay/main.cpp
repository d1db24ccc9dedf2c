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
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "export.h"
#include "frames.h"
#include "qnengine.h"
#include "qnplay.h"
#include "qnplay_target.h"
#include "verify.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPort = 1;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int usage()
{
    std::fprintf(stderr, "usage: qnplay info FILE | snapshot FILE FRACTION OUT.bmp | frames FILE |\n"
                         "              step FILE FRACTION N | convert IN OUT.mkv|OUT.mp4 |\n"
                         "              cut IN FROM TO OUT.mkv|OUT.mp4 | bench FILE [FIGURE...] |\n"
                         "              index DIR [--db FILE] | at DIR_OR_DB \"YYYY-MM-DD HH:MM:SS[.mmm]\" [--db FILE] |\n"
                         "              export DIR_OR_DB CHANNEL FROM TO OUT [--db FILE] [--force] [--burn-time] |\n"
                         "              verify EXPORT\n"
                         "FROM and TO: fractions (0..1) of the duration, or HH:MM:SS[.s]\n");
    return 2;
}

int fail(const char* what, const char* file)
{
    std::fprintf(stderr, "qnplay: %s: %s\n", what, file);
    return 1;
}

// Counts pictures; stands for a 558 x 393 video panel.
class NullTarget final : public qn::RenderTarget {
public:
    void present(const std::uint8_t*, int, int, int) override { m_presented.fetch_add(1); }
    void size(int& width, int& height) const override
    {
        width = 558;
        height = 393;
    }
    void postMessage(unsigned) override {}
    long long presented() const { return m_presented.load(); }

private:
    std::atomic<long long> m_presented{0};
};

qn::PortStats stats()
{
    qn::PortStats s;
    qn::portStats(kPort, s);
    return s;
}

// One file open on the tool's port, with a panel to play into; closed on every path.
class Session {
public:
    explicit Session(const char* file) : m_open(QN_PLAY_OpenFile(kPort, file) > 0) {}
    ~Session()
    {
        QN_PLAY_Stop(kPort);
        QN_PLAY_CloseFile(kPort);
        qn::detachTarget(&m_target);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    explicit operator bool() const { return m_open; }
    void play() { QN_PLAY_Play(kPort, qn::toWindow(&m_target)); }
    long long presented() const { return m_target.presented(); }

private:
    bool m_open;
    NullTarget m_target;
};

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
std::string wallClock(std::int64_t ms)
{
    using namespace std::chrono;
    const sys_time<milliseconds> t{milliseconds{ms}};
    const sys_days day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{floor<seconds>(t - day)};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

int info(const char* file)
{
    Session s(file);
    if (!s)
        return fail("cannot open", file);
    qn::StreamInfo i;
    qn::streamInfo(kPort, i);
    std::printf("format=%s\ncodec=%s\nwidth=%d\nheight=%d\nfps=%.3f\nfps_source=%s\n", i.format.c_str(),
                i.codec.c_str(), i.width, i.height, i.fps, i.fpsAssumed ? "assumed" : "stream");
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
    return 0;
}

bool parseFraction(const char* text, double& f)
{
    char* end = nullptr;
    f = std::strtod(text, &end);
    if (end && !*end && f >= 0 && f <= 1)
        return true;
    std::fprintf(stderr, "qnplay: fraction must be between 0 and 1: %s\n", text);
    return false;
}

// Paused at the picture the fraction seeks to; false when none is shown.
bool pausedAt(double fraction)
{
    QN_PLAY_Pause(kPort);
    QN_PLAY_SetPlayPos(kPort, static_cast<float>(fraction));
    return waitFor([] { return stats().presented > 0; }, 30);
}

int snapshot(const char* file, const char* fraction, const char* out)
{
    double f = 0;
    if (!parseFraction(fraction, f))
        return 1;
    Session s(file);
    if (!s)
        return fail("cannot open", file);
    if (!pausedAt(f))
        return fail("no picture at that position", file);
    if (!QN_PLAY_SnapShot(kPort, out))
        return fail("cannot write snapshot", out);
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
int step(const char* file, const char* fraction, const char* count)
{
    double f = 0;
    char* end = nullptr;
    const long n = std::strtol(count, &end, 10);
    if (!parseFraction(fraction, f) || !end || *end)
        return usage();
    Session s(file);
    if (!s)
        return fail("cannot open", file);
    if (!pausedAt(f))
        return fail("no picture at that position", file);
    printShown();
    for (long i = 0; i < std::labs(n); ++i) {
        if (!stepOnce(n < 0))
            return fail(n < 0 ? "no picture before" : "no picture after", file);
        printShown();
    }
    return 0;
}

int frames(const char* file)
{
    qn::FramesDigest d = qn::digestFrames(file);
    if (d.pictures < 0)
        return fail("cannot open", file);
    if (d.pictures == 0)
        return fail("no picture decodes", file);
    std::printf("%s  %lld frames %dx%d\n", d.sha1.c_str(), d.pictures, d.width, d.height);
    return 0;
}

int convert(const char* in, const char* out, double from, double to)
{
    std::string error;
    if (!qn::exportRecording(in, out, from, to, error)) {
        std::fprintf(stderr, "qnplay: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Seconds of media time from HH:MM:SS[.s], or from a fraction of `duration`; below 0 when
// neither.
double mediaSeconds(const char* text, double duration)
{
    int h = 0, m = 0, used = 0;
    double s = 0;
    if (std::sscanf(text, "%d:%d:%lf%n", &h, &m, &s, &used) == 3 && !text[used] && h >= 0 && m >= 0 && m < 60 &&
        s >= 0 && s < 60)
        return h * 3600.0 + m * 60.0 + s;
    char* end = nullptr;
    const double f = std::strtod(text, &end);
    return end && end != text && !*end && f >= 0 && f <= 1 && duration > 0 ? f * duration : -1;
}

int cut(const char* in, const char* fromText, const char* toText, const char* out)
{
    double duration = 0;
    {
        Session s(in);
        if (!s)
            return fail("cannot open", in);
        duration = qn::durationSeconds(kPort);
    }
    const double from = mediaSeconds(fromText, duration), to = mediaSeconds(toText, duration);
    if (from < 0 || to < 0) {
        std::fprintf(stderr, "qnplay: FROM and TO must be fractions of the duration or HH:MM:SS: %s %s\n", fromText,
                     toText);
        return 2;
    }
    return convert(in, out, from, to);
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

const char* const kFigures[] = {"decode_fps", "first_frame_ms", "seek_ms", "step_speeds", "fast16_speed",
                                "cpu_per_s", "rss_mb", "zoom_cpu", "step_ms"};

// Measures the named figures, or all of them.
int bench(const char* file, const std::vector<std::string>& only)
{
    auto wanted = [&](const char* figure) { return only.empty() || std::find(only.begin(), only.end(), figure) != only.end(); };
    if (!Session(file))
        return fail("cannot open", file);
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
    // seek_ms: paused seeks across the file until the picture is presented.
    if (wanted("seek_ms")) {
        Session s(file);
        s.play();
        QN_PLAY_Pause(kPort);
        waitFor([&] { return s.presented() > 0; }, 10);
        std::vector<double> runs;
        for (int i = 0; i < 20; ++i) {
            const float fraction = (static_cast<float>((i * 7) % 20) + 0.5f) / 20.0f;
            const long long before = s.presented();
            const auto start = Clock::now();
            QN_PLAY_SetPlayPos(kPort, fraction);
            if (waitFor([&] { return s.presented() > before; }, 10))
                runs.push_back(secondsSince(start) * 1000);
        }
        std::printf("seek_ms %.1f ms\n", median(runs));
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
    if (wanted("rss_mb")) {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        std::printf("rss_mb %.1f MB\n", static_cast<double>(u.ru_maxrss) / 1024.0);
    }
    return 0;
}

int benchCommand(int argc, char** argv)
{
    std::vector<std::string> only(argv + 3, argv + argc);
    for (const std::string& figure : only)
        if (std::find_if(std::begin(kFigures), std::end(kFigures), [&](const char* f) { return figure == f; }) ==
            std::end(kFigures))
            return usage();
    return bench(argv[2], only);
}

// A command and the words it takes after its name: exactly `min`, or at least `min` with `more`.
struct Command {
    const char* name;
    int min;
    bool more;
    int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"info", 1, false, [](int, char** a) { return info(a[2]); }},
    {"snapshot", 3, false, [](int, char** a) { return snapshot(a[2], a[3], a[4]); }},
    {"frames", 1, false, [](int, char** a) { return frames(a[2]); }},
    {"step", 3, false, [](int, char** a) { return step(a[2], a[3], a[4]); }},
    {"convert", 2, false, [](int, char** a) { return convert(a[2], a[3], 0, -1); }},
    {"cut", 4, false, [](int, char** a) { return cut(a[2], a[3], a[4], a[5]); }},
    {"bench", 1, true, benchCommand},
    {"index", 1, true, indexCommand},
    {"at", 2, true, atCommand},
    {"export", 5, true, qnplay::exportCommand},
    {"verify", 1, false, [](int, char** a) { return qnplay::verify(a[2]); }},
};

} // namespace

int main(int argc, char** argv)
{
    for (const Command& c : kCommands)
        if (argc >= 2 && !std::strcmp(argv[1], c.name)) {
            const int words = argc - 2;
            if (words < c.min || (!c.more && words != c.min))
                return usage();
            return c.run(argc, argv);
        }
    return usage();
}
