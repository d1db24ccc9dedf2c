// Rectangle tool tips: which tool a point finds, text updates, and the tip really shown.
#include "platform/ToolTip.h"

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>

using namespace orvane::platform;

TEST(ToolTip, firstToolUnderThePointWins_andEmptyRectanglesNeverShow)
{
    QWidget owner, other;
    ToolTip tips;
    tips.AddTool(&owner, "before create", QRect(0, 0, 10, 10), 99);
    EXPECT_TRUE(tips.tools().empty()) << "no tools before Create";
    tips.Create(&owner);
    tips.AddTool(&owner, "Pause", QRect(12, 435, 40, 40), 6);
    // Same rectangle as Pause: toolAt finds the one added first, id 6.
    tips.AddTool(&owner, "Play", QRect(12, 435, 40, 40), 7);
    // A tool with an empty rectangle is still stored and counts among the three, but no point
    // finds it.
    tips.AddTool(&owner, "Repeat", QRect(), 14);
    // Not the window given to Create, so the tool is dropped; otherwise the point (0, 0) would
    // find it.
    tips.AddTool(&other, "elsewhere", QRect(0, 0, 10, 10), 1);
    ASSERT_EQ(tips.tools().size(), 3u);
    ASSERT_NE(tips.toolAt({12, 435}), nullptr);
    EXPECT_EQ(tips.toolAt({12, 435})->id, 6u);
    // The rectangle starts at 12, 435 and is 40 wide and high, so it covers x 12 to 51 and y 435
    // to 474; this is its last pixel.
    EXPECT_EQ(tips.toolAt({51, 474})->id, 6u);
    EXPECT_EQ(tips.toolAt({52, 474}), nullptr) << "the right edge is outside";
    EXPECT_EQ(tips.toolAt({0, 0}), nullptr);

    // The id picks the tool, not the place: Pause has the same rectangle and keeps its text.
    tips.UpdateTipText("Slow x2", &owner, 7);
    EXPECT_EQ(tips.tools()[1].text, "Slow x2");
    EXPECT_EQ(tips.tools()[0].text, "Pause");
}

TEST(ToolTip, relayedToolTipEvent_showsTheToolsText)
{
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    ToolTip tips;
    tips.Create(&owner);
    tips.AddTool(&owner, "全屏", QRect(10, 10, 20, 20), 1);

    QHelpEvent over(QEvent::ToolTip, QPoint(15, 15), owner.mapToGlobal(QPoint(15, 15)));
    EXPECT_TRUE(tips.RelayEvent(&owner, &over));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "全屏");

    tips.UpdateTipText("Fast *1", &owner, 1);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Fast *1") << "the tip on screen shows the new text";

    // Inside the window but outside the tool's rectangle. The event still counts as handled, and
    // the tip may take a moment to go, hence the wait.
    QHelpEvent away(QEvent::ToolTip, QPoint(150, 80), owner.mapToGlobal(QPoint(150, 80)));
    EXPECT_TRUE(tips.RelayEvent(&owner, &away));
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));

    QEvent move(QEvent::MouseMove);
    EXPECT_FALSE(tips.RelayEvent(&owner, &move)) << "other events pass";
}
