// The slow and fast buttons against the recording fake engine: one engine step and a closed
// sound per press, the counter's cycle, and the two tool tips in both languages.
#include "RecordingEngine.h"

#include "app/OrvaneDlg.h"
#include "platform/Clock.h"
#include "res/resource.h"

#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// One press and the whole state expected after it. The steps of a case run on one window, so each
// starts from the state the step before it left.
struct Step {
    char press;       // 's' slow, 'f' fast
    // Positive after fast, negative after slow. The fifth press in one direction goes from 4 back
    // to 1, or from -4 to -1, and a change of direction starts at 1 or -1 without passing 0.
    int speed;        // m_nSpeed after it
    const char* slow; // tool 4 after it
    const char* fast; // tool 8 after it
};

// The language flag and the presses of one run; the name becomes part of the test's name, so it
// must be unique and made of letters, digits and underscores.
struct SpeedCase {
    const char* name;
    int chinese;
    std::vector<Step> steps;
};

// GoogleTest finds this overload by argument type and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

// Opens a file on the fake engine and forgets the calls that took, so the tests see just what the
// buttons send. The engine is declared before the window and so outlives it.
class SpeedFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvane::platform::setTimeScale(0.01);
        ASSERT_TRUE(dlg.Create());
        dlg.OnDropFiles({"/rec/a.264"});
        engine.calls.clear();
    }
    void TearDown() override
    {
        // The language is a global flag; left at 1 it would change the tips in the tests that
        // follow.
        g_PlayGlobals.bChinese = 0;
        orvane::platform::setTimeScale(1.0);
    }
    // Looks the tip up by the tool id of the area. Without such a tool the result is empty, which
    // matches none of the expected tips.
    QString Tip(int area) const
    {
        for (const auto& tool : dlg.m_ToolTip.tools())
            if (tool.id == AreaToolId(area))
                return tool.text;
        return {};
    }
    void Press(char press) { press == 's' ? dlg.OnSlow() : dlg.OnFast(); }

    RecordingEngine engine;
    COrvaneDlg dlg;
};

