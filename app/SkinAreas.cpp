// The area table in both languages, the language choice, and the title text.
#include "SkinAreas.h"

#include "app/PlayGlobals.h"
#include "platform/ByteString.h"
#include "platform/System.h"
#include "res/SkinLayout.h"

#include <cstring>

namespace {

// Evaluated at compile time for kEnglishAreas. The index picks the rectangle from skin::kAreas, so
// the names must keep that table's order.
constexpr AreaInfo area(int flag, const char* name, int index)
{
    AreaInfo info{flag, {}, skin::kAreas[index].x, skin::kAreas[index].y, skin::kAreas[index].w,
                  skin::kAreas[index].h};
    // The braces above zeroed the whole name, so the copy ends in a null as long as the text is
    // under 260 bytes.
    for (int i = 0; name[i]; ++i)
        info.name[i] = name[i];
    return info;
}

// Flags and rectangles are the same in both languages; only the names differ.
#define ORVANE_AREAS(N0, N1, N2, N3, N4, N5, N6, N7, N8, N9, N10, N11, N12, N13, N14, N15, N16, \
                     N17, N18, N19, N20, N21, N22)                                             \
    {area(1, N0, 0),   area(1, N1, 1),   area(1, N2, 2),   area(1, N3, 3),   area(1, N4, 4),   \
     area(1, N5, 5),   area(1, N6, 6),   area(1, N7, 7),   area(1, N8, 8),   area(1, N9, 9),   \
     area(1, N10, 10), area(1, N11, 11), area(1, N12, 12), area(1, N13, 13), area(0, N14, 14), \
     area(0, N15, 15), area(0, N16, 16), area(0, N17, 17), area(0, N18, 18), area(0, N19, 19), \
     area(0, N20, 20), area(0, N21, 21), area(1, N22, 22)}

// A name's place in the list is its AreaIndex: "Stop" is fifth, index 4, which is kAreaStop.
constexpr AreaInfo kEnglishAreas[kAreaCount] = ORVANE_AREAS(
    "Full", "Minisize", "Quit", "Slow", "Stop", "Pause", "Play", "Fast", "Open", "Volume Down",
    "Volume Up", "Sound", "Snapshot", "Repeat", "File Information", "Time display box",
    "Bit-rate display box", "Frequency display box", "Repeat Play Display Box",
    "Random Display Box", "Stereo display box", "Spectrum display box", "progress bar");

} // namespace

AreaInfo g_AreaInfo[kAreaCount] = ORVANE_AREAS(
    "全屏", "最小化", "退出", "慢放", "停止", "暂停", "播放", "快进", "打开播放列表", "减小音量",
    "增加音量", "静音", "抓图", "重复播放", "文件信息", "时间显示框", "比特率显示框", "频率显示框",
    "重复播放显示框", "随机显示框", "立体声显示框", "频谱显示框", "进度条");

#undef ORVANE_AREAS

void SelectAreaLanguage(int nLangId)
{
    g_PlayGlobals.bChinese = nLangId == orvane::platform::kLangChinesePrc ? 1 : 0;
    // The table starts out Chinese, so nothing is copied; this relies on no earlier call having
    // put the English names in.
    if (g_PlayGlobals.bChinese)
        return;
    std::memset(g_AreaInfo, 0, sizeof g_AreaInfo);
    std::memcpy(g_AreaInfo, kEnglishAreas, sizeof g_AreaInfo);
}

std::string TitleText(const char* szFile)
{
    const std::string path(szFile);
    // Bytes count here, not characters: 17 Chinese characters of three bytes each make 51 and are
    // shortened.
    if (path.size() <= 50)
        return path;
    // The head ends before, the tail starts after, a character that straddles the cut.
    const std::size_t headEnd = orvane::platform::utf8CutLength(path.data(), path.size(), 15);
    // The check above keeps this from wrapping below zero. Even at 51 bytes the tail starts at 16,
    // past the head's 15, so the parts never overlap.
    std::size_t tailStart = path.size() - 35;
    // Stepping forward only shortens the tail; if it reaches the end, substr gives an empty
    // string.
    while (tailStart < path.size() && orvane::platform::isUtf8Continuation(path[tailStart]))
        ++tailStart;
    return path.substr(0, headEnd) + "..." + path.substr(tailStart);
}
