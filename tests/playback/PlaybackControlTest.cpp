// The playback operations of the main window against the recording fake engine: the engine
// calls in order, and the state each operation leaves (port, flags, seek bar, timer, tips).
#include "NumberedClip.h"
#include "RecordingEngine.h"

#include "app/OrvaneDlg.h"
#include "catalogue/Catalogue.h"
#include "platform/Clock.h"
#include "platform/Message.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using orvane::platform::WParam;

// Drives a real window against a fake engine that writes each call down as text. A test acts
// through the handlers or through real events, then compares the text of the calls and the
// window's own state. Most checks rely on Take having emptied the record just before the action.
class PlaybackControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvane::platform::setTimeScale(0.01); // the pause's 100 ms settle, timer intervals
        QSettings().clear();                  // each test is a first run
        ASSERT_TRUE(dlg.Create());
        // The fake writes this name for the video window, so an expected call can read Play(100,
        // panel).
        engine.NameWindow(dlg.VideoWindow(), "panel");
    }
    void TearDown() override { orvane::platform::setTimeScale(1.0); }

    // The calls since the last Take.
    Calls Take()
    {
        Calls calls;
        std::swap(calls, engine.calls);
        return calls;
    }
    // Opens by way of a file drop and throws the engine calls away, so the next Take shows only
    // what the test itself does.
    void Open(const char* path = "/rec/a.264")
    {
        dlg.OnDropFiles({path});
        Take();
    }
    // What a slow or fast step leaves behind: a speed, changed tips, the sound closed.
    void StepSpeed()
    {
        // The members are set directly, not through the speed handlers, so the engine records
        // nothing. The values differ from the normal 0, "Slow" and "Fast", which makes a later
        // reset visible.
        dlg.m_nSpeed = 2;
        dlg.m_ToolTip.UpdateTipText("1/2", &dlg, 4);
        dlg.m_ToolTip.UpdateTipText("x2", &dlg, 8);
    }
    QString Tip(unsigned id) const
    {
        for (const auto& tool : dlg.m_ToolTip.tools())
            if (tool.id == id)
                return tool.text;
        // An id without a tool gives a null string, which equals no expected tip, so the
        // comparison fails.
        return {};
    }
    bool TipsReset() const { return Tip(4) == "Slow" && Tip(8) == "Fast"; }
    int PollMs() const { return dlg.m_timers.interval(PLAY_TIMER); }
    // A wait of 0 only asks for the state of the event and does not block.
    bool EndEventSet() { return dlg.m_hEndEvent->wait(0); }
    // The play button as painted: true when it shows picture 138 (the pause bars).
    bool ShowsPauseLook()
    {
        QCoreApplication::processEvents(); // the repaint reaches the face
        const skin::Rect& area = skin::kAreas[5];
        for (int y = area.y; y < area.bottom(); ++y)
            for (int x = area.x; x < area.right(); ++x) {
                // The skin pictures may be alike on part of the button, and such pixels tell
                // nothing. The first pixel where they differ decides which of the two the face
                // shows.
                const QRgb paused = dlg.m_pBmpState->m_bitmap.pixel(x, y);
                if (paused != dlg.m_pBmpNormal->m_bitmap.pixel(x, y))
                    return dlg.Face().image().pixel(x, y) == paused;
            }
        ADD_FAILURE() << "pictures 129 and 138 do not differ on the play button";
        return false;
    }

    RecordingEngine engine; // outlives the window, whose panel detaches on destruction
    COrvaneDlg dlg;
};

// A raw recording that the review's catalogue holds unchanged opens with the index kept there;
// one it does not hold (or a catalogue that is not there) opens to be scanned.
TEST_F(PlaybackControl, open_offersTheReviewCataloguesIndex_ofARecordingItHolds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string held = dir.filePath("held/ch01_a.264").toStdString();
    const std::string other = dir.filePath("other.264").toStdString();
    std::filesystem::create_directories(dir.filePath("held").toStdString());
    ASSERT_TRUE(orvane::testing::makeNumberedClip(held, 2, 25));
    // The same bytes, but outside the directory that gets indexed: an equal content alone must not
    // bring an index along.
    std::filesystem::copy_file(held, other);
    const std::string db = dir.filePath("catalogue.sqlite").toStdString();
    // The Catalogue is a temporary and is gone at the end of this statement, before the window
    // looks into the same database.
    orvane::catalogue::Catalogue(db).indexer().index(dir.filePath("held").toStdString());

    QSettings().setValue("review/catalogue", QString::fromStdString(dir.filePath("missing.sqlite").toStdString()));
    Open(held.c_str());
    EXPECT_TRUE(engine.offered.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.filePath("missing.sqlite").toStdString())) << "no catalogue is made";

    QSettings().setValue("review/catalogue", QString::fromStdString(db));
    dlg.OnStop();
    Open(other.c_str());
    EXPECT_TRUE(engine.offered.empty());
    dlg.OnStop();
    Open(held.c_str());
    // The list of offers is not cleared between the opens, so a single entry also shows that the
    // first two opens added none.
    EXPECT_EQ(engine.offered, std::vector<std::string>{held});
}