// The parameter comes in through the interface class, so the plain tests below can share the same
// fixture without one.
class SpeedSteps : public SpeedFixture, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedSteps, eachPress_oneEngineStep_soundClosed_tipsFollowTheCounter)
{
    g_PlayGlobals.bChinese = GetParam().chinese;
    dlg.ResetSpeedTips(); // the plain names in that language, as the next play would set them
    int n = 0;
    for (const Step& step : GetParam().steps) {
        // A failure then names the press, counted from 1.
        SCOPED_TRACE(++n);
        // Switched on before each press, so that the 0 found afterwards comes from this press and
        // not from an earlier one.
        dlg.m_bSound = 1;
        Press(step.press);
        EXPECT_EQ(engine.calls, (Calls{"CloseSound(100)", step.press == 's' ? "Slow(100)" : "Fast(100)"}));
        // Each comparison covers the calls of a single press, with the sound closed before the
        // speed step.
        engine.calls.clear();
        EXPECT_EQ(dlg.m_bSound, 0);
        EXPECT_EQ(dlg.m_nSpeed, step.speed);
        EXPECT_EQ(Tip(kAreaSlow), QString::fromUtf8(step.slow));
        EXPECT_EQ(Tip(kAreaFast), QString::fromUtf8(step.fast));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presses, SpeedSteps,
    ::testing::Values(
        SpeedCase{"fiveFast", 0,
                  {{'f', 1, "Slow", "Fast *1"}, {'f', 2, "Slow", "Fast *2"}, {'f', 3, "Slow", "Fast *3"},
                   {'f', 4, "Slow", "Fast *4"}, {'f', 1, "Slow", "Fast *1"}}},
        SpeedCase{"fiveSlow", 0,
                  {{'s', -1, "Slow *1", "Fast"}, {'s', -2, "Slow *2", "Fast"}, {'s', -3, "Slow *3", "Fast"},
                   {'s', -4, "Slow *4", "Fast"}, {'s', -1, "Slow *1", "Fast"}}},
        SpeedCase{"slowSlowFast_resetsTheOtherTip", 0,
                  {{'s', -1, "Slow *1", "Fast"}, {'s', -2, "Slow *2", "Fast"}, {'f', 1, "Slow", "Fast *1"},
                   {'s', -1, "Slow *1", "Fast"}}},
        SpeedCase{"fiveFastChinese", 1,
                  {{'f', 1, "慢放", "快进1倍速"}, {'f', 2, "慢放", "快进2倍速"}, {'f', 3, "慢放", "快进3倍速"},
                   {'f', 4, "慢放", "快进4倍速"}, {'f', 1, "慢放", "快进1倍速"}}},
        SpeedCase{"slowStepsChinese", 1,
                  {{'s', -1, "慢放1倍速", "快进"}, {'s', -2, "慢放2倍速", "快进"}, {'s', -3, "慢放3倍速", "快进"},
                   {'s', -4, "慢放4倍速", "快进"}, {'f', 1, "慢放", "快进1倍速"}}}),
    [](const auto& info) { return std::string(info.param.name); });

class SpeedButtons : public SpeedFixture {};

TEST_F(SpeedButtons, withNothingOpen_doNothingAtAll)
{
    // Two steps bring the counter to 2 before the file is closed, so a reset or a further step
    // would show.
    dlg.OnFast();
    dlg.OnFast();
    dlg.OnStop();
    engine.calls.clear();
    dlg.OnSlow();
    dlg.OnFast();
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(dlg.m_nSpeed, 2) << "stop left the counter, and the buttons leave it too";
    EXPECT_EQ(Tip(kAreaFast), "Fast *2");
    EXPECT_EQ(Tip(kAreaSlow), "Slow");
    EXPECT_EQ(dlg.m_bSound, 1) << "stop opened the sound flag, and the buttons leave it";
}

// A step while paused moves the counter to 1 and leaves the pause on. The resume then sets the
// counter to 0, restores the plain tip and opens the sound again.
TEST_F(SpeedButtons, whilePaused_theStepGoesToTheEngine_andResumeStartsAtNormalSpeed)
{
    dlg.OnPlayPause();
    engine.calls.clear();
    dlg.OnFast();
    EXPECT_EQ(engine.calls, (Calls{"CloseSound(100)", "Fast(100)"}));
    EXPECT_EQ(dlg.m_bPause, 1);
    EXPECT_EQ(dlg.m_nSpeed, 1);
    engine.calls.clear();
    dlg.OnPlayPause();
    EXPECT_EQ(engine.calls, (Calls{"Play(100, window)", "OpenSound(100)"}));
    EXPECT_EQ(dlg.m_nSpeed, 0) << "the engine plays at normal speed after a resume";
    EXPECT_EQ(Tip(kAreaFast), "Fast");
}

TEST_F(SpeedButtons, clickOnTheSlowAndFastAreas_runsTheSteps)
{
    // Slow, fast, fast takes the counter through -1, 1 and 2, so the final 2 shows that the turn
    // restarted the count.
    for (int area : {kAreaSlow, kAreaFast, kAreaFast}) {
        const AreaInfo& a = g_AreaInfo[area];
        const QPoint centre(a.x + a.w / 2, a.y + a.h / 2);
        QTest::mousePress(&dlg, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(&dlg, Qt::LeftButton, {}, centre);
    }
    EXPECT_EQ(engine.calls, (Calls{"CloseSound(100)", "Slow(100)", "CloseSound(100)", "Fast(100)",
                                   "CloseSound(100)", "Fast(100)"}));
    EXPECT_EQ(dlg.m_nSpeed, 2);
    EXPECT_EQ(dlg.m_bSound, 0);
}

} // namespace
