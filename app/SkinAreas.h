// The skin areas of the player's face, their names in the user's language, and the title text
// shown in the title box.
#pragma once

#include <cstdint>
#include <string>

// One skin area: a rectangle of the face and its name (the tool-tip text, UTF-8).
struct AreaInfo {
    std::int32_t flag; // 1: can be pressed and has a tool tip
    char name[260];
    std::int32_t x, y, w, h;
};
inline constexpr int kAreaCount = 23;
extern AreaInfo g_AreaInfo[kAreaCount];

// The areas the program names, by their index in g_AreaInfo.
enum AreaIndex : int {
    kAreaFull = 0,
    kAreaMinisize = 1,
    kAreaQuit = 2,
    kAreaSlow = 3,
    kAreaStop = 4,
    kAreaPause = 5,
    kAreaFast = 7,
    kAreaOpen = 8,
    kAreaVolumeDown = 9,
    kAreaVolumeUp = 10,
    kAreaSound = 11,
    kAreaSnapshot = 12,
    kAreaFileInformation = 14,
    kAreaProgressBar = 22,
};

// The tool tip of an area has the area's index + 1 as its id.
constexpr unsigned AreaToolId(int nArea) { return static_cast<unsigned>(nArea) + 1; }

// Language choice from a language id: sets g_PlayGlobals.bChinese and, for any id but 2052,
// replaces the (Chinese) names of g_AreaInfo with the English ones.
void SelectAreaLanguage(int nLangId);

// The title shown for a path: whole up to 50 bytes; longer, its first 15 bytes, "..." and its
// last 35 bytes, each part shortened so that no UTF-8 character is split.
std::string TitleText(const char* szFile);

inline constexpr std::uint32_t kTitleTextColor = 0xFF8040; // g_crTitleText, RGB(255,128,64)
