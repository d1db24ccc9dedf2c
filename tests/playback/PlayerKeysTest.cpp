// The player's keys, frame steps, the seek bar's tip and zooming against the recording fake
// engine: a key leaves exactly what a click on its button leaves (engine calls, state, tips,
// face), frame steps run only while paused, Enter, Esc and F1 stay inert.
#include "RecordingEngine.h"

#include "app/OrvaneDlg.h"
#include "platform/Clock.h"
#include "platform/System.h"
#include "playback/FullWindows.h"
#include "res/resource.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using Action = std::function<void(COrvaneDlg&)>;

// The situation Run brings a new window into before the action: no file open, a file playing, or
// that file paused.
enum class State { Closed, Playing, Paused };

const char* StateName(State state)
{
    return state == State::Closed ? "closed" : state == State::Playing ? "playing" : "paused";
}

// What an action left behind.
struct Outcome {
    // The engine calls made while the action ran, in order, with snapshot file names evened out so
    // that two runs can be compared.
    Calls calls;
    // seekPos starts from 7, which Run sets, so any other value means the action moved the seek
    // bar.
    int port, pause, sound, speed, seekPos;
    QString slowTip, fastTip;
    bool fullScreen, visible;
    QImage face;
};

// The click goes to the window at the centre of the area, not to a handler, so the window's own
// hit testing is part of what is compared.
void Click(COrvaneDlg& dlg, int nArea)
{
    const AreaInfo& a = g_AreaInfo[nArea];
    QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(a.x + a.w / 2, a.y + a.h / 2));
}

// Builds an action that sends a key press without a release. The values are captured by copy
// because the action runs after this function has returned. `repeat` marks the press as one of
// those a held key generates.
Action Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false)
{
    return [=](COrvaneDlg& dlg) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), repeat);
        QApplication::sendEvent(&dlg, &press);
    };
}

class PlayerKeys : public ::testing::Test {
protected:
    // The program's own delays run at a hundredth of their length. The scale is global, so
    // TearDown has to put it back for the tests that follow.
    void SetUp() override { orvane::platform::setTimeScale(0.01); }
    void TearDown() override
    {
        // Snapshots go to this folder under the program folder; removing it keeps one test's
        // pictures from reaching the next.
        QDir(orvane::platform::programFolder() + QStringLiteral("/Picture")).removeRecursively();
        orvane::platform::setTimeScale(1.0);
    }

    // A new window in `state`, the action run on it, and what it left; a full-screen window
    // the action opens is ended at once.
    Outcome Run(State state, const Action& action)
    {
        // A window of its own for every run keeps settings such as speed, sound and tips from one
        // action out of the next. The fake engine and g_PlayGlobals are shared between runs, which
        // is why the run ends with a stop.
        COrvaneDlg dlg;
        EXPECT_TRUE(dlg.Create());
        // The name stands for the panel's window in recorded calls, as in "PlayBackward(100,
        // panel)", so the texts are equal from one window to the next.
        engine.NameWindow(dlg.VideoWindow(), "panel");
        if (state != State::Closed)
            dlg.OnDropFiles({"/rec/a.264"});
        // Pausing toggles, so the file has to be playing first.
        if (state == State::Paused)
            dlg.OnPlayPause();
        QCoreApplication::processEvents();
        dlg.KillTimer(PLAY_TIMER); // its polls would move the seek bar at any moment
        dlg.m_sliderPos.SetPos(7);
        // Drops the calls that opening and pausing made; what is recorded from here on belongs to
        // the action.
        engine.calls.clear();

        bool fullScreen = false;
        // The timer is started before the action because a full-screen window that runs its own
        // event loop would keep the action from returning. The timer then fires inside that loop
        // and rejects the window. If the action opens none, the processEvents after it lets the
        // timer fire and find nothing.
        QTimer closer;
        closer.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* full = dynamic_cast<CFullWindows*>(window); full && full->isVisible()) {
                    fullScreen = true;
                    full->reject();
                }
        });
        closer.start(0);
        action(dlg);
        QCoreApplication::processEvents();

        // Filled in the order of Outcome's fields, and before the stop below, which would change
        // the port and the looks. The calls stay empty here and are added next.
        Outcome o{{}, g_PlayGlobals.lPort, dlg.m_bPause, dlg.m_bSound, dlg.m_nSpeed,
                  dlg.m_sliderPos.GetPos(), Tip(dlg, kAreaSlow), Tip(dlg, kAreaFast),
                  fullScreen, dlg.isVisible(), dlg.Face().image()};
        // Snapshot names differ only by the clock and the running number.
        static const QRegularExpression stamp(R"(\d{8}_\d{6}_\d+\.bmp)");
        // For example 20240501_090000_2.bmp becomes N.bmp. The folder in front of the name stays,
        // so a key and a click must still agree on where the picture goes.
        for (const std::string& call : engine.calls)
            o.calls.push_back(QString::fromStdString(call).replace(stamp, "N.bmp").toStdString());
        // Closes the port, so the next run starts with nothing open; the outcome is already taken,
        // so the stop does not show in it.
        dlg.OnStop();
        engine.calls.clear();
        return o;
    }
    // The tip text registered for an area, or an empty string when the area has no tool.
    static QString Tip(const COrvaneDlg& dlg, int nArea)
    {
        for (const auto& tool : dlg.m_ToolTip.tools())
            if (tool.id == AreaToolId(nArea))
                return tool.text;
        return {};
    }

    RecordingEngine engine;
};

