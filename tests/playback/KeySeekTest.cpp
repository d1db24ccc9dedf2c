// The arrow keys on the real engine, paused, on recordings whose pictures carry their number:
// keys pressed at once add up, and each lands on exactly the picture that far away, on a
// recorder's raw export (vendor picture headers and sound) and on an MP4 with B pictures. A
// jump to a motion hit puts the speed back to normal, as every seek does.
#include "app/OrvaneDlg.h"
#include "platform/Clock.h"
#include "playback/MotionPanel.h"
#include "qnplayer.h"
#include "qnplaytime.h"
#include "res/resource.h"
#include "tests/support/NumberedClip.h"
#include "tests/support/VendorClip.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace {

QString Media(const char* name) { return qEnvironmentVariable("ORVANE_BUILD_DIR") + "/media/" + name; }

qn::PortStats Stats()
{
    qn::PortStats stats;
    qn::portStats(100, stats);
    return stats;
}

// The number the picture on screen carries; -1 when none is shown.
long ShownNumber()
{
    long number = -1;
    qn::shownPicture(100, [&](const qn::Picture& p) {
        number = orvane::testing::numberInRow(p.plane[0] + static_cast<std::ptrdiff_t>(p.height / 2) * p.stride[0], p.width);
    });
    return number;
}

class KeySeek : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvane::platform::setTimeScale(0.01);
        g_PlayGlobals.bChinese = 0;
        ASSERT_TRUE(dlg.Create());
    }
    void TearDown() override
    {
        dlg.OnStop();
        orvane::platform::setTimeScale(1.0);
    }
    // Opens and pauses the file on its first picture.
    void OpenPaused(const QString& path)
    {
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        dlg.OnDropFiles({path.toUtf8()});
        ASSERT_EQ(g_PlayGlobals.lPort, 100);
        dlg.OnPlayPause();
        dlg.m_sliderPos.SetPos(0);
        dlg.OnReleasedCapturePos();
        ASSERT_TRUE(Settled());
        ASSERT_EQ(ShownNumber(), 0);
        // A raw stream's keyframes are timed by the count beyond what its seeks scanned.
        ASSERT_TRUE(QTest::qWaitFor([] { return !qn::durationCounting(100); }, 10000));
    }
    // Sends the keys one right after the other, as fast as a user's fingers or faster.
    void Keys(std::initializer_list<int> keys)
    {
        for (int key : keys) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&dlg, &press);
        }
    }
    // The seeks asked for have shown their picture.
    static bool Settled()
    {
        return QTest::qWaitFor([] {
            const qn::PortStats s = Stats();
            return s.presented > 0 && !s.stepping;
        }, 10000);
    }

    COrvaneDlg dlg;
};

TEST_F(KeySeek, pausedKeys_atOnce_moveExactlyThatManyPictures)
{
    QTemporaryDir dir;
    const std::string vendor = dir.filePath("ch01_vendor.264").toStdString();
    ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(Media("numbered100.264").toStdString(), vendor,
                                                     1714554000000, 25, true));
    for (const QString& clip : {QString::fromStdString(vendor), Media("numbered100.mp4")}) {
        SCOPED_TRACE(clip.toStdString());
        OpenPaused(clip);
        const struct {
            std::initializer_list<int> keys;
            long number;
        } steps[] = {{{Qt::Key_Right, Qt::Key_Right}, 250},
                     {{Qt::Key_Up}, 1750},
                     {{Qt::Key_Left, Qt::Key_Left}, 1500},
                     {{Qt::Key_Right}, 1625},
                     {{Qt::Key_Down, Qt::Key_Right, Qt::Key_Right}, 375}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.number);
            Keys(step.keys);
            ASSERT_TRUE(Settled());
            EXPECT_EQ(ShownNumber(), step.number);
            EXPECT_NEAR(Stats().lastPts, step.number / 25.0, 1e-3);
        }
        // From wherever the seek bar put it (in a raw stream, a fraction of the bytes).
        for (int bar : {50, 83}) {
            SCOPED_TRACE(bar);
            dlg.m_sliderPos.SetPos(bar);
            dlg.OnReleasedCapturePos();
            ASSERT_TRUE(Settled());
            const long there = ShownNumber();
            EXPECT_NEAR(Stats().lastPts, there / 25.0, 1e-3) << "the picture's own time";
            Keys({Qt::Key_Right});
            ASSERT_TRUE(Settled());
            EXPECT_EQ(ShownNumber(), there + 125);
        }
        dlg.OnStop();
    }
}

// The recording (tools/make-motion-media.sh) has motion in the region x 20..170, y 40..190 at
// 4.5-9 s and 13-17 s; its 320 x 240 pictures fill the panel's height.
TEST_F(KeySeek, aJumpToAMotionHit_putsTheSpeedBackToNormal)
{
    const QString clip = Media("motion_k2.264");
    ASSERT_TRUE(QFileInfo::exists(clip)) << clip.toStdString();
    dlg.OnDropFiles({clip.toUtf8()});
    MotionPanel* panel = nullptr;
    for (QObject* child : dlg.children())
        panel = panel ? panel : dynamic_cast<MotionPanel*>(child);
    ASSERT_NE(panel, nullptr);
    panel->SearchArea(QRect(QPoint(33, 52), QPoint(278, 298)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Hits().size() == 2; }, 30000));
    dlg.OnFast();
    dlg.OnFast();
    ASSERT_EQ(Stats().speedStep, 2);
    ASSERT_TRUE(panel->JumpNext());
    EXPECT_EQ(dlg.m_nSpeed, 0);
    EXPECT_EQ(Stats().speedStep, 0);
    for (const auto& tool : dlg.m_ToolTip.tools())
        if (tool.id == AreaToolId(kAreaFast)) {
            EXPECT_EQ(tool.text, "Fast");
        }
    EXPECT_EQ(dlg.m_timers.interval(PLAY_TIMER), kSeekPollMs);
}

} // namespace
