// The full-screen view against the recording fake engine: the engine plays into the modal
// full-screen window ("window" in the records) and back into the panel, whatever ends the
// window; the main window's state and its polling go on; an end message in full screen goes
// nowhere.
#include "RecordingEngine.h"

#include "app/OrvaneDlg.h"
#include "platform/Clock.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "playback/FullWindows.h"
#include "res/resource.h"
#include "tests/support/TraceCapture.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Searches Qt's list of top-level windows. Visibility is part of the test because a window that
// has ended may still exist; null means that none is up, which some tests expect.
CFullWindows* ShownFullWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* full = dynamic_cast<CFullWindows*>(window); full && full->isVisible())
            return full;
    return nullptr;
}

class FullScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A hundred times faster than real time: 2 s of program time take 20 ms.
        orvane::platform::setTimeScale(0.01);
        ASSERT_TRUE(dlg.Create());
        // Calls on this window are recorded as "panel", which tells playing in the main window
        // from playing in full screen.
        engine.NameWindow(dlg.VideoWindow(), "panel");
    }
    void TearDown() override { orvane::platform::setTimeScale(1.0); }

    void Open()
    {
        dlg.OnDropFiles({"/rec/a.264"});
        // Opening the file makes engine calls of its own; dropping them leaves each test only the
        // calls it causes.
        engine.calls.clear();
    }
    // Runs OnFullScreen; `inside` runs once the full-screen window is up, and must end it.
    void RunFullScreen(const std::function<void(CFullWindows&)>& inside)
    {
        bool ran = false;
        // Queued before OnFullScreen because that call blocks in the window's modal loop, and it
        // is that loop which fires the timer. The captured references stay valid, since
        // OnFullScreen returns only after `inside` has ended the window.
        QTimer::singleShot(0, [&] {
            CFullWindows* full = ShownFullWindow();
            ASSERT_NE(full, nullptr) << "no modal full-screen window";
            EXPECT_EQ(engine.playWindow, qn::toWindow(&full->m_wndVideo)) << "plays into it";
            ran = true;
            inside(*full);
        });
        dlg.OnFullScreen();
        // A failed ASSERT in the lambda leaves only the lambda, so this check makes sure that
        // `inside` was really reached.
        EXPECT_TRUE(ran);
    }
    // Picks the calls that begin with "Play(", in order. The bracket keeps out other calls whose
    // names merely start with Play.
    std::vector<std::string> PlayCalls() const
    {
        std::vector<std::string> plays;
        for (const std::string& call : engine.calls)
            if (call.rfind("Play(", 0) == 0)
                plays.push_back(call);
        return plays;
    }

    // Declared before the dialog, so the engine is there first and goes last, and the dialog can
    // call it during its whole life.
    RecordingEngine engine;
    COrvaneDlg dlg;
};

