// What a first-time user ran into, against the recording fake engine: a file that does not
// open says why and the list goes on; the arrow keys seek exactly; slider keys seek when let
// go; sliders page by a fifth; a snapshot says where it went; a folder adds its recordings.
#include "RecordingEngine.h"

#include "app/OrvaneDlg.h"
#include "playback/MotionPanel.h"
#include "platform/Clock.h"
#include "platform/System.h"
#include "res/resource.h"
#include "review/ReviewWindow.h"
#include "tests/support/CatalogueTime.h"
#include "tests/support/VendorClip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class PlayerMends : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvane::platform::setTimeScale(0.01);
        QSettings().clear();  // each test is a first run
        ASSERT_TRUE(dlg.Create());
        engine.NameWindow(dlg.VideoWindow(), "panel");
    }
    void TearDown() override
    {
        QDir(orvane::platform::programFolder() + QStringLiteral("/Picture")).removeRecursively();
        orvane::platform::setTimeScale(1.0);
    }
    bool Called(const std::string& call) const
    {
        return std::find(engine.calls.begin(), engine.calls.end(), call) != engine.calls.end();
    }
    static void Key(QWidget* to, QEvent::Type type, int key)
    {
        QKeyEvent e(type, key, Qt::NoModifier);
        QApplication::sendEvent(to, &e);
    }

    // Declared before dlg so that it is destroyed after it.
    RecordingEngine engine;
    COrvaneDlg dlg;
};

TEST_F(PlayerMends, aFileThatDoesNotOpen_saysWhyOnThePanel_isMarked_andTheListGoesOn)
{
    // The engine refuses the path, but the reason shown is found on the disk, so the path must
    // also not exist there.
    engine.unopenable.insert("/nonexistent/b.264");
    dlg.OnDropFiles({"/rec/a.264", "/nonexistent/b.264", "/rec/c.264"});
    EXPECT_TRUE(dlg.m_wndVideo.Message().isEmpty());
    dlg.m_dlgPlayList.PlayNext();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Called("OpenFile(100, /nonexistent/b.264)"); }, 1000));
    // The panel shows the file name without its folder, an empty line and then the reason.
    EXPECT_EQ(dlg.m_wndVideo.Message(), "b.264\n\nThe file does not exist.");
    const PlayListModel& list = dlg.m_dlgPlayList.m_model;
    EXPECT_EQ(list.data(list.index(1, 0), Qt::ToolTipRole).toString(), "The file does not exist.");
    // The interval as requested; the time scale of 0.01 shortens the real wait.
    EXPECT_EQ(dlg.m_timers.interval(OPEN_FAILED_TIMER), 2000) << "a pause, as after the end of a file";

    ASSERT_TRUE(QTest::qWaitFor([&] { return Called("OpenFile(100, /rec/c.264)"); }, 2000));
    EXPECT_TRUE(dlg.m_wndVideo.Message().isEmpty());
    EXPECT_EQ(list.PlayingRow(), 2);
    // The mark stays on the entry that failed even after the next file has cleared the message
    // from the panel.
    EXPECT_EQ(list.data(list.index(1, 0), Qt::ToolTipRole).toString(), "The file does not exist.");

    // Stop calls the pending advance off.
    dlg.OnPlaylistPlay(reinterpret_cast<orvane::platform::WParam>("/nonexistent/b.264"), 0);
    dlg.OnStop();
    EXPECT_FALSE(dlg.m_timers.isActive(OPEN_FAILED_TIMER));
}

