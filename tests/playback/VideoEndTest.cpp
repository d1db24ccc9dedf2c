// Progress polling and the end of a file against the recording fake engine: the stall rule of
// the tick, the end-of-file workers with their two endings, and a window that goes while a
// worker still waits. Program time runs scaled, so that no test waits out real seconds.
#include "RecordingEngine.h"

#include "app/OrvaneDlg.h"
#include "platform/Clock.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "res/resource.h"
#include "tests/support/TraceCapture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvane::platform::postMessage;
using orvane::platform::setTimeScale;

// 1 s of program time takes 10 ms: a tick every 10 ms, the 2 s pause 20 ms, the 25 s wait 250 ms.
constexpr double kScale = 0.01;
int RealMs(int programMs) { return static_cast<int>(programMs * kScale); }

const char* const kFiles[] = {"/rec/a.264", "/rec/b.264", "/rec/c.264"};

// Records, on the UI thread, when the seek bar showed 100 and when play requests arrived.
class Moments : public QObject {
public:
    explicit Moments(COrvaneDlg& dlg)
    {
        clock.start();
        dlg.installEventFilter(this);
        connect(&dlg.m_sliderPos, &QSlider::valueChanged, this, [this](int value) {
            values.push_back(value);
            if (value == 100)
                full.push_back(clock.elapsed());
        });
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(WM_PLAYLIST_PLAY))
            requests.push_back(clock.elapsed());
        return false;
    }

    QElapsedTimer clock;
    std::vector<int> values;         // every position the seek bar took
    std::vector<qint64> full;        // when it was set to 100
    std::vector<qint64> requests;    // when WM_PLAYLIST_PLAY arrived
};

class EndOfFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        setTimeScale(kScale);
        g_PlayGlobals.nLastPos = 0;
        g_PlayGlobals.nStallTicks = 0;
        ASSERT_TRUE(dlg->Create());
        for (const char* file : kFiles)
            dlg->m_dlgPlayList.AddFile(file);
        engine.playPos = 0.42f;
    }
    void TearDown() override
    {
        dlg.reset();
        orvane::platform::setMainWindow(nullptr);
        setTimeScale(1.0);
    }

    void Play(int index) { dlg->m_dlgPlayList.m_model.PlayEntry(index); }
    int Opened(const char* path) const
    {
        return static_cast<int>(std::count(engine.calls.begin(), engine.calls.end(),
                                           std::string("OpenFile(100, ") + path + ")"));
    }
    bool EndEventSet() { return dlg->m_hEndEvent->wait(0); }
    // Waits until every worker has ended; program time is scaled, so this is short.
    bool WorkersEnded()
    {
        return QTest::qWaitFor([&] { return dlg->m_endWorkers.Running() == 0; }, 5000);
    }
    int Count(const QString& line) const { return TraceCapture::copy().count(line); }

    RecordingEngine engine; // outlives the window, whose panel detaches on destruction
    TraceCapture trace;
    std::unique_ptr<COrvaneDlg> dlg = std::make_unique<COrvaneDlg>();
};

const QString kFileEnd = "Video File End!!!!!!!!!!\r\n";
const QString kTimeOut = "Time out!!!!!!!!!!!\r\n";

TEST_F(EndOfFile, tick_movesTheSeekBar_andSetsTheEventFromTheEighthUnchangedTickOn)
{
    Play(0);
    dlg->KillTimer(PLAY_TIMER); // the test ticks by hand
    engine.calls.clear();
    TraceCapture::lines().clear();

    engine.playPos = 0.257f;
    dlg->OnTimer(PLAY_TIMER);
    EXPECT_EQ(dlg->m_sliderPos.GetPos(), 25) << "whole percent, truncated";
    EXPECT_EQ(g_PlayGlobals.nLastPos, 25);
    EXPECT_EQ(engine.calls, std::vector<std::string>{"GetPlayPos(100)"});
    for (int tick = 1; tick <= 7; ++tick) {
        dlg->OnTimer(PLAY_TIMER);
        EXPECT_FALSE(EndEventSet()) << "unchanged tick " << tick;
    }
    dlg->OnTimer(PLAY_TIMER);
    EXPECT_TRUE(EndEventSet()) << "the eighth unchanged tick";
    dlg->OnTimer(PLAY_TIMER);
    EXPECT_TRUE(EndEventSet()) << "and every one after it";
    EXPECT_EQ(g_PlayGlobals.nStallTicks, 9);

    dlg->OnTimer(PLAY_TIMER);
    engine.playPos = 0.75f;
    dlg->OnTimer(PLAY_TIMER);
    EXPECT_FALSE(EndEventSet()) << "a change resets the event";
    EXPECT_EQ(g_PlayGlobals.nStallTicks, 0);
    EXPECT_EQ(dlg->m_sliderPos.GetPos(), 75);

    QStringList expected{"PLAY_TIMER!!!!!!!!!!!!!!!11\r\n"};
    for (int n = 1; n <= 10; ++n)
        expected << "PLAY_TIMER!!!!!!!!!!!!!!!11\r\n" << QString("!!!!!!!!!!!!!n:%1\r\n").arg(n);
    expected << "PLAY_TIMER!!!!!!!!!!!!!!!11\r\n";
    EXPECT_EQ(TraceCapture::lines().join(""), expected.join(""));
}

