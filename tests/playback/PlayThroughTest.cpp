// A play list of three real recordings plays through by itself on the real engine: each end is
// found by the stall rule, the next entry follows, and after the last nothing more plays. The
// engine's clock and the program's timers run ten times faster than real time, together.
#include "app/OrvaneDlg.h"
#include "platform/Clock.h"
#include "platform/Window.h"
#include "playback/EngineApi.h"
#include "qntesting.h"
#include "res/resource.h"
#include "tests/support/TraceCapture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

namespace {

constexpr double kScale = 0.1; // real seconds per program second

const char* const kRecordings[] = {
    "../shared/testdata/dvr/ipcam_rtsp_640x480.h264",      // 11.9 s
    "../shared/testdata/dvr/ipcam_rtsp_2592x1920_high.h264", // 1.2 s
    "../shared/testdata/dvr/xm_nvr_sub_640x360.h264",      // 10 s, with sound
};

const auto g_start = std::chrono::steady_clock::now();
double FastNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count() / kScale;
}

// Collects, on the UI thread, the files the player was asked to play.
class PlayRequests : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(WM_PLAYLIST_PLAY))
            paths << QByteArray(reinterpret_cast<const char*>(
                static_cast<orvane::platform::MessageEvent*>(e)->wParam()));
        return false;
    }
    QList<QByteArray> paths;
};

TEST(PlayThrough, threeRecordings_playOneAfterTheOther_byTheStallRule_andStopAfterTheLast)
{
    QList<QByteArray> files;
    for (const char* recording : kRecordings) {
        if (!QFileInfo::exists(recording))
            GTEST_SKIP() << "the shared test recordings are missing";
        files << QFileInfo(recording).absoluteFilePath().toUtf8();
    }
    orvane::platform::setTimeScale(kScale);
    qn::setTestClock(FastNow);
    TraceCapture trace;
    {
        COrvaneDlg dlg;
        ASSERT_TRUE(dlg.Create());
        orvane::platform::setMainWindow(&dlg);
        PlayRequests requests;
        dlg.installEventFilter(&requests);

        dlg.OnDropFiles(files); // the first plays; the list advances from its current entry 0
        ASSERT_EQ(g_PlayGlobals.lPort, 100);
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests.paths.size() == 2; }, 60000))
            << "the list stopped at " << requests.paths.size() << " requests";
        EXPECT_EQ(requests.paths, (QList<QByteArray>{files[1], files[2]}));

        // The last file ends too; its worker finds no next entry.
        ASSERT_TRUE(QTest::qWaitFor([&] { return TraceCapture::copy().count("Video File End!!!!!!!!!!\r\n") == 3; }, 60000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.m_endWorkers.Running() == 0; }, 10000));
        QTest::qWait(500);
        EXPECT_EQ(requests.paths.size(), 2) << "nothing plays after the last entry";
        EXPECT_EQ(QByteArray(dlg.m_szFile), files[2]);
        EXPECT_EQ(g_PlayGlobals.lPort, 100) << "the last file stays open";
        EXPECT_EQ(dlg.m_sliderPos.GetPos(), 100);
        EXPECT_FALSE(dlg.m_timers.isActive(PLAY_TIMER));
        EXPECT_EQ(dlg.m_dlgPlayList.m_nCurIndex, 0) << "the list counts from its top again";

        const QStringList lines = TraceCapture::copy();
        EXPECT_EQ(lines.count("OnVideoEnd!!!!!!!!!!!!!!!!!!!!!!!\r\n"), 3) << "one end message per file";
        EXPECT_EQ(lines.count("Time out!!!!!!!!!!!\r\n"), 0) << "every end was found by the stall";
        dlg.OnStop();
        orvane::platform::setMainWindow(nullptr);
    }
    qn::setTestClock(nullptr);
    orvane::platform::setTimeScale(1.0);
}

} // namespace