TEST_F(PlaybackControl, playWithNoFile_opensEmptyPath_andStaysClosed)
{
    // Disabled first, so that the check below shows the open enabling the bar, even though it
    // fails.
    dlg.m_sliderPos.setEnabled(false);
    orvane::platform::sendCommand(&dlg, ID_PLAY_PAUSE);
    // A failed open does not end the sequence: Play and OpenSound still go out, with port 0. The
    // same holds for a path that the engine refuses.
    EXPECT_EQ(Take(), (Calls{"OpenFile(100, )", "Play(0, panel)", "OpenSound(0)"}));
    EXPECT_EQ(g_PlayGlobals.lPort, 0);
    EXPECT_TRUE(dlg.m_sliderPos.isEnabled());
    EXPECT_EQ(PollMs(), 1000) << "the timer runs without effect";
}

TEST_F(PlaybackControl, open_playsIntoPanel_withSound_andStartsPolling)
{
    // The event, the speed, the tips, the pause and the sound are all put in the wrong state
    // first, so each check after the open sees a real reset and not a starting value.
    dlg.m_hEndEvent->set();
    StepSpeed();
    dlg.m_bPause = 1;
    dlg.OnSound(); // switched off while nothing is open: no engine call
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(dlg.m_bSound, 0);

    dlg.OnDropFiles({"/rec/a.264"});
    EXPECT_EQ(Take(), (Calls{"OpenFile(100, /rec/a.264)", "Play(100, panel)", "OpenSound(100)"}));
    EXPECT_EQ(g_PlayGlobals.lPort, 100);
    EXPECT_EQ(dlg.m_bPause, 0);
    EXPECT_EQ(dlg.m_bSound, 1) << "the sound is on, so the speaker must not look muted";
    EXPECT_EQ(dlg.m_nSpeed, 0);
    EXPECT_TRUE(TipsReset());
    EXPECT_EQ(PollMs(), 1000);
    EXPECT_FALSE(EndEventSet());
    EXPECT_FALSE(ShowsPauseLook());
    EXPECT_STREQ(dlg.m_szFile, "/rec/a.264");
}

TEST_F(PlaybackControl, openThatFails_leavesClosed_withTitleAndPolling)
{
    engine.unopenable = {"/rec/bad.264"};
    dlg.OnDropFiles({"/rec/bad.264"});
    EXPECT_EQ(Take(), (Calls{"OpenFile(100, /rec/bad.264)", "Play(0, panel)", "OpenSound(0)"}));
    EXPECT_EQ(g_PlayGlobals.lPort, 0);
    // The path is kept although the open failed.
    EXPECT_STREQ(dlg.m_szFile, "/rec/bad.264");
    EXPECT_TRUE(dlg.m_sliderPos.isEnabled());
    EXPECT_EQ(PollMs(), 1000);
}

TEST_F(PlaybackControl, pause_thenResume)
{
    Open();
    StepSpeed();
    orvane::platform::sendCommand(&dlg, ID_PLAY_PAUSE);
    // Pausing is one engine call; the sound is not closed separately.
    EXPECT_EQ(Take(), Calls{"Pause(100)"});
    EXPECT_EQ(dlg.m_bPause, 1);
    EXPECT_TRUE(ShowsPauseLook());
    EXPECT_EQ(dlg.m_nSpeed, 0);
    EXPECT_TRUE(TipsReset());
    EXPECT_EQ(PollMs(), 1000) << "pausing leaves polling alone";

    // Switches the sound off during the pause, so that the resume has to switch it on again.
    dlg.OnSound();
    Take();
    StepSpeed();
    orvane::platform::sendCommand(&dlg, ID_PLAY_PAUSE);
    // Resuming calls Play on the port that is still open, without another OpenFile, so the file is
    // not started afresh by a new open.
    EXPECT_EQ(Take(), (Calls{"Play(100, panel)", "OpenSound(100)"}));
    EXPECT_EQ(dlg.m_bPause, 0);
    EXPECT_EQ(dlg.m_bSound, 1);
    EXPECT_FALSE(ShowsPauseLook());
    EXPECT_EQ(dlg.m_nSpeed, 0);
    EXPECT_TRUE(TipsReset());
}