TEST_F(EndOfFile, tick_withNothingOpen_onlyTraces_andOtherTimersDoNothing)
{
    dlg->OnTimer(PLAY_TIMER);
    dlg->OnTimer(12345);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(TraceCapture::lines(), QStringList{"PLAY_TIMER!!!!!!!!!!!!!!!11\r\n"});
}

TEST_F(EndOfFile, normalEnd_panelRelaysTheEnd_seekBarFull_andTheNextEntryPlaysAfterTwoSeconds)
{
    orvane::platform::setMainWindow(dlg.get());
    Moments moments(*dlg);
    Play(0);
    postMessage(&dlg->m_wndVideo, WM_VIDEOEND);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Opened(kFiles[1]) == 1; }, 5000));
    ASSERT_TRUE(WorkersEnded());

    const QStringList lines = TraceCapture::copy();
    const auto at = [&](const QString& line) { return lines.indexOf(line); };
    EXPECT_LT(at(">>>>>>>>>>>>>>WM_VIDEOEND!!!!!!!!!!!!!!!!!!!!\r\n"), at("OnVideoEnd!!!!!!!!!!!!!!!!!!!!!!!\r\n"));
    EXPECT_LT(at("!!!!!!!!!!!!!n:8\r\n"), at(kFileEnd));
    EXPECT_EQ(Count(kFileEnd), 1);
    EXPECT_EQ(Count(kTimeOut), 0);
    ASSERT_EQ(moments.full.size(), 1u);
    ASSERT_EQ(moments.requests.size(), 2u) << "the double click's request and the advance";
    EXPECT_GE(moments.requests[1] - moments.full[0], RealMs(2000));
    EXPECT_EQ(moments.values.back(), 0) << "the next file starts from 0";
    EXPECT_EQ(dlg->m_dlgPlayList.m_nCurIndex, 1);
}

TEST_F(EndOfFile, endAfterTheStall_wakesTheWorkerAtOnce)
{
    Play(0);
    ASSERT_TRUE(QTest::qWaitFor([] { return g_PlayGlobals.nStallTicks >= 8; }, 5000));
    dlg->KillTimer(PLAY_TIMER); // no tick can set the event any more: it is set already
    postMessage(dlg.get(), WM_VIDEOEND);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Opened(kFiles[1]) == 1; }, 5000));
    ASSERT_TRUE(WorkersEnded());
    EXPECT_EQ(Count(kFileEnd), 1);
    EXPECT_EQ(Count(kTimeOut), 0);
}

// Without polling (stopped by moving the seek bar, or by Stop) only the 25 s wait ends the
// worker; Stop closes the file, yet the play list still advances.
TEST_F(EndOfFile, withoutPolling_onlyTheTimeOutAdvances_alsoAfterStop)
{
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "Stop" : "seek bar moved");
        Moments moments(*dlg);
        Play(0);
        engine.calls.clear();
        TraceCapture::lines().clear();
        const qint64 sent = moments.clock.elapsed();
        postMessage(dlg.get(), WM_VIDEOEND);
        if (stop)
            dlg->OnStop();
        else
            dlg->m_sliderPos.triggerAction(QAbstractSlider::SliderPageStepAdd);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Opened(kFiles[1]) == 1; }, 5000));
        ASSERT_TRUE(WorkersEnded());
        EXPECT_EQ(Count(kTimeOut), 1);
        EXPECT_EQ(Count(kFileEnd), 0);
        ASSERT_EQ(moments.full.size(), 1u);
        EXPECT_GE(moments.full[0] - sent, RealMs(25000));
        ASSERT_EQ(moments.requests.size(), 2u);
        EXPECT_GE(moments.requests[1] - moments.full[0], RealMs(500));
    }
}