TEST_F(FullScreen, withNothingOpen_theFullArea_doesNothing)
{
    const AreaInfo& full = g_AreaInfo[kAreaFull];
    const QPoint at(full.x + 5, full.y + 5);
    QTest::mousePress(&dlg, Qt::LeftButton, {}, at);
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, at); // would block in a modal loop if it ran
    EXPECT_EQ(ShownFullWindow(), nullptr);
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(FullScreen, playsIntoTheWholeScreen_andBackIntoThePanel_byDoubleClickEnterOrEsc)
{
    Open();
    // Four ways to end the window; each must give the same two Play calls, into the window and
    // back into the panel.
    const std::vector<std::pair<const char*, std::function<void(CFullWindows&)>>> endings = {
        {"double click", [](CFullWindows& w) { QTest::mouseDClick(&w.m_wndVideo, Qt::LeftButton); }},
        {"Enter", [](CFullWindows& w) { QTest::keyClick(&w, Qt::Key_Return); }},
        {"Esc", [](CFullWindows& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"F", [](CFullWindows& w) { QTest::keyClick(&w, Qt::Key_F); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        // The rounds share one dialog and one open file, so the records of the round before must
        // go first.
        engine.calls.clear();
        RunFullScreen([&](CFullWindows& w) {
            EXPECT_EQ(w.m_lPort, 100);
            EXPECT_EQ(w.geometry(), w.screen()->geometry());
            EXPECT_EQ(w.m_wndVideo.geometry(), w.rect());
            QTest::mouseClick(&w.m_wndVideo, Qt::LeftButton);
            EXPECT_TRUE(w.isVisible()) << "a single click does nothing";
            end(w);
        });
        EXPECT_EQ(PlayCalls(), (Calls{"Play(100, window)", "Play(100, panel)"}));
    }
}

TEST_F(FullScreen, thePlayersKeysAndZoom_workThere_andAResumeStaysThere_butNoSnapshot)
{
    Open();
    RunFullScreen([&](CFullWindows& w) {
        // From here this window is recorded as "full", so the resume reads "Play(100, full)". The
        // Play that opened the window was recorded earlier and is cleared on the next line.
        engine.NameWindow(qn::toWindow(&w.m_wndVideo), "full");
        engine.calls.clear();
        // The first Space pauses, S must do nothing, the full stop steps one frame, the second
        // Space resumes with a new Play, and ] makes it faster.
        QTest::keyClick(&w, Qt::Key_Space);
        QTest::keyClick(&w, Qt::Key_S);
        QTest::keyClick(&w, Qt::Key_Period);
        QTest::keyClick(&w, Qt::Key_Space);
        QTest::keyClick(&w, Qt::Key_BracketRight);
        // A quarter across and half way down, so the wheel must zoom at 0.25, 0.5. One wheel
        // notch, 120, gives the factor 1.25.
        const QPoint quarter(w.width() / 4, w.height() / 2);
        QWheelEvent wheel(quarter, w.mapToGlobal(quarter), {}, QPoint(0, 120), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &wheel);
        QTest::mousePress(&w.m_wndVideo, Qt::MiddleButton, {}, quarter);
        // Built by hand so that the middle button counts as held during the move. From a quarter
        // to half the width at the same height is a pan of 0.25, 0.
        QMouseEvent drag(QEvent::MouseMove, QPoint(w.width() / 2, w.height() / 2), w.mapToGlobal(quarter),
                         Qt::NoButton, Qt::MiddleButton, {});
        QApplication::sendEvent(&w.m_wndVideo, &drag);
        QTest::mouseRelease(&w.m_wndVideo, Qt::MiddleButton, {}, quarter);
        EXPECT_TRUE(w.isVisible());
        w.reject();
    });
    // Only these calls are kept, in the order they came, because other calls such as the position
    // polling fall between them at times the test cannot foresee.
    const std::vector<std::string> wanted = {"Pause(100)", "StepForward(100)", "Play(100, full)",
                                             "Fast(100)", "ZoomAt(100, 0.25, 0.5, 1.25)",
                                             "PanBy(100, 0.25, 0)", "Play(100, panel)"};
    std::vector<std::string> seen;
    for (const std::string& call : engine.calls)
        if (std::find(wanted.begin(), wanted.end(), call) != wanted.end())
            seen.push_back(call);
    EXPECT_EQ(seen, wanted);
    // Looked for in all the records, since the filter above would have hidden a snapshot.
    EXPECT_EQ(std::count_if(engine.calls.begin(), engine.calls.end(),
                            [](const std::string& call) { return call.rfind("SnapShot", 0) == 0; }), 0);
    EXPECT_EQ(dlg.m_bPause, 0);
    EXPECT_EQ(dlg.m_nSpeed, 1);
}

TEST_F(FullScreen, stateAndPolling_goOn_andAnEndMessageReachesThePlayer)
{
    Open();
    dlg.OnFast();
    dlg.OnSound();
    TraceCapture trace;
    // Set so that the end message, posted to the full-screen video, finds its way to the dialog.
    // It is taken back below, before the fixture destroys the dialog.
    orvane::platform::setMainWindow(&dlg);
    RunFullScreen([&](CFullWindows& w) {
        // Polls made before this point do not count: three more have to come while the window is
        // up.
        const int ticks = static_cast<int>(std::count(engine.calls.begin(), engine.calls.end(), "GetPlayPos(100)"));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return std::count(engine.calls.begin(), engine.calls.end(), "GetPlayPos(100)") >= ticks + 3;
        }, 2000)) << "PLAY_TIMER ticks in full screen";
        orvane::platform::postMessage(&w.m_wndVideo, WM_VIDEOEND);
        QTest::qWait(50);
        w.reject();
    });
    // Leaves time for a second, unwanted end message, as the count below must be exactly 1.
    QTest::qWait(50);
    orvane::platform::setMainWindow(nullptr);
    EXPECT_EQ(TraceCapture::copy().count("OnVideoEnd!!!!!!!!!!!!!!!!!!!!!!!\r\n"), 1)
        << "the play list goes on from full screen as from the window";
    EXPECT_EQ(g_PlayGlobals.lPort, 100);
    EXPECT_EQ(dlg.m_nSpeed, 1);
    EXPECT_EQ(dlg.m_bSound, 1);
    EXPECT_EQ(dlg.m_bPause, 0);
}