TEST_F(PlaybackControl, pauseThenStop_keepsPauseLook_untilNextOpen)
{
    Open();
    dlg.OnPlayPause();
    Take();
    // Set by hand, so that finding it unset after the stop shows that OnStop resets it.
    dlg.m_hEndEvent->set();
    dlg.m_sliderPos.SetPos(42);
    StepSpeed();
    dlg.OnSound();
    Take();

    dlg.OnStop();
    // The port is stopped before its file is closed. Each way of closing checked in these tests,
    // by stop, quit or the next open, keeps this order.
    EXPECT_EQ(Take(), (Calls{"Stop(100)", "CloseFile(100)"}));
    EXPECT_EQ(g_PlayGlobals.lPort, 0);
    EXPECT_EQ(dlg.m_bPause, 1);
    EXPECT_TRUE(ShowsPauseLook());
    // OnSound above left the flag at 0. Stop puts it back to 1 without an engine call, ready for
    // the next open, which switches the sound on.
    EXPECT_EQ(dlg.m_bSound, 1);
    EXPECT_EQ(dlg.m_nSpeed, 2) << "stop leaves the speed and its tips";
    EXPECT_EQ(Tip(4), "1/2");
    EXPECT_FALSE(dlg.m_sliderPos.isEnabled());
    EXPECT_EQ(dlg.m_sliderPos.GetPos(), 42) << "stop does not move the seek bar";
    EXPECT_FALSE(dlg.m_timers.isActive(PLAY_TIMER));
    EXPECT_FALSE(EndEventSet());
    EXPECT_STREQ(dlg.m_szFile, "/rec/a.264");

    dlg.OnPlayPause(); // opens the same file again, from the Play button
    EXPECT_EQ(Take(), (Calls{"OpenFile(100, /rec/a.264)", "Play(100, panel)", "OpenSound(100)"}));
    EXPECT_FALSE(ShowsPauseLook());
    EXPECT_EQ(dlg.m_sliderPos.GetPos(), 42) << "opening from the Play button does not move it";
}

TEST_F(PlaybackControl, stopAndQuit_whenClosed_callNothing)
{
    dlg.OnStop();
    EXPECT_TRUE(Take().empty());
    // Stop disables the bar even when there was nothing to stop.
    EXPECT_FALSE(dlg.m_sliderPos.isEnabled());
    dlg.OnQuit();
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(dlg.IsWindow());
}

TEST_F(PlaybackControl, quit_closesThePort_andDestroysTheWindow)
{
    Open();
    dlg.OnQuit();
    EXPECT_EQ(Take(), (Calls{"Stop(100)", "CloseFile(100)"}));
    EXPECT_EQ(g_PlayGlobals.lPort, 0);
    EXPECT_FALSE(dlg.IsWindow());
}

TEST_F(PlaybackControl, sound_togglesFlag_andEngineOnlyWhenOpen)
{
    dlg.OnSound();
    dlg.OnSound();
    EXPECT_TRUE(Take().empty());
    // The flag follows the button also while nothing is open: it starts at 1, and two presses
    // bring it back there.
    EXPECT_EQ(dlg.m_bSound, 1);
    Open();
    dlg.OnSound();
    EXPECT_EQ(dlg.m_bSound, 0);
    dlg.OnSound();
    EXPECT_EQ(Take(), (Calls{"CloseSound(100)", "OpenSound(100)"}));
    EXPECT_EQ(dlg.m_bSound, 1);
}