// Nothing is spelled out as expected: the click's outcome is the measure for the key's. Each pair
// runs on two new windows in the same state, so a toggle such as pause or sound starts from the
// same side both times.
TEST_F(PlayerKeys, eachKey_leavesWhatAClickOnItsButtonLeaves)
{
    const struct {
        const char* name;
        Qt::Key key;
        int nArea;
    } keys[] = {
        {"Space", Qt::Key_Space, kAreaPause},      {"S", Qt::Key_S, kAreaSnapshot},
        {"F", Qt::Key_F, kAreaFull},               {"M", Qt::Key_M, kAreaSound},
        {"[", Qt::Key_BracketLeft, kAreaSlow},     {"]", Qt::Key_BracketRight, kAreaFast},
    };
    for (const auto& k : keys)
        for (State state : {State::Closed, State::Playing, State::Paused}) {
            SCOPED_TRACE(std::string(k.name) + " " + StateName(state));
            const Outcome click = Run(state, [&](COrvaneDlg& dlg) { Click(dlg, k.nArea); });
            const Outcome key = Run(state, Key(k.key));
            // Two empty call lists would be equal as well, so while playing the click must have
            // reached the engine for the comparison to mean anything.
            if (state == State::Playing) {
                EXPECT_FALSE(click.calls.empty()) << "the button reaches the engine";
            }
            EXPECT_EQ(key.calls, click.calls);
            EXPECT_EQ(key.port, click.port);
            EXPECT_EQ(key.pause, click.pause);
            EXPECT_EQ(key.sound, click.sound);
            EXPECT_EQ(key.speed, click.speed);
            EXPECT_EQ(key.seekPos, click.seekPos);
            EXPECT_EQ(key.slowTip, click.slowTip);
            EXPECT_EQ(key.fastTip, click.fastTip);
            EXPECT_EQ(key.fullScreen, click.fullScreen);
            EXPECT_TRUE(key.face == click.face) << "the face shows the same looks";
        }
}

