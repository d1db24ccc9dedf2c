// The speed the real engine plays at agrees with the window's step counter, the two buttons'
// tips and the full-screen overlay after every sequence of the buttons: slow, fast, pause and
// resume (also with a step pressed while paused), seeks by the bar and by a key, and full
// screen. A file paused by Space stays paused in full screen and back, on the same picture.
// The engine runs on its test clock, so the pacing is measured without waiting.
#include "app/OrvaneDlg.h"
#include "platform/Clock.h"
#include "playback/EngineApi.h"
#include "playback/FullWindows.h"
#include "qnplayer.h"
#include "qnplaytime.h"
#include "qntesting.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

const char* const kRecording = "../shared/testdata/dvr/ipcam_rtsp_640x480.h264"; // 25 fps, no sound
const double kThirtyPercentAt = 3.4; // its picture at 30 % of its bytes

std::atomic<double> g_now{1000.0};
double TestNow() { return g_now.load(); }

qn::PortStats Stats()
{
    qn::PortStats stats;
    qn::portStats(100, stats);
    return stats;
}
double ShownAt() { return Stats().lastPts; }

// On a test clock that stands still the engine has nothing more to show once it has shown the
// picture due: what is due is waited for by what it must be, never by quiet on screen, which a
// busy machine gives before the engine has caught up.
double ShownOnceReached(double pts)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownAt() >= pts && !Stats().stepping; }, 10000))
        << "the engine stays at " << ShownAt() << " s short of " << pts << " s, " << Stats().presented
        << " pictures shown, stepping " << Stats().stepping << ", ended " << Stats().ended;
    return ShownAt();
}

// The picture shown after a while of quiet: a picture shown past what was due shows there.
double AfterQuiet()
{
    double last = ShownAt();
    for (int quiet = 0; quiet < 10;) {
        QTest::qWait(10);
        const double now = ShownAt();
        double standing = now;
        const bool onItsWay = qn::playTime(100, standing) && standing != now;
        quiet = now == last && !onItsWay ? quiet + 1 : 0;
        last = now;
    }
    return last;
}

constexpr double kHalfPicture = 0.5 / 25;
constexpr double kSlack = 0.081; // two pictures

struct PacingCase {
    const char* name;
    // f fast, s slow, p the play/pause button, k a seek to 30 %, r the Right key, F full screen
    const char* actions;
};

void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

// The player window with the real engine on its test clock, playing the recording.
class RealEnginePlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(kRecording))
            GTEST_SKIP() << "the shared test recordings are missing";
        orvane::platform::setTimeScale(0.01);
        g_PlayGlobals.bChinese = 0;
        qn::setTestClock(TestNow);
        ASSERT_TRUE(dlg.Create());
        dlg.OnDropFiles({QFileInfo(kRecording).absoluteFilePath().toUtf8()});
        ASSERT_EQ(g_PlayGlobals.lPort, 100);
    }
    void TearDown() override
    {
        dlg.OnStop();
        qn::setTestClock(nullptr);
        orvane::platform::setTimeScale(1.0);
    }

    QString Tip(int area) const
    {
        for (const auto& tool : dlg.m_ToolTip.tools())
            if (tool.id == AreaToolId(area))
                return tool.text;
        return {};
    }

    void Key(QWidget* to, Qt::Key key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(to, &press);
    }

    COrvaneDlg dlg;
};

class SpeedPacing : public RealEnginePlayer, public ::testing::WithParamInterface<PacingCase> {};

