// The program's own run (the application object's InitInstance, with a file from the command
// line) playing a recording with sound ends at once on every request to end: the quit button,
// SIGTERM, SIGINT, SIGHUP and the desktop's close. Once asked, the engine's clock stands still
// and the program's own delays are stretched a thousandfold, so an ending that waited on either
// would not come in the time that an ending that waits on nothing takes on any machine.
#include "app/CommandLine.h"
#include "app/Orvane.h"
#include "app/OrvaneDlg.h"
#include "platform/Clock.h"
#include "platform/Window.h"
#include "qnplayer.h"
#include "qntesting.h"
#include "app/SkinAreas.h"
#include "res/SkinLayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <string>

namespace {

const char* const kWithSound = "../shared/testdata/dvr/xm_nvr_sub_640x360.h264";

std::atomic<double> g_now{1000.0};
double TestNow() { return g_now.load(); }

enum class EndRequest { QuitButton, Term, Int, Hup, Close };

class ProgramEndsAtOnce : public ::testing::TestWithParam<EndRequest> {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(kWithSound))
            GTEST_SKIP() << "the shared test recordings are missing";
        qn::setTestClock(TestNow);
    }
    void TearDown() override
    {
        orvane::platform::setTimeScale(1.0);
        orvane::platform::setMainWindow(nullptr);
        qn::setTestClock(nullptr);
    }
};

COrvaneDlg* ShownPlayer()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dlg = dynamic_cast<COrvaneDlg*>(window); dlg && dlg->isVisible())
            return dlg;
    return nullptr;
}

TEST_P(ProgramEndsAtOnce, whilePlayingWithSound)
{
    PlayCommandLineFiles({QFileInfo(kWithSound).absoluteFilePath().toUtf8()});
    QElapsedTimer ending;
    std::function<void()> request = [&] {
        COrvaneDlg* dlg = ShownPlayer();
        qn::PortStats stats;
        if (!dlg || !qn::portStats(100, stats) || stats.presented == 0) {
            QTimer::singleShot(10, request);
            return;
        }
        orvane::platform::setTimeScale(1000.0);
        ending.start();
        switch (GetParam()) {
        case EndRequest::QuitButton: {
            const skin::Rect& quit = skin::kAreas[kAreaQuit];
            QTest::mouseClick(dlg, Qt::LeftButton, Qt::NoModifier, QPoint(quit.x + quit.w / 2, quit.y + quit.h / 2));
            break;
        }
        case EndRequest::Term: std::raise(SIGTERM); break;
        case EndRequest::Int: std::raise(SIGINT); break;
        case EndRequest::Hup: std::raise(SIGHUP); break;
        case EndRequest::Close: dlg->close(); break;
        }
    };
    QTimer::singleShot(0, request);
    theApp.InitInstance();
    ASSERT_TRUE(ending.isValid()) << "the recording never showed";
    // Stretched, the program's shortest delay (the pause's 100 ms settle) takes 100 s, and the
    // engine's time does not pass at all.
    EXPECT_LT(ending.elapsed(), 30000) << "the ending waits out a delay";
    qn::PortStats stats;
    EXPECT_FALSE(qn::portStats(100, stats)) << "the engine's port is still open";
}

std::string RequestName(const ::testing::TestParamInfo<EndRequest>& info)
{
    const char* const names[] = {"QuitButton", "SIGTERM", "SIGINT", "SIGHUP", "Close"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Requests, ProgramEndsAtOnce,
                         ::testing::Values(EndRequest::QuitButton, EndRequest::Term, EndRequest::Int, EndRequest::Hup,
                                           EndRequest::Close),
                         RequestName);

} // namespace