TEST_F(PlaybackControl, seek_setsPosition_restartsPollingAt500_andLeavesSoundClosed)
{
    Open();
    dlg.OnSound(); // as a speed step would: sound closed
    StepSpeed();
    Take();
    dlg.m_sliderPos.SetPos(37);
    dlg.OnReleasedCapturePos();
    const Calls calls = Take();
    ASSERT_EQ(calls.size(), 1u);
    // The bar runs from 0 to 100 and the engine takes a fraction, so 37 becomes 0.37.
    EXPECT_EQ(calls[0], "SetPlayPos(100, 0.37)");
    // Unlike opening and resuming, a seek does not switch the sound back on.
    EXPECT_EQ(dlg.m_bSound, 0);
    EXPECT_EQ(PollMs(), 500);
    EXPECT_EQ(dlg.m_nSpeed, 0);
    EXPECT_TRUE(TipsReset());
}

TEST_F(PlaybackControl, seekWithNothingOpen_onlyRestartsPollingAndResetsSpeed)
{
    StepSpeed();
    dlg.m_sliderPos.SetPos(80);
    dlg.OnReleasedCapturePos();
    // With no port open the engine is left alone, yet the timer and the speed are handled as for a
    // real seek.
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(PollMs(), 500);
    EXPECT_EQ(dlg.m_nSpeed, 0);
    EXPECT_TRUE(TipsReset());
}

// Each start is at 32767, whatever was set before, and opening a file sends no volume.
TEST_F(PlaybackControl, volumeSlider_startsAt32767_alsoAfterAVolumeWasSet_andOpensSendNone)
{
    EXPECT_EQ(dlg.m_sliderVolume.GetPos(), 32767);
    Open();
    dlg.m_sliderVolume.SetPos(12000);
    dlg.OnReleasedCaptureVolume();
    EXPECT_EQ(Take(), Calls{"SetVolume(100, 12000)"});
    dlg.OnQuit();
    Take();

    COrvaneDlg next;
    ASSERT_TRUE(next.Create());
    EXPECT_EQ(next.m_sliderVolume.GetPos(), 32767);
    // The starting value 32767 is the middle of this range: 65535 / 2, rounded down.
    EXPECT_EQ(next.m_sliderVolume.maximum(), 65535);
    engine.NameWindow(next.VideoWindow(), "panel");
    next.OnDropFiles({"/rec/b.264"});
    next.OnDropFiles({"/rec/c.264"});
    // Read from the second window and not assumed to be 100, because the first window's object
    // still exists.
    const std::string port = std::to_string(next.m_playPort.number());
    // The second drop closes the first file before it opens the next on the same port. No
    // SetVolume appears in the whole sequence, although 12000 was set in the first window.
    EXPECT_EQ(Take(), (Calls{"OpenFile(" + port + ", /rec/b.264)", "Play(" + port + ", panel)", "OpenSound(" + port + ")",
                             "Stop(" + port + ")", "CloseFile(" + port + ")", "OpenFile(" + port + ", /rec/c.264)",
                             "Play(" + port + ", panel)", "OpenSound(" + port + ")"}));
    next.OnQuit();
}

TEST_F(PlaybackControl, volumeRelease_doesNothingClosed_andOpensSoundWhenOpen)
{
    dlg.m_sliderVolume.SetPos(1000);
    dlg.OnReleasedCaptureVolume();
    // Nothing is sent while closed, but the slider keeps its 1000; the release after the open
    // sends that value without the thumb having moved.
    EXPECT_TRUE(Take().empty());

    Open(); // a file opened later plays at the engine's own volume
    dlg.OnReleasedCaptureVolume();
    EXPECT_EQ(Take(), Calls{"SetVolume(100, 1000)"});

    dlg.OnSound();
    Take();
    dlg.m_sliderVolume.SetPos(65535);
    dlg.OnReleasedCaptureVolume();
    // With the sound off, a release first opens the sound and then sets the volume. The flag goes
    // back to 1 with it, so the speaker button agrees with the engine.
    EXPECT_EQ(Take(), (Calls{"OpenSound(100)", "SetVolume(100, 65535)"}));
    EXPECT_EQ(dlg.m_bSound, 1);
}