TEST_F(PlayerKeys, frameSteps_onlyWhilePaused_moveTheSeekBar_andOtherKeysStayInert)
{
    // A step reads this position back and puts the bar at 50 of 100. Rows that expect 7 thus show
    // that the bar was left alone.
    engine.playPos = 0.5f;
    const struct {
        const char* name;
        State state;
        Action action;
        Calls calls;
        int seekPos;
        // The pause state afterwards: a step keeps the pause at 1, while J on a paused file ends
        // it. A held comma goes on stepping, but repeats of J and Space do nothing.
        int pause;
    } cases[] = {
        {". paused", State::Paused, Key(Qt::Key_Period), {"StepForward(100)", "GetPlayPos(100)"}, 50, 1},
        {", paused", State::Paused, Key(Qt::Key_Comma), {"StepBack(100)", "GetPlayPos(100)"}, 50, 1},
        {", held", State::Paused, Key(Qt::Key_Comma, {}, true), {"StepBack(100)", "GetPlayPos(100)"}, 50, 1},
        {". playing", State::Playing, Key(Qt::Key_Period), {}, 7, 0},
        {"J paused", State::Paused, Key(Qt::Key_J), {"PlayBackward(100, panel)"}, 7, 0},
        {"J playing", State::Playing, Key(Qt::Key_J), {"PlayBackward(100, panel)"}, 7, 0},
        {"J closed", State::Closed, Key(Qt::Key_J), {}, 7, 0},
        {"J held", State::Paused, Key(Qt::Key_J, {}, true), {}, 7, 1},
        {", closed", State::Closed, Key(Qt::Key_Comma), {}, 7, 0},
        {"Enter", State::Playing, Key(Qt::Key_Return), {}, 7, 0},
        {"keypad Enter", State::Paused, Key(Qt::Key_Enter), {}, 7, 1},
        {"Esc", State::Playing, Key(Qt::Key_Escape), {}, 7, 0},
        {"F1", State::Playing, Key(Qt::Key_F1), {}, 7, 0},
        {"Ctrl+S", State::Playing, Key(Qt::Key_S, Qt::ControlModifier), {}, 7, 0},
        {"Space held", State::Playing, Key(Qt::Key_Space, {}, true), {}, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run(c.state, c.action);
        EXPECT_EQ(o.calls, c.calls);
        EXPECT_EQ(o.seekPos, c.seekPos);
        EXPECT_EQ(o.pause, c.pause);
        // Keys such as Enter and Esc must not close the player.
        EXPECT_TRUE(o.visible);
    }
}

// The cursor is at 83/300 of the bar. Of 300 s that is 83 s, shown as 00:01:23, and 09:25:17 plus
// 83 s gives 09:26:40. Of 14450 s it is 3997.8 s, shown as 01:06:37, so fractions of a second are
// cut off, not rounded. Without a duration there is no offset, and the recorded start stands
// alone.
TEST_F(PlayerKeys, seekTip_timeUnderTheCursor_duration_andRecordedTime)
{
    // Built in UTC and expected unchanged in the tip, so the result does not depend on the
    // machine's time zone.
    const std::int64_t start =
        QDateTime(QDate(2020, 8, 6), QTime(9, 25, 17), Qt::UTC).toMSecsSinceEpoch();
    const struct {
        const char* name;
        bool open;
        int chinese;
        bool estimated;
        std::int64_t recorded;
        double duration;
        const char* text;
    } cases[] = {
        {"english", true, 0, false, start, 300, "00:01:23 / 00:05:00\nRecorded 2020-08-06 09:26:40"},
        {"chinese", true, 1, false, start, 300, "00:01:23 / 00:05:00\n录制时间 2020-08-06 09:26:40"},
        {"estimated", true, 0, true, -1, 300, "00:01:23 / ~00:05:00"},
        {"hours", true, 0, false, -1, 4 * 3600 + 50, "01:06:37 / 04:00:50"},
        {"no duration", true, 0, false, start, 0, "Recorded 2020-08-06 09:25:17"},
        {"closed", false, 0, false, start, 300, ""},
    };
    COrvaneDlg dlg;
    ASSERT_TRUE(dlg.Create());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The port is set by hand, with no file opened, because the tip's text is all that is
        // asked for here.
        g_PlayGlobals.lPort = c.open ? 100 : 0;
        g_PlayGlobals.bChinese = c.chinese;
        engine.durationEstimated = c.estimated;
        engine.recordedStartMs = c.recorded;
        engine.duration = c.duration;
        EXPECT_EQ(dlg.SeekTipText(83.0 / 300), QString::fromUtf8(c.text));
    }
    // Undoes the port and language set by hand before the window goes away and other tests read
    // the same globals.
    g_PlayGlobals = {};

    // The fraction follows the thumb's centre, which travels from half a thumb's width at the left
    // to half a thumb's width short of the right end. Positions outside that travel are held to 0
    // and 1.
    const int thumb = dlg.m_sliderPos.ThumbRect().width();
    const int width = dlg.m_sliderPos.width();
    EXPECT_DOUBLE_EQ(dlg.SeekFractionAt(0), 0);
    EXPECT_DOUBLE_EQ(dlg.SeekFractionAt(thumb / 2), 0);
    EXPECT_NEAR(dlg.SeekFractionAt(width / 2), 0.5, 0.01);
    EXPECT_DOUBLE_EQ(dlg.SeekFractionAt(width - 1), 1);
}

