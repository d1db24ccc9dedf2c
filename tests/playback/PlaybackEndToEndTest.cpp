// The player with the real engine on real recordings: dropped files play into the panel,
// pause holds, resume goes on, a seek lands where asked, stop closes the port. The engine runs
// on its test clock: what it must show by a moment is waited for, however busy the machine.
#include "app/OrvaneDlg.h"
#include "playback/EngineApi.h"
#include "qnplayer.h"
#include "qntesting.h"

#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

const char* const kFirst = "../shared/testdata/dvr/ipcam_rtsp_640x480.h264";
const char* const kSecond = "../shared/testdata/dvr/xm_nvr_sub_640x360.h264";

float Position() { return g_Engine.GetPlayPos(100); }

std::atomic<double> g_now{1000.0};
double TestNow() { return g_now.load(); }

qn::PortStats Stats()
{
    qn::PortStats stats;
    qn::portStats(100, stats);
    return stats;
}

// The engine's time runs on a picture at a time, `seconds` in all; each picture due is
// waited for.
void PlayFor(double seconds)
{
    for (double played = 0; played < seconds; played += 0.04) {
        const double shown = Stats().lastPts;
        g_now = g_now + 0.04;
        ASSERT_TRUE(QTest::qWaitFor([&] { return Stats().lastPts >= shown + 0.02; }, 10000))
            << "the engine stays at " << Stats().lastPts << " s";
    }
}

TEST(PlaybackEndToEnd, droppedRecordingPlays_pausesResumesSeeksAndStops)
{
    if (!QFileInfo::exists(kFirst) || !QFileInfo::exists(kSecond))
        GTEST_SKIP() << "the shared test recordings are missing";
    qn::setTestClock(TestNow);
    struct Restore {
        ~Restore() { qn::setTestClock(nullptr); }
    } restore;
    COrvaneDlg dlg;
    ASSERT_TRUE(dlg.Create());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QFileInfo(kFirst).absoluteFilePath()),
                  QUrl::fromLocalFile(QFileInfo(kSecond).absoluteFilePath())});
    QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &enter);
    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &drop);

    ASSERT_EQ(g_PlayGlobals.lPort, 100);
    EXPECT_EQ(QByteArray(dlg.m_szFile), QFileInfo(kFirst).absoluteFilePath().toUtf8());
    EXPECT_EQ(dlg.m_dlgPlayList.m_model.GetCount(), 2);

    // Playing: the position rises and pictures reach the panel.
    ASSERT_TRUE(QTest::qWaitFor([] { return Stats().presented > 0; }, 10000));
    ASSERT_NO_FATAL_FAILURE(PlayFor(1.0));
    EXPECT_GT(Position(), 0.05f);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.m_wndVideo.FrameCount() >= 10; }, 5000));
    const QImage frame = dlg.m_wndVideo.Frame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), dlg.m_wndVideo.size());
    EXPECT_NE(frame.pixel(frame.width() / 2, frame.height() / 2), qRgb(0, 0, 0));

    // Pause holds the position and the picture, however long the engine's time runs on: the
    // picture due was shown, and none is on its way.
    dlg.OnPlayPause();
    ASSERT_EQ(dlg.m_bPause, 1);
    const float paused = Position();
    const std::uint64_t framesPaused = dlg.m_wndVideo.FrameCount();
    const std::uint64_t presentedPaused = Stats().presented;
    g_now = g_now + 2.0;
    QTest::qWait(100);
    EXPECT_EQ(Stats().presented, presentedPaused);
    EXPECT_EQ(Position(), paused);
    EXPECT_EQ(dlg.m_wndVideo.FrameCount(), framesPaused);

    // Resume goes on from there.
    dlg.OnPlayPause();
    ASSERT_EQ(dlg.m_bPause, 0);
    ASSERT_NO_FATAL_FAILURE(PlayFor(0.5));
    EXPECT_GT(Position(), paused + 0.02f);

    // A seek to 50% lands near half, where the engine's time standing still could not bring it.
    ASSERT_LT(Position(), 0.3f);
    dlg.m_sliderPos.SetPos(50);
    dlg.OnReleasedCapturePos();
    EXPECT_TRUE(QTest::qWaitFor([] { return std::abs(Position() - 0.5f) < 0.1f && !Stats().stepping; }, 10000))
        << "position " << Position();

    // Stop closes the port: calls on it do nothing any more.
    dlg.OnStop();
    EXPECT_EQ(g_PlayGlobals.lPort, 0);
    EXPECT_EQ(g_Engine.Pause(100), 0);
}

} // namespace