TEST_F(PlaybackControl, sliders_reachTheirHandlers)
{
    Open();
    dlg.m_sliderVolume.SetPos(500);
    // SetPos alone sends nothing; the mouse release is what reaches the handler.
    QTest::mouseRelease(&dlg.m_sliderVolume, Qt::LeftButton);
    EXPECT_EQ(Take(), Calls{"SetVolume(100, 500)"});

    // Moving the volume slider leaves polling running; moving the seek bar stops it.
    dlg.m_sliderVolume.triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(PollMs(), 1000);
    dlg.m_sliderPos.triggerAction(QAbstractSlider::SliderPageStepAdd);
    // Polling moves the thumb to the playing position, so it has to rest while the user moves the
    // bar. The release starts it again, at 500 ms.
    EXPECT_FALSE(dlg.m_timers.isActive(PLAY_TIMER));

    dlg.m_sliderPos.SetPos(50);
    QTest::mouseRelease(&dlg.m_sliderPos, Qt::LeftButton);
    EXPECT_EQ(Take(), Calls{"SetPlayPos(100, 0.5)"});
    EXPECT_EQ(PollMs(), 500);
}

// The wheel moves a slider's thumb; once it stands still the seek bar seeks (and polling, which
// its moves stopped, goes on: the bar follows playback, the stall count sets the end event)
// and the volume slider sets the volume.
TEST_F(PlaybackControl, wheelOverASlider_actsOnceItStops_andPollingGoesOn)
{
    Open();
    dlg.m_sliderPos.SetPos(40);
    const auto wheel = [](QWidget* slider) {
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user.
        QWheelEvent e(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(slider, &e);
    };
    wheel(&dlg.m_sliderPos);
    wheel(&dlg.m_sliderPos);
    const int pos = dlg.m_sliderPos.GetPos();
    ASSERT_NE(pos, 40);
    EXPECT_FALSE(dlg.m_timers.isActive(PLAY_TIMER)) << "stopped while the wheel turns";
    // Two notches, and still no seek: the bar waits for the wheel to rest, so a long turn does not
    // send a seek for each notch.
    EXPECT_TRUE(Take().empty());
    // Looks at the record itself, since Take would empty it on each try.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.calls.empty(); }, 5000));
    const Calls calls = Take();
    // The fraction is built as text, as 37 gives 0.37. This fits a two-digit position that does
    // not end in 0.
    EXPECT_EQ(calls.front(), "SetPlayPos(100, 0." + std::to_string(pos) + ")");
    // Polling has started again and adds calls of its own, so only those beginning with "Set" are
    // counted.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Set", 0) == 0; }), 1)
        << "one seek, then polling";
    EXPECT_EQ(PollMs(), 500);

    // The position the fake reports from now on. The bar must come to 75, and since the value then
    // stays the same, each poll adds to the stall count until it passes 7 and the end event is
    // set.
    engine.playPos = 0.75f;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.m_sliderPos.GetPos() == 75; }, 5000)) << "the bar follows";
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_PlayGlobals.nStallTicks > 7; }, 5000));
    EXPECT_TRUE(EndEventSet()) << "the position stood still: the end event is set";

    const int volume = dlg.m_sliderVolume.GetPos();
    wheel(&dlg.m_sliderVolume);
    ASSERT_NE(dlg.m_sliderVolume.GetPos(), volume);
    // The text is made after the wheel event, from the thumb's new position. Polling goes on
    // meanwhile, so the call is searched for among the others.
    const std::string setVolume = "SetVolume(100, " + std::to_string(dlg.m_sliderVolume.GetPos()) + ")";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::find(engine.calls.begin(), engine.calls.end(), setVolume) != engine.calls.end(); }, 5000));
}

TEST_F(PlaybackControl, clickOnTheSeekBarAfterStop_doesNothing_sinceItIsDisabled)
{
    Open();
    // One fast step makes the speed 1 and the tip "Fast *1". A click that got through to the seek
    // handler would reset both and show up below.
    dlg.OnFast();
    dlg.OnStop();
    Take();
    const int y = dlg.m_sliderPos.height() / 2;
    // A click and then a full drag, since they take different ways through the slider.
    QTest::mouseClick(&dlg.m_sliderPos, Qt::LeftButton, {}, QPoint(250, y));
    QTest::mousePress(&dlg.m_sliderPos, Qt::LeftButton, {}, QPoint(100, y));
    QTest::mouseMove(&dlg.m_sliderPos, QPoint(200, y));
    QTest::mouseRelease(&dlg.m_sliderPos, Qt::LeftButton, {}, QPoint(200, y));
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(dlg.m_timers.isActive(PLAY_TIMER)) << "polling stays off";
    EXPECT_EQ(dlg.m_nSpeed, 1) << "the speed and its tips stay as Stop left them";
    EXPECT_EQ(Tip(8), "Fast *1");
    EXPECT_EQ(dlg.m_sliderPos.GetPos(), 0);
}