TEST_F(EndOfFile, twoEndMessages_advanceTwice)
{
    Play(0);
    postMessage(dlg.get(), WM_VIDEOEND);
    postMessage(dlg.get(), WM_VIDEOEND);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Opened(kFiles[2]) == 1; }, 5000));
    ASSERT_TRUE(WorkersEnded());
    EXPECT_EQ(Opened(kFiles[1]), 1);
    EXPECT_EQ(dlg->m_dlgPlayList.m_nCurIndex, 2);
}

TEST_F(EndOfFile, afterTheLastEntry_nothingPlays_andTheLastFileStaysOpen)
{
    Play(2);
    engine.calls.clear();
    postMessage(dlg.get(), WM_VIDEOEND);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->m_endWorkers.Running() == 1; }, 5000));
    ASSERT_TRUE(WorkersEnded());
    QTest::qWait(RealMs(2000)); // a play request would have been posted by now
    EXPECT_TRUE(std::none_of(engine.calls.begin(), engine.calls.end(), [](const std::string& call) {
        return call != "GetPlayPos(100)";
    })) << "no stop, no close, no open";
    EXPECT_EQ(g_PlayGlobals.lPort, 100);
    EXPECT_EQ(dlg->m_sliderPos.GetPos(), 100);
    EXPECT_FALSE(dlg->m_timers.isActive(PLAY_TIMER));
    EXPECT_EQ(dlg->m_dlgPlayList.m_nCurIndex, 0) << "the list counts from its top again";

    engine.calls.clear();
    dlg->OnPlayPause();
    EXPECT_EQ(engine.calls, std::vector<std::string>{"Pause(100)"}) << "play now pauses that file";
}

// The window goes while a worker waits: for the end event, for an action queued to a UI
// thread that no longer runs its loop, or with the action still queued and the loop going on.
// None of them may touch the window, play the next file, crash or hang.
TEST_F(EndOfFile, windowThatGoes_whileAWorkerWaitsForTheEvent_endsItAtOnce)
{
    Play(0);
    dlg->KillTimer(PLAY_TIMER);
    setTimeScale(1.0); // the worker's wait is a real 25 s: only the window's end can cut it short
    postMessage(dlg.get(), WM_VIDEOEND);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->m_endWorkers.Running() == 1; }, 5000));
    QElapsedTimer clock;
    clock.start();
    dlg->OnQuit();
    EXPECT_EQ(dlg->m_endWorkers.Running(), 0);
    EXPECT_LT(clock.elapsed(), 5000);
    QTest::qWait(50);
    EXPECT_EQ(Opened(kFiles[1]), 0);
    EXPECT_EQ(Count(kTimeOut) + Count(kFileEnd), 0);
}

TEST_F(EndOfFile, windowDestroyed_whileAWorkerWaitsForTheUiThread_neitherHangsNorActs)
{
    for (bool deleteObject : {false, true}) {
        SCOPED_TRACE(deleteObject ? "object deleted" : "window destroyed, loop goes on");
        if (!dlg) {
            dlg = std::make_unique<COrvaneDlg>();
            ASSERT_TRUE(dlg->Create());
            dlg->m_dlgPlayList.AddFile(kFiles[0]);
            dlg->m_dlgPlayList.AddFile(kFiles[1]);
        }
        Play(0);
        dlg->m_hEndEvent->set();
        dlg->OnVideoEnd(); // the worker wakes at once and asks the UI thread to stop polling
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // no event loop meanwhile
        if (deleteObject) {
            dlg.reset(); // as InitInstance's window does after its modal loop has ended
        } else {
            dlg->DestroyWindow();
            QTest::qWait(RealMs(3000)); // the queued action comes round, and must do nothing
            EXPECT_EQ(dlg->m_endWorkers.Running(), 0);
            dlg.reset();
        }
        QTest::qWait(20);
        EXPECT_EQ(Opened(kFiles[1]), 0);
    }
}

TEST_F(EndOfFile, modalWindowOnTheStack_quitWhileAWorkerWaits_returnsAndEnds)
{
    dlg.reset();
    setTimeScale(1.0);
    {
        COrvaneDlg window;
        QTimer::singleShot(0, &window, [&] {
            window.m_dlgPlayList.AddFile(kFiles[0]);
            window.m_dlgPlayList.AddFile(kFiles[1]);
            window.m_dlgPlayList.m_model.PlayEntry(0);
            postMessage(&window, WM_VIDEOEND);
            QTimer::singleShot(20, &window, [&] {
                EXPECT_EQ(window.m_endWorkers.Running(), 1);
                window.OnQuit();
            });
        });
        QElapsedTimer clock;
        clock.start();
        window.DoModal();
        EXPECT_LT(clock.elapsed(), 5000);
    }
    EXPECT_EQ(Opened(kFiles[1]), 0);
}

} // namespace