TEST_F(PlayerMends, openFailureReasons_inPlainWords)
{
    QTemporaryDir dir;
    // The temporary QFile is closed at the end of the statement and leaves a file of zero bytes.
    QFile(dir.filePath("empty.264")).open(QIODevice::WriteOnly);
    QFile damaged(dir.filePath("damaged.264"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a recording");
    damaged.close();
    struct Case {
        QString path;
        const char* reason;
    } cases[] = {{dir.filePath("missing.264"), "The file does not exist."},
                 {dir.path(), "This is a folder, not a recording."},
                 {dir.filePath("empty.264"), "The file is empty."},
                 {dir.filePath("damaged.264"), "its format is not supported, or it is damaged"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // OpenFailureReason looks at the path in m_szFile, so it can be tried without opening
        // anything.
        std::strcpy(dlg.m_szFile, QFile::encodeName(c.path).constData());
        EXPECT_TRUE(dlg.OpenFailureReason().contains(c.reason)) << dlg.OpenFailureReason().toStdString();
    }
    // m_szFile still holds the damaged file's path here, so this shows that a cut path is checked
    // before the file itself is looked at.
    dlg.m_bFileCut = 1;
    EXPECT_EQ(dlg.OpenFailureReason(), "The path is too long to open.");
}

// Left/Right 5 s and Up/Down a minute of media time from the picture shown (or the seek on its
// way), within the file, whatever the position says; a slider with the focus keeps its arrows
// and seeks when the key is let go.
TEST_F(PlayerMends, arrowKeys_seekExactly_andAFocusedSliderSeeksOnRelease)
{
    dlg.OnDropFiles({"/rec/a.264"});
    engine.duration = 600;
    engine.playPos = 0.7f;  // a fraction of the bytes says nothing of the time
    struct Case {
        double now;
        int key;
        const char* call;
        int bar;
    } cases[] = {{300, Qt::Key_Right, "SeekTo(100, 305)", 50}, {300, Qt::Key_Left, "SeekTo(100, 295)", 49},
                 {300, Qt::Key_Up, "SeekTo(100, 360)", 60},    {300, Qt::Key_Down, "SeekTo(100, 240)", 40},
                 {594, Qt::Key_Up, "SeekTo(100, 600)", 100},   {30, Qt::Key_Down, "SeekTo(100, 0)", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        engine.playTime = c.now;
        engine.calls.clear();
        Key(&dlg, QEvent::KeyPress, c.key);
        EXPECT_TRUE(Called(c.call));
        EXPECT_EQ(dlg.m_sliderPos.GetPos(), c.bar);
        EXPECT_EQ(dlg.m_timers.interval(PLAY_TIMER), 500);
    }

    dlg.m_sliderPos.SetPos(30);
    engine.calls.clear();
    Key(&dlg.m_sliderPos, QEvent::KeyPress, Qt::Key_Right);
    EXPECT_EQ(dlg.m_sliderPos.GetPos(), 31);
    EXPECT_FALSE(dlg.m_timers.isActive(PLAY_TIMER)) << "polling waits, as while the thumb is dragged";
    EXPECT_TRUE(engine.calls.empty()) << "no seek while the key is down";
    Key(&dlg.m_sliderPos, QEvent::KeyPress, Qt::Key_PageUp);
    EXPECT_EQ(dlg.m_sliderPos.GetPos(), 51) << "a page is a fifth of the range";
    Key(&dlg.m_sliderPos, QEvent::KeyRelease, Qt::Key_PageUp);
    EXPECT_TRUE(Called("SetPlayPos(100, 0.51)"));
    EXPECT_EQ(dlg.m_timers.interval(PLAY_TIMER), 500);

    engine.calls.clear();
    Key(&dlg.m_sliderVolume, QEvent::KeyPress, Qt::Key_PageDown);
    Key(&dlg.m_sliderVolume, QEvent::KeyRelease, Qt::Key_PageDown);
    EXPECT_TRUE(Called("SetVolume(100, 19660)")) << "32767 less a fifth of 65535";
}

// The motion marks stand at the hits' times of the duration the engine gives now: a raw
// stream's is an estimate until its pictures are counted. The recording has motion in the
// region at 4.5-9 s and 13-17 s (hits from 4.4 s and 12.6 s); the search is the real one.
TEST_F(PlayerMends, motionMarks_followTheDurationOnceCounted)
{
    const QString clip = qEnvironmentVariable("ORVANE_BUILD_DIR") + "/media/motion_k2.264";
    ASSERT_TRUE(QFileInfo::exists(clip)) << clip.toStdString();
    dlg.OnDropFiles({clip.toUtf8()});
    engine.duration = 30;  // the estimate
    engine.durationEstimated = true;
    engine.streamInfo.width = 320;
    engine.streamInfo.height = 240;
    MotionPanel* panel = nullptr;
    for (QObject* child : dlg.children())
        panel = panel ? panel : dynamic_cast<MotionPanel*>(child);
    ASSERT_NE(panel, nullptr);
    panel->SearchArea(QRect(QPoint(33, 52), QPoint(278, 298)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Hits().size() == 2; }, 30000));
    // The first marked column of the seek bar, as a fraction of the thumb's travel.
    const auto firstMark = [&] {
        const QImage bar = dlg.m_sliderPos.grab().toImage();
        const int thumb = dlg.m_sliderPos.ThumbRect().width();
        for (int x = 0; x < bar.width(); ++x)
            if ((bar.pixel(x, bar.height() - 1) & 0xFFFFFF) == 0x00E6FF)
                return (x + 1 - thumb / 2.0) / (bar.width() - thumb);
        return -1.0;
    };
    EXPECT_NEAR(firstMark(), panel->Hits()[0].from / 30, 0.01);
    engine.duration = 40;  // counted
    engine.durationEstimated = false;
    const double counted = panel->Hits()[0].from / 40;
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(firstMark() - counted) < 0.01; }, 2000)) << firstMark();
}