TEST_F(PlaybackControl, draggingOnTheSeekBar_seeks_andLeavesTheWindowWhereItIs)
{
    Open();
    dlg.m_sliderPos.SetPos(0);
    const QPoint windowAt = dlg.pos();
    const int y = dlg.m_sliderPos.height() / 2;
    QTest::mousePress(&dlg.m_sliderPos, Qt::LeftButton, {}, QPoint(250, y)); // on the channel
    QTest::mouseMove(&dlg.m_sliderPos, QPoint(270, y));
    QTest::mouseMove(&dlg.m_sliderPos, QPoint(290, y));
    QTest::mouseRelease(&dlg.m_sliderPos, Qt::LeftButton, {}, QPoint(290, y));
    EXPECT_EQ(dlg.pos(), windowAt);
    EXPECT_EQ(dlg.m_iCurAreaIdx, -1) << "the face saw the slider's mouse input";
    const Calls calls = Take();
    ASSERT_EQ(calls.size(), 1u);
    // Only the start of the call is compared, because the exact fraction depends on how the slider
    // turns pixels into positions.
    EXPECT_EQ(calls[0].rfind("SetPlayPos(100, 0.", 0), 0u) << calls[0];
}

// The current entry stays: the list goes on after the entry that was current before the
// drop. A dropped file that does not open is marked in its own row.
TEST_F(PlaybackControl, droppedFiles_appendInOrder_firstPlays_andTheCurrentEntryStays)
{
    dlg.m_dlgPlayList.AddFile("/old/0.264");
    dlg.m_dlgPlayList.AddFile("/old/1.264");
    // Playing entry 0 gives the drop a file to close and a current index to keep.
    dlg.m_dlgPlayList.m_model.PlayEntry(0);
    Take();

    QMimeData data;
    // The names are out of alphabetical order, so sorting them would be noticed. The web address
    // is passed over: two old entries and three local files make 5.
    data.setUrls({QUrl::fromLocalFile("/new/c.264"), QUrl("https://example.org/x.264"),
                  QUrl::fromLocalFile("/new/a.264"), QUrl::fromLocalFile("/new/b.264")});
    QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &drop);

    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(Take(), (Calls{"Stop(100)", "CloseFile(100)", "OpenFile(100, /new/c.264)",
                             "Play(100, panel)", "OpenSound(100)"}));
    const PlayListModel& list = dlg.m_dlgPlayList.m_model;
    ASSERT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.GetEntry(2).strPath, "/new/c.264");
    EXPECT_EQ(list.GetEntry(3).strPath, "/new/a.264");
    EXPECT_EQ(list.GetEntry(4).strPath, "/new/b.264");
    EXPECT_EQ(list.m_nCurIndex, 0);
    // The list goes on from entry 0 to entry 1, an old one, and not to the entry after the dropped
    // file that is playing.
    dlg.m_dlgPlayList.PlayNext();
    // PlayNext posts its request, so it must be delivered before the engine calls can be checked.
    QCoreApplication::sendPostedEvents(&dlg);
    EXPECT_EQ(Take(), (Calls{"Stop(100)", "CloseFile(100)", "OpenFile(100, /old/1.264)", "Play(100, panel)",
                             "OpenSound(100)"}));

    engine.unopenable.insert("/new/bad.264");
    dlg.OnDropFiles({"/new/bad.264"});
    // Row 5 is the one just added after the five entries, and row 1 is the current one since
    // PlayNext. The mark belongs to the file that failed, not to the current entry.
    EXPECT_EQ(list.data(list.index(5, 0), Qt::ToolTipRole).toString(), "The file does not exist.");
    EXPECT_FALSE(list.data(list.index(1, 0), Qt::ToolTipRole).isValid()) << "not the current entry's";
}

TEST_F(PlaybackControl, dropWithoutLocalFiles_isRefused)
{
    QMimeData data;
    data.setUrls({QUrl("https://example.org/x.264")});
    QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    // Starts as refused, so the check fails only if the window itself accepts the drag.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(&dlg, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(dlg.m_dlgPlayList.m_model.GetCount(), 0);
}

