// The review's texts in Simplified Chinese where the system's language is Chinese (as the
// player's tips choose theirs), from the translations built into the library; English
// elsewhere.
#include "review/ReviewLists.h"
#include "review/Translations.h"
#include "review/TransportBar.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

TEST(Translations, chineseWhereTheSystemIsChinese_englishElsewhere)
{
    EXPECT_FALSE(installTranslations(1033));
    EXPECT_FALSE(installTranslations(0));
    EXPECT_EQ(TransportBar().timeField()->toolTip(),
              "The play head's date and time: type one and press Enter to go there (Ctrl+G)");

    ASSERT_TRUE(installTranslations(orvane::platform::kLangChinesePrc));
    EXPECT_EQ(TransportBar().timeField()->toolTip(), "播放位置的日期和时间:输入后按回车跳转 (Ctrl+G)");
    const struct {
        const char* context;
        const char* text;
        const char* chinese;
    } cases[] = {{"ReviewWindow", "Open folder", "打开文件夹"},
                 {"ReviewWindow", "Not on the time line (%1)", "不在时间轴上 (%1)"},
                 {"MotionPanel", "Motion search", "移动侦测搜索"},
                 {"RangeExport", "Export range (E)", "导出范围 (E)"},
                 {"BookmarkPanel", "All channels", "所有通道"},
                 {"ChannelView", "no recording", "无录像"},
                 // Qt's own, from its translations
                 {"QPlatformTheme", "OK", "确定"},
                 {"QPlatformTheme", "Cancel", "取消"}};
    for (const auto& c : cases)
        EXPECT_EQ(QCoreApplication::translate(c.context, c.text).toStdString(), c.chinese) << c.text;
    // The engine's reasons, what the system said after them kept.
    EXPECT_EQ(engineReason("no video stream found").toStdString(), "没有找到视频流");
    EXPECT_EQ(engineReason("cannot read: Permission denied").toStdString(), "无法读取: Permission denied");
    EXPECT_EQ(engineReason("a reason not known yet").toStdString(), "a reason not known yet");
}

// Every text lupdate found, in the window and in qnplay, has its Chinese.
TEST(Translations, everyTextOfTheTranslationFiles_isTranslated)
{
    for (const char* file : {"review/orvane_zh_CN.ts", "tools/qnplay/qnplay_zh_CN.ts"}) {
        QFile ts(QString::fromLatin1(file));
        ASSERT_TRUE(ts.open(QIODevice::ReadOnly)) << file;
        const QByteArray text = ts.readAll();
        EXPECT_GT(text.count("<message>"), 20) << file;
        EXPECT_FALSE(text.contains("type=\"unfinished\"")) << file;
    }
}

} // namespace