TEST_F(PlayerMends, slidersPageByAFifthOfTheirRange)
{
    EXPECT_EQ(dlg.m_sliderPos.pageStep(), 20);
    // A fifth of 65535 is exactly 13107.
    EXPECT_EQ(dlg.m_sliderVolume.pageStep(), 13107);
}

TEST_F(PlayerMends, aSnapshotSaysWhereItWent_byTheButtonAndTheRightButton)
{
    dlg.OnDropFiles({"/rec/a.264"});
    dlg.TakeSnapshot();
    const QString folder = orvane::platform::programFolder() + QStringLiteral("/Picture/");
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().startsWith("Snapshot saved: " + folder)) << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::text().endsWith("_1.bmp"));
    // The right button saves under the home folder instead of the Picture folder, and the tip must
    // name the folder that was really used.
    dlg.OnRButtonDown(QPoint(100, 100));
    EXPECT_TRUE(QToolTip::text().startsWith("Snapshot saved: " + QDir::homePath() + "/"));
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000)) << "gone after 2 s";
}

TEST_F(PlayerMends, aDroppedFolder_addsItsRecordingsInNameOrder_andPlaysTheFirst)
{
    QTemporaryDir dir;
    for (const char* name : {"b.h264", "a.264", "notes.txt", "D.MKV", "c.dat"})
        QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir("sub.264");
    dlg.OnDropFiles({"/rec/x.264", QFile::encodeName(dir.path())});
    const PlayListModel& list = dlg.m_dlgPlayList.m_model;
    std::vector<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.push_back(list.GetEntry(i).strName.toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"x.264", "D.MKV", "a.264", "b.h264", "c.dat"}));
    EXPECT_TRUE(Called("OpenFile(100, /rec/x.264)"));

    dlg.OnDropFiles({QFile::encodeName(dir.path())});
    EXPECT_TRUE(Called("OpenFile(100, " + dir.filePath("D.MKV").toStdString() + ")"));
    EXPECT_EQ(list.GetCount(), 9);
}

// V: the review window over the playing file's export, a window of the player's own, so that
// the player's modal run lets it take input. Its channels are sibling folders when they hold
// recordings of the same time; a file beside folders of other footage is reviewed alone. V
// again brings the same window over the file that plays then.
TEST_F(PlayerMends, keyV_reviewsThePlayingFilesExport_orItsFolderAlone_inOneWindow)
{
    QTemporaryDir dir;
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));  // its catalogue
    const std::string bare = dir.filePath("bare.264").toStdString();
    ASSERT_TRUE(orvane::testing::makeNumberedClip(bare, 2, 25));
    const std::pair<const char*, const char*> files[] = {
        {"dvr/ch01/ch01_0900.264", "2024-05-01 09:00:00"}, {"dvr/ch02/ch02_0900.264", "2024-05-01 09:00:01"},
        {"home/Downloads/ch01_0900.264", "2024-05-01 09:00:00"}, {"home/Old/ch02_0900.264", "2023-01-01 09:00:00"},
        {"home/Videos/clip.264", nullptr}};
    for (const auto& [file, start] : files) {
        QDir().mkpath(QFileInfo(dir.filePath(file)).path());
        if (start)
            ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(bare, dir.filePath(file).toStdString(), at(start), 25, false));
        else
            ASSERT_TRUE(QFile::copy(QString::fromStdString(bare), dir.filePath(file)));
    }
    const auto pressV = [&](const char* file) {
        dlg.OnDropFiles({QFile::encodeName(dir.filePath(file))});
        Key(&dlg, QEvent::KeyPress, Qt::Key_V);
        const QList<ReviewWindow*> windows = dlg.findChildren<ReviewWindow*>();
        EXPECT_EQ(windows.size(), 1);
        return windows.isEmpty() ? nullptr : windows.front();
    };
    ReviewWindow* review = pressV("dvr/ch02/ch02_0900.264");
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->folder(), dir.filePath("dvr"));
    EXPECT_TRUE(review->isWindow());
    EXPECT_TRUE(review->isVisible());
    EXPECT_TRUE(Called("Pause(100)"));
    EXPECT_EQ(pressV("dvr/ch02/ch02_0900.264"), review);
    EXPECT_EQ(pressV("home/Downloads/ch01_0900.264"), review);
    EXPECT_EQ(review->folder(), dir.filePath("home/Downloads"));
    delete review;
    EXPECT_NE(pressV("home/Downloads/ch01_0900.264"), nullptr) << "a closed window is made again";
    qDeleteAll(dlg.findChildren<ReviewWindow*>());
    qputenv("XDG_DATA_HOME", data);
}

} // namespace
