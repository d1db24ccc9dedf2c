// How long after a file's real end the next one starts: a play list of three real recordings
// played through by the real engine at real time, with the program's own timers (1 s ticks,
// 8 still ticks, the 2 s pause). One run takes about a minute.
//
//   build/bench/bench_play_through
//
// Counters per file i: end<i>_stall_s, from the engine's end message to the worker's
// "Video File End" (the position found standing still); end<i>_next_s, from the end message to
// the first picture of the next file (for the last file: to the end of its worker, whose
// PlayNext finds no next entry).
#include "app/OrvaneDlg.h"
#include "platform/Window.h"
#include "res/resource.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTest>
#include <benchmark/benchmark.h>

#include <mutex>

namespace {

const char* const kRecordings[] = {
    "../shared/testdata/dvr/ipcam_rtsp_640x480.h264",
    "../shared/testdata/dvr/ipcam_rtsp_2592x1920_high.h264",
    "../shared/testdata/dvr/xm_nvr_sub_640x360.h264",
};
constexpr int kFiles = 3;

// The moments the main window sees and the worker traces, in seconds since the start.
class Moments : public QObject {
public:
    explicit Moments(COrvaneDlg& dlg)
    {
        s_clock.start();
        dlg.installEventFilter(this);
        QLoggingCategory::setFilterRules(QStringLiteral("orvane.trace=true"));
        m_previous = qInstallMessageHandler(&Moments::Traced);
    }
    ~Moments() override
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(WM_VIDEOEND))
            ends.push_back(Now());
        return false;
    }
    static double Now() { return s_clock.nsecsElapsed() / 1e9; }
    static std::size_t Stalls()
    {
        std::lock_guard lock(s_mutex);
        return s_stalls.size();
    }
    static double Stall(std::size_t i)
    {
        std::lock_guard lock(s_mutex);
        return s_stalls.at(i);
    }

    std::vector<double> ends;

private:
    // Trace lines come from the workers' threads too.
    static void Traced(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (text != QLatin1String("Video File End!!!!!!!!!!\r\n"))
            return;
        std::lock_guard lock(s_mutex);
        s_stalls.push_back(Now());
    }

    static inline QElapsedTimer s_clock;
    static inline std::mutex s_mutex;
    static inline std::vector<double> s_stalls; // guarded by s_mutex
    QtMessageHandler m_previous;
};

} // namespace

static void BM_PlayThrough_EndToNextFile(benchmark::State& state)
{
    QList<QByteArray> files;
    for (const char* recording : kRecordings) {
        if (!QFileInfo::exists(recording)) {
            state.SkipWithError("the shared test recordings are missing");
            return;
        }
        files << QFileInfo(recording).absoluteFilePath().toUtf8();
    }
    for (auto _ : state) {
        COrvaneDlg dlg;
        dlg.Create();
        orvane::platform::setMainWindow(&dlg);
        Moments moments(dlg);
        bool ok = true;
        const auto wait = [&](auto done, int ms) { ok = ok && QTest::qWaitFor(done, ms); };
        std::vector<double> next; // first picture of each next file
        dlg.OnDropFiles(files);
        for (int file = 1; file < kFiles; ++file) {
            const QByteArray path = files[file];
            wait([&] { return QByteArray(dlg.m_szFile) == path; }, 120000);
            const std::uint64_t framesBefore = dlg.m_wndVideo.FrameCount();
            wait([&] { return dlg.m_wndVideo.FrameCount() > framesBefore; }, 10000);
            next.push_back(Moments::Now());
        }
        wait([&] { return Moments::Stalls() == kFiles; }, 120000);
        wait([&] { return dlg.m_endWorkers.Running() == 0; }, 10000);
        next.push_back(Moments::Now());
        state.SetIterationTime(Moments::Now());
        if (!ok || moments.ends.size() != kFiles) {
            state.SkipWithError("the play list did not play through");
            break;
        }
        for (int i = 0; i < kFiles; ++i) {
            const std::string n = std::to_string(i + 1);
            state.counters["end" + n + "_stall_s"] = Moments::Stall(i) - moments.ends[i];
            state.counters["end" + n + "_next_s"] = next[i] - moments.ends[i];
        }
        dlg.OnStop();
        orvane::platform::setMainWindow(nullptr);
    }
}
BENCHMARK(BM_PlayThrough_EndToNextFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
