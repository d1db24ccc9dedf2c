// Snapshots against the recording fake engine: the names, the running number they share, the
// Picture folder the button makes, the home folder the right button writes into.
#include "RecordingEngine.h"

#include "app/OrvaneDlg.h"
#include "platform/Clock.h"
#include "platform/System.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(SnapshotName, dateAndTimeInFixedWidths_thenTheRunningNumber)
{
    // Single digits are padded in the date and time, midnight gives 000000, and the running number
    // is neither padded nor cut.
    const struct {
        QDateTime time;
        int count;
        const char* name;
    } cases[] = {
        {QDateTime(QDate(2024, 1, 5), QTime(8, 9, 7)), 3, "20240105_080907_3.bmp"},
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), 12345, "19991231_235959_12345.bmp"},
        {QDateTime(QDate(2031, 10, 10), QTime(0, 0, 0)), 1, "20311010_000000_1.bmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SnapshotName(c.time, c.count), c.name);
}

// Gives each test a window on the fake engine and a home folder of its own. HOME, the time scale
// and the Picture folder outlive a test, so TearDown puts the first two back and removes the
// folder.
class Snapshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvane::platform::setTimeScale(0.01);
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        // A folder left from an earlier run would make the checks of whether it exists
        // meaningless.
        QDir(picture).removeRecursively();
        ASSERT_TRUE(dlg.Create());
    }
    void TearDown() override
    {
        QDir(picture).removeRecursively();
        qputenv("HOME", savedHome);
        orvane::platform::setTimeScale(1.0);
    }
    void Open()
    {
        dlg.OnDropFiles({"/rec/a.264"});
        // Taken accepts nothing but SnapShot calls, so those made by opening the file have to go
        // first.
        engine.calls.clear();
    }
    // The path of each SnapShot call, checked to be `folder`/<date>_<time>_<number>.bmp; the
    // numbers are returned in order.
    std::vector<int> Taken(const QString& folder) const
    {
        // The folder part is greedy and runs to the last slash before the stamp: "SnapShot(100,
        // /h/20240105_080907_3.bmp)" gives "/h", "20240105_080907" and "3".
        static const QRegularExpression name(R"(^SnapShot\(100, (.*)/(\d{8}_\d{6})_(\d+)\.bmp\)$)");
        std::vector<int> numbers;
        for (const std::string& call : engine.calls) {
            const auto match = name.match(QString::fromStdString(call));
            // A call of another kind fails here without ending the loop; its empty capture then
            // counts as number 0.
            EXPECT_TRUE(match.hasMatch()) << call;
            EXPECT_EQ(match.captured(1), folder) << call;
            const QDateTime at = QDateTime::fromString(match.captured(2), "yyyyMMdd_HHmmss");
            // The name holds whole seconds and the check runs after the snapshot, so a few seconds
            // of difference are allowed in either direction.
            EXPECT_LE(std::abs(at.secsTo(QDateTime::currentDateTime())), 5) << call;
            numbers.push_back(match.captured(3).toInt());
        }
        return numbers;
    }

    // Declared before the window, so it is destroyed after it.
    RecordingEngine engine;
    QTemporaryDir home;
    QByteArray savedHome;
    const QString picture = orvane::platform::programFolder() + "/Picture";
    COrvaneDlg dlg;
};

TEST_F(Snapshots, threeButtonSnapshots_getThreeNumbersAndNames_andTheButtonMakesThePictureFolder)
{
    Open();
    // The counter is global and SetUp does not reset it, so the tests count from the value they
    // find.
    const int before = g_PlayGlobals.nSnapCount;
    for (int i = 0; i < 3; ++i)
        dlg.TakeSnapshot();
    EXPECT_TRUE(QDir(picture).exists());
    EXPECT_EQ(Taken(picture), (std::vector<int>{before + 1, before + 2, before + 3}));
    // All three may fall within one second, and then only the running number keeps their names
    // apart.
    EXPECT_EQ(std::set<std::string>(engine.calls.begin(), engine.calls.end()).size(), 3u);
}

TEST_F(Snapshots, rightButton_onTheFaceOrTheVideo_writesIntoHome_andMakesNoFolder)
{
    Open();
    const int before = g_PlayGlobals.nSnapCount;
    QTest::mousePress(&dlg, Qt::RightButton, {}, QPoint(300, 15));
    QTest::mousePress(&dlg.m_wndVideo, Qt::RightButton, {}, QPoint(200, 200));
    // Both places share one counter: the press on the window takes the first number, the press on
    // the video panel the second.
    EXPECT_EQ(Taken(home.path()), (std::vector<int>{before + 1, before + 2}));
    EXPECT_TRUE(QDir(home.path()).isEmpty()) << "no folder made, and the fake writes nothing";
    EXPECT_FALSE(QDir(picture).exists());

    engine.calls.clear();
    dlg.TakeSnapshot(); // the button after the right button: other folder, next number
    EXPECT_EQ(Taken(picture), std::vector<int>{before + 3});
}

TEST_F(Snapshots, withNothingOpen_bothWaysDoNothing)
{
    const int before = g_PlayGlobals.nSnapCount;
    dlg.TakeSnapshot();
    QTest::mousePress(&dlg, Qt::RightButton, {}, QPoint(300, 15));
    const AreaInfo& button = g_AreaInfo[kAreaSnapshot];
    // The click goes through the window's own mouse handling, so the button area is covered as
    // well as the direct call.
    QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(button.x + 5, button.y + 5));
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(g_PlayGlobals.nSnapCount, before);
    EXPECT_FALSE(QDir(picture).exists());
}

TEST_F(Snapshots, theSnapshotArea_takesOne)
{
    Open();
    const AreaInfo& button = g_AreaInfo[kAreaSnapshot];
    const QPoint at(button.x + button.w / 2, button.y + button.h / 2);
    QTest::mousePress(&dlg, Qt::LeftButton, {}, at);
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, at);
    // Taken also checks the folder, so this one call must have gone into Picture as a direct
    // TakeSnapshot does.
    EXPECT_EQ(Taken(picture).size(), 1u);
}

} // namespace
