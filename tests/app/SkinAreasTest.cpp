// The skin areas: both languages, the tool tips, the title text, and painting the face.
#include "app/OrvaneDlg.h"
#include "res/resource.h"

#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

namespace {

struct Row { int flag; const char* english; const char* chinese; int x, y, w, h; };
const Row kTable[kAreaCount] = {
    {1, "Full", "全屏", 523, 3, 23, 23},
    {1, "Minisize", "最小化", 500, 3, 23, 23},
    {1, "Quit", "退出", 546, 3, 23, 23},
    {1, "Slow", "慢放", 98, 444, 28, 28},
    {1, "Stop", "停止", 54, 435, 40, 40},
    {1, "Pause", "暂停", 12, 435, 40, 40},
    {1, "Play", "播放", 12, 435, 40, 40},
    {1, "Fast", "快进", 126, 444, 28, 28},
    {1, "Open", "打开播放列表", 160, 444, 28, 28},
    {1, "Volume Down", "减小音量", 470, 441, 50, 50},
    {1, "Volume Up", "增加音量", 510, 441, 50, 50},
    {1, "Sound", "静音", 434, 441, 28, 28},
    {1, "Snapshot", "抓图", 190, 441, 28, 28},
    {1, "Repeat", "重复播放", 0, 0, 0, 0},
    {0, "File Information", "文件信息", 100, 4, 400, 30},
    {0, "Time display box", "时间显示框", 0, 0, 0, 0},
    {0, "Bit-rate display box", "比特率显示框", 0, 0, 0, 0},
    {0, "Frequency display box", "频率显示框", 0, 0, 0, 0},
    {0, "Repeat Play Display Box", "重复播放显示框", 0, 0, 0, 0},
    {0, "Random Display Box", "随机显示框", 0, 0, 0, 0},
    {0, "Stereo display box", "立体声显示框", 0, 0, 0, 0},
    {0, "Spectrum display box", "频谱显示框", 0, 0, 0, 0},
    {1, "progress bar", "进度条", 115, 428, 357, 20},
};

// The table as the process started with it (before any window chose a language).
const std::vector<AreaInfo> kAtStart(g_AreaInfo, g_AreaInfo + kAreaCount);

void expectTable(const AreaInfo* table, bool chinese)
{
    for (int i = 0; i < kAreaCount; ++i) {
        const Row& r = kTable[i];
        const AreaInfo& a = table[i];
        EXPECT_STREQ(a.name, chinese ? r.chinese : r.english) << i;
        EXPECT_EQ(a.flag, r.flag) << i;
        EXPECT_EQ(QRect(a.x, a.y, a.w, a.h), QRect(r.x, r.y, r.w, r.h)) << i;
        const std::size_t len = std::strlen(a.name);
        EXPECT_TRUE(std::all_of(a.name + len, a.name + sizeof a.name, [](char c) { return c == 0; })) << i;
    }
}

// Restores the process-wide table and language flag after a test that changes them.
class Language : public ::testing::Test {
protected:
    void TearDown() override
    {
        std::copy(kAtStart.begin(), kAtStart.end(), g_AreaInfo);
        g_PlayGlobals.bChinese = 0;
    }
};

} // namespace

TEST_F(Language, theTableStartsChinese_andStaysChineseFor2052Only)
{
    expectTable(kAtStart.data(), true);
    std::copy(kAtStart.begin(), kAtStart.end(), g_AreaInfo);
    SelectAreaLanguage(2052);
    EXPECT_EQ(g_PlayGlobals.bChinese, 1);
    expectTable(g_AreaInfo, true);

    for (int id : {1033, 1028, 3076, 4, 0}) {
        std::copy(kAtStart.begin(), kAtStart.end(), g_AreaInfo);
        SelectAreaLanguage(id);
        EXPECT_EQ(g_PlayGlobals.bChinese, 0) << id;
        expectTable(g_AreaInfo, false);
    }
}

TEST(TitleText, isCutByBytes_withoutSplittingACharacter)
{
    const std::string fifty(50, 'a');
    EXPECT_EQ(TitleText(""), "");
    EXPECT_EQ(TitleText(fifty.c_str()), fifty);

    std::string fiftyOne;
    for (int i = 0; i < 51; ++i)
        fiftyOne += static_cast<char>('A' + i % 26);
    EXPECT_EQ(TitleText(fiftyOne.c_str()), fiftyOne.substr(0, 15) + "..." + fiftyOne.substr(16));
    EXPECT_EQ(TitleText(fiftyOne.c_str()).size(), 53u);

    // "中" is 3 bytes. Head: bytes 14..16 hold one character, which stays out whole.
    const std::string head = std::string(14, 'h') + "中" + std::string(40, 't');
    EXPECT_EQ(TitleText(head.c_str()), std::string(14, 'h') + "..." + std::string(35, 't'));
    // Tail: the last 35 bytes start in the middle of a character, which stays out whole.
    const std::string tail = std::string(20, 'h') + "中" + std::string(34, 't');
    EXPECT_EQ(TitleText(tail.c_str()), std::string(15, 'h') + "..." + std::string(34, 't'));
    // Characters ending exactly at the cuts are kept.
    const std::string exact = std::string(12, 'h') + "中" + std::string(24, 'm') + "中" + std::string(32, 't');
    EXPECT_EQ(TitleText(exact.c_str()), std::string(12, 'h') + "中" + "..." + "中" + std::string(32, 't'));
    // A path of 50 bytes in multi-byte characters is whole.
    std::string wide;
    while (wide.size() + 3 <= 50)
        wide += "中";
    wide += "ab";
    ASSERT_EQ(wide.size(), 50u);
    EXPECT_EQ(TitleText(wide.c_str()), wide);
}