// Time runs on, two seconds at a time, while the file is paused, in full screen and back:
// the picture stays the paused one, and runs on once Space resumes.
TEST_F(RealEnginePlayer, fullScreen_keepsAPause_thereAndBack)
{
    ASSERT_TRUE(QTest::qWaitFor([] { return Stats().presented > 0; }, 5000));
    const double first = ShownAt();
    g_now = g_now + 2.0;
    ShownOnceReached(first + 2.0 - kHalfPicture);
    Key(&dlg, Qt::Key_Space);
    ASSERT_EQ(dlg.m_bPause, 1);
    const double paused = AfterQuiet();
    g_now = g_now + 2.0;
    EXPECT_EQ(AfterQuiet(), paused) << "the paused file plays";
    const QImage pausedPanel = dlg.m_wndVideo.Frame();
    ASSERT_FALSE(pausedPanel.isNull());

    bool shown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* full = dynamic_cast<CFullWindows*>(window); full && full->isVisible()) {
                shown = true;
                EXPECT_TRUE(QTest::qWaitFor([&] { return full->m_wndVideo.FrameCount() > 0; }, 10000))
                    << "no picture in full screen";
                g_now = g_now + 2.0;
                EXPECT_EQ(AfterQuiet(), paused) << "the paused file plays in full screen";
                Key(full, Qt::Key_F);
            }
    });
    Key(&dlg, Qt::Key_F);
    ASSERT_TRUE(shown) << "F shows no full-screen window";
    EXPECT_EQ(dlg.m_bPause, 1);
    g_now = g_now + 2.0;
    EXPECT_EQ(AfterQuiet(), paused) << "the paused file plays after full screen";
    EXPECT_EQ(dlg.m_wndVideo.Frame(), pausedPanel) << "the panel shows another picture than the paused one";

    Key(&dlg, Qt::Key_Space);
    ASSERT_EQ(dlg.m_bPause, 0);
    g_now = g_now + 1.0;
    ShownOnceReached(paused + 1.0 - kSlack);
}

TEST_P(SpeedPacing, theEnginePlaysAtTheRateTheCounterNames)
{
    ASSERT_TRUE(QTest::qWaitFor([] { return Stats().presented > 0; }, 5000));
    const double first = ShownAt();
    g_now = g_now + 2.0; // two seconds in: room to play on either way
    ShownOnceReached(first + 2.0 - kHalfPicture);
    for (const char* a = GetParam().actions; *a; ++a) {
        const double shown = ShownAt();
        switch (*a) {
        case 'f': dlg.OnFast(); break;
        case 's': dlg.OnSlow(); break;
        case 'p': dlg.OnPlayPause(); break;
        case 'k':
            dlg.m_sliderPos.SetPos(30);
            dlg.OnReleasedCapturePos();
            break;
        case 'r': {
            QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(&dlg, &right);
            break;
        }
        case 'F':
            QTimer::singleShot(0, [] {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* full = dynamic_cast<CFullWindows*>(window); full && full->isVisible())
                        full->reject();
            });
            dlg.OnFullScreen();
            break;
        }
        // A seek is done once its picture is out.
        if (*a == 'k') {
            ShownOnceReached(kThirtyPercentAt - kHalfPicture);
        }
        if (*a == 'r') {
            ShownOnceReached(shown + 5.0 - kHalfPicture);
        }
    }
    const int step = dlg.m_nSpeed;
    EXPECT_EQ(Stats().speedStep, step) << "the engine's step";
    EXPECT_EQ(Tip(kAreaFast), step > 0 ? QStringLiteral("Fast *%1").arg(step) : QStringLiteral("Fast"));
    EXPECT_EQ(Tip(kAreaSlow), step < 0 ? QStringLiteral("Slow *%1").arg(-step) : QStringLiteral("Slow"));
    const QString speed = step < 0 ? QStringLiteral("1/%1x").arg(1 << -step) : QStringLiteral("%1x").arg(1 << step);
    EXPECT_TRUE(dlg.OverlayText().contains(QStringLiteral("Speed ") + speed + QStringLiteral(" "))) << dlg.OverlayText().toStdString();
    const double rate = std::ldexp(1.0, step);
    const double before = ShownOnceReached(0);
    g_now = g_now + 1.0 / rate; // one second of media at the counter's rate
    ShownOnceReached(before + 1.0 - kSlack);
    const double played = AfterQuiet() - before;
    EXPECT_NEAR(played, 1.0, kSlack) << "counter " << dlg.m_nSpeed << " names " << rate
                                    << " times, the engine played " << played << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SpeedPacing,
    ::testing::Values(PacingCase{"fast", "f"}, PacingCase{"slowSlow", "ss"},
                      PacingCase{"fastAfterTheFourth", "fffff"}, PacingCase{"slowSlowFast", "ssf"},
                      PacingCase{"stepsThenPauseAndResume", "ffpp"},
                      PacingCase{"stepWhilePausedThenResume", "ffpfp"},
                      PacingCase{"stepWhilePausedResumeAndStep", "pfpf"},
                      PacingCase{"stepsThenSeek", "ffk"}, PacingCase{"fastFastRightFast", "ffrf"},
                      PacingCase{"slowRightSlow", "srs"}, PacingCase{"stepsThenFullScreen", "ffF"},
                      PacingCase{"stepWhilePausedThenFullScreenThenResume", "pfFp"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