TEST_F(PlayerKeys, seekBarHover_showsTheTimeTip_whileOpen_elseTheAreasTip)
{
    engine.duration = 300;
    COrvaneDlg dlg;
    ASSERT_TRUE(dlg.Create());
    SelectAreaLanguage(1033);
    const QPoint at(dlg.m_sliderPos.width() / 2, dlg.m_sliderPos.height() / 2);
    // Sends the tooltip event directly, so there is no waiting for the hover delay, and returns
    // the text then on show.
    const auto hover = [&] {
        QHelpEvent help(QEvent::ToolTip, at, dlg.m_sliderPos.mapToGlobal(at));
        QApplication::sendEvent(&dlg.m_sliderPos, &help);
        return QToolTip::text();
    };
    EXPECT_EQ(hover(), "progress bar") << "no file: the tip of the bar's area, as ever";
    dlg.OnDropFiles({"/rec/a.264"});
    // Only the end is compared, since the time under the cursor depends on the bar's width in
    // pixels; 300 s gives 00:05:00.
    EXPECT_TRUE(hover().endsWith(" / 00:05:00")) << hover().toStdString();
    dlg.OnStop();
}

TEST_F(PlayerKeys, wheelZoomsAtTheCursor_middleDragPans_andAnOpenEndsTheDrag)
{
    COrvaneDlg dlg;
    ASSERT_TRUE(dlg.Create());
    VideoSurface& panel = dlg.m_wndVideo;
    // The fractions expected below rest on this size: 279/558 is 0.5, 131/393 is 0.333333 and
    // 262/393 is 0.666667.
    ASSERT_EQ(panel.size(), QSize(558, 393));
    // To the window, where the panel passes real (spontaneous) wheel events on.
    const auto wheel = [&](QPoint at, int delta) {
        QWheelEvent e(panel.mapTo(&dlg, at), panel.mapToGlobal(at), {}, QPoint(0, delta),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&dlg, &e);
    };
    // A move carries no button of its own, only those held, as Qt reports real moves.
    const auto mouse = [&](QWidget& on, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, at, on.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::MiddleButton,
                      held, {});
        QApplication::sendEvent(&on, &e);
    };

    wheel({279, 131}, 120); // nothing open
    dlg.OnDropFiles({"/rec/a.264"});
    engine.calls.clear();
    wheel({279, 131}, 120);
    wheel({0, 262}, -120);
    mouse(panel, QEvent::MouseButtonPress, {100, 200}, Qt::MiddleButton);
    mouse(panel, QEvent::MouseMove, {379, 69}, Qt::MiddleButton);
    mouse(panel, QEvent::MouseButtonRelease, {379, 69}, Qt::NoButton);
    // The button is up by now, so this move must not pan.
    mouse(panel, QEvent::MouseMove, {10, 10}, Qt::NoButton);
    mouse(dlg, QEvent::MouseButtonPress, {300, 15}, Qt::MiddleButton); // on the face
    mouse(dlg, QEvent::MouseMove, {350, 15}, Qt::MiddleButton);
    mouse(dlg, QEvent::MouseButtonRelease, {350, 15}, Qt::NoButton);
    // One wheel notch of 120 zooms by 1.25 and one back by 0.8, its inverse. The drag from (100,
    // 200) to (379, 69) is 279/558 across and -131/393 down. The list is exact, so the move after
    // the release and the drag on the face added nothing.
    EXPECT_EQ(engine.calls, (Calls{"ZoomAt(100, 0.5, 0.333333, 1.25)", "ZoomAt(100, 0, 0.666667, 0.8)",
                                   "PanBy(100, 0.5, -0.333333)"}));

    engine.calls.clear();
    mouse(panel, QEvent::MouseButtonPress, {100, 200}, Qt::MiddleButton);
    dlg.OnDropFiles({"/rec/b.264"}); // the engine's zoom is 1x again; the drag ends with it
    // Forgets the calls of the press and the open; what could appear now is a pan from the move,
    // which still reports the button as held.
    engine.calls.clear();
    mouse(panel, QEvent::MouseMove, {200, 100}, Qt::MiddleButton);
    EXPECT_TRUE(engine.calls.empty());
    dlg.OnStop();
}

} // namespace