TEST_F(FullScreen, whilePaused_theFileStaysPausedThereAndBack_andTheCountersFollowTheEngine)
{
    Open();
    dlg.OnPlayPause();
    // Raises the speed counter while paused, so that the 0 checked at the end shows a real reset.
    dlg.OnFast(); // a step while paused
    engine.calls.clear();
    RunFullScreen([&](CFullWindows& w) {
        dlg.OnSlow(); // `[` there, while paused
        w.reject();
    });
    std::vector<std::string> moves;
    for (const std::string& call : engine.calls)
        if (call.rfind("Play(", 0) == 0 || call.rfind("Pause(", 0) == 0)
            moves.push_back(call);
    // Play starts the picture moving, so each change of window needs a Pause right after it to
    // keep the file paused. Calls for speed and steps are left out of this list.
    EXPECT_EQ(moves, (Calls{"Play(100, window)", "Pause(100)", "Play(100, panel)", "Pause(100)"}));
    EXPECT_EQ(dlg.m_bPause, 1);
    EXPECT_EQ(dlg.m_nSpeed, 0) << "a pause puts the engine back at normal speed";
    const auto& tools = dlg.m_ToolTip.tools();
    // Found by its id, so the test does not depend on the order in which the tools were added.
    // With the speed back at 0 the tip is the bare word again.
    const auto fast = std::find_if(tools.begin(), tools.end(),
                                   [](const auto& tool) { return tool.id == AreaToolId(kAreaFast); });
    ASSERT_NE(fast, tools.end());
    EXPECT_EQ(fast->text, "Fast");
}

TEST_F(FullScreen, theFullArea_opensIt)
{
    Open();
    const AreaInfo& full = g_AreaInfo[kAreaFull];
    const QPoint at(full.x + 5, full.y + 5);
    QTest::mousePress(&dlg, Qt::LeftButton, {}, at);
    // Must be queued before the release: the release opens the window and does not return until
    // this callback has ended it. If no window is up the callback does nothing, and the missing
    // Play calls fail the test.
    QTimer::singleShot(0, [] {
        if (CFullWindows* full = ShownFullWindow())
            full->reject();
    });
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, at);
    EXPECT_EQ(PlayCalls(), (Calls{"Play(100, window)", "Play(100, panel)"}));
}

} // namespace

namespace {

// Moving the mouse shows what plays, where, at what speed and zoom; 2 s after the last move
// it is gone.
TEST_F(FullScreen, mouseMoves_showTheOverlay_whichGoesAfterTwoSeconds)
{
    // Half of 600 s is 300 s, which the overlay must show as 00:05:00 / 00:10:00.
    engine.duration = 600;
    engine.playPos = 0.5f;
    Open();
    dlg.OnFast();
    // The overlay belongs to the full-screen window, so its text is copied out while that is still
    // up and checked after it has closed.
    QString shown;
    bool hid = false;
    RunFullScreen([&](CFullWindows& w) {
        EXPECT_FALSE(w.m_overlay.isVisible());
        QMouseEvent move(QEvent::MouseMove, QPointF(120, 100), w.m_wndVideo.mapToGlobal(QPointF(120, 100)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &move);
        // A hidden overlay gives an empty text, so the checks for its contents fail too.
        shown = w.m_overlay.isVisible() ? w.m_overlay.text() : QString();
        // The 2000 here are real milliseconds, far more than the 20 ms that the overlay's two
        // seconds last at this scale.
        hid = QTest::qWaitFor([&] { return !w.m_overlay.isVisible(); }, 2000);
        w.reject();
    });
    EXPECT_TRUE(shown.contains("a.264")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("00:05:00 / 00:10:00")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Speed 2x")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Zoom 1.0x")) << shown.toStdString();
    EXPECT_TRUE(hid);
}

} // namespace