TEST_F(PlaybackControl, playlistPlay_rewindsSeekBar_stopsAndOpens)
{
    Open("/rec/a.264");
    dlg.m_sliderPos.SetPos(70);
    // The message carries a bare pointer to this text. That works because sendMessage returns only
    // after the window has handled it.
    const char path[] = "/rec/b.264";
    EXPECT_EQ(orvane::platform::sendMessage(&dlg, WM_PLAYLIST_PLAY,
                                            reinterpret_cast<WParam>(path)),
              0);
    EXPECT_EQ(Take(), (Calls{"Stop(100)", "CloseFile(100)", "OpenFile(100, /rec/b.264)",
                             "Play(100, panel)", "OpenSound(100)"}));
    // Playing from the list puts the bar back to the start, while the Play button leaves it where
    // it was.
    EXPECT_EQ(dlg.m_sliderPos.GetPos(), 0);
    EXPECT_STREQ(dlg.m_szFile, "/rec/b.264");
}

TEST_F(PlaybackControl, awkwardPaths_reachTheEngineUnchanged)
{
    // Spaces, quotes, shell characters, letters outside ASCII and a leading dash: the path must
    // reach the engine byte for byte, without quoting or expansion.
    for (const char* path : {"/rec/with space.264", "/rec/\"quoted\" 'too'.264",
                             "/rec/$HOME`x`;.264", "/录像/通道 1.264", "/rec/-rf --help.264"}) {
        SCOPED_TRACE(path);
        // Closes the file of the round before, so that the first call recorded after the drop is
        // OpenFile and not Stop.
        dlg.OnStop();
        Take();
        dlg.OnDropFiles({path});
        EXPECT_EQ(Take().at(0), std::string("OpenFile(100, ") + path + ")");
        EXPECT_STREQ(dlg.m_szFile, path);
    }
}

TEST_F(PlaybackControl, overlongPath_isNeverCutIntoAnotherPathAndOpened)
{
    // 1 + 254 = 255 bytes, the longest path that still opens.
    const std::string fits = "/" + std::string(254, 'a');
    dlg.OnDropFiles({fits.c_str()});
    EXPECT_EQ(Take().at(0), "OpenFile(100, " + fits + ")") << "255 bytes still open";

    // 1 + 100 three-byte characters: the title keeps a start that ends on a whole character.
    std::string longPath = "/";
    for (int i = 0; i < 100; ++i)
        longPath += "视";
    // The long path has 1 + 100 * 3 = 301 bytes. Of the 255 that fit, 1 + 84 * 3 = 253 end on a
    // whole character; an 85th would need 256. So the title holds 253 bytes, an exact start of the
    // path.
    const auto expectRefused = [&] {
        EXPECT_EQ(g_PlayGlobals.lPort, 0);
        EXPECT_EQ(std::strlen(dlg.m_szFile), 253u);
        EXPECT_EQ(longPath.compare(0, 253, dlg.m_szFile), 0);
    };
    dlg.OnDropFiles({longPath.c_str()});
    // The file that was open is closed as usual, but there is no OpenFile at all: a shortened path
    // could name some other file. Play and OpenSound follow with port 0, as after a failed open.
    EXPECT_EQ(Take(), (Calls{"Stop(100)", "CloseFile(100)", "Play(0, panel)", "OpenSound(0)"}));
    expectRefused();
    const PlayListModel& list = dlg.m_dlgPlayList.m_model;
    EXPECT_EQ(list.GetEntry(list.GetCount() - 1).strPath.toStdString(), longPath)
        << "the play list keeps the whole path";

    orvane::platform::sendMessage(&dlg, WM_PLAYLIST_PLAY,
                                  reinterpret_cast<WParam>(longPath.c_str()));
    // Nothing is open any more, so no Stop or CloseFile comes first. A request from the play list
    // is refused in the same way as a drop.
    EXPECT_EQ(Take(), (Calls{"Play(0, panel)", "OpenSound(0)"}));
    expectRefused();

    dlg.OnPlayPause(); // the Play button does not open the cut path either
    EXPECT_EQ(Take(), (Calls{"Play(0, panel)", "OpenSound(0)"}));

    // The refusal does not last: the next path that fits opens normally.
    dlg.OnDropFiles({"/rec/short.264"});
    EXPECT_EQ(Take().at(0), "OpenFile(100, /rec/short.264)");
}

} // namespace
