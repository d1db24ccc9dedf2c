// The player with the real engine on real recordings: dropped files play into the panel,
// pause holds, resume goes on, a seek lands where asked, stop closes the port.
#include "app/OrvaneDlg.h"
#include "playback/EngineApi.h"

#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>

namespace {

const char* const kFirst = "../shared/testdata/dvr/ipcam_rtsp_640x480.h264";
const char* const kSecond = "../shared/testdata/dvr/xm_nvr_sub_640x360.h264";

float Position() { return g_Engine.GetPlayPos(100); }

TEST(PlaybackEndToEnd, droppedRecordingPlays_pausesResumesSeeksAndStops)
{
    if (!QFileInfo::exists(kFirst) || !QFileInfo::exists(kSecond))
        GTEST_SKIP() << "the shared test recordings are missing";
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
    EXPECT_TRUE(QTest::qWaitFor([] { return Position() > 0.05f; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.m_wndVideo.FrameCount() >= 10; }, 5000));
    const QImage frame = dlg.m_wndVideo.Frame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), dlg.m_wndVideo.size());
    EXPECT_NE(frame.pixel(frame.width() / 2, frame.height() / 2), qRgb(0, 0, 0));

    // Pause holds the position and the picture.
    dlg.OnPlayPause();
    ASSERT_EQ(dlg.m_bPause, 1);
    QTest::qWait(100);
    const float paused = Position();
    const std::uint64_t framesPaused = dlg.m_wndVideo.FrameCount();
    QTest::qWait(400);
    EXPECT_EQ(Position(), paused);
    EXPECT_EQ(dlg.m_wndVideo.FrameCount(), framesPaused);

    // Resume goes on from there.
    dlg.OnPlayPause();
    ASSERT_EQ(dlg.m_bPause, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Position() > paused + 0.02f; }, 5000));

    // A seek to 50% lands near half, sooner than playing on could bring it there.
    ASSERT_LT(Position(), 0.3f);
    dlg.m_sliderPos.SetPos(50);
    dlg.OnReleasedCapturePos();
    EXPECT_TRUE(QTest::qWaitFor([] { return std::abs(Position() - 0.5f) < 0.1f; }, 1500))
        << "position " << Position();

    // Stop closes the port: calls on it do nothing any more.
    dlg.OnStop();
    EXPECT_EQ(g_PlayGlobals.lPort, 0);
    EXPECT_EQ(g_Engine.Pause(100), 0);
}

} // namespace
