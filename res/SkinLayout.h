// Where things lie on the skin pictures and in the window templates, in pixels. The skin
// generator draws from these numbers and the program lays its windows out by them, so the
// art and the geometry cannot drift apart.
#pragma once

#include <array>

namespace skin {

struct Rect {
    int x, y, w, h;
    constexpr int right() const { return x + w; }
    constexpr int bottom() const { return y + h; }
};

// Player pictures 129, 130, 138.
inline constexpr int kPlayerWidth = 579;
inline constexpr int kPlayerHeight = 478;

// White key pixels at each end of rows 1..7 and 469..476 (rows 8..468 have one at each end;
// rows 0 and 477 are all white).
inline constexpr std::array<int, 7> kTopLeftCut{8, 6, 5, 4, 3, 2, 2};
inline constexpr std::array<int, 7> kTopRightCut{8, 6, 5, 4, 3, 2, 1};
inline constexpr std::array<int, 8> kBottomLeftCut{2, 3, 3, 4, 5, 6, 7, 9};
inline constexpr std::array<int, 8> kBottomRightCut{1, 2, 2, 3, 4, 5, 6, 8};
inline constexpr int kFirstBottomCutRow = 469;

// The 23 skin areas, by index (names and flags are the program's area table).
inline constexpr std::array<Rect, 23> kAreas{{
    {523, 3, 23, 23},   // 0 full screen
    {500, 3, 23, 23},   // 1 minimise
    {546, 3, 23, 23},   // 2 quit
    {98, 444, 28, 28},  // 3 slow
    {54, 435, 40, 40},  // 4 stop
    {12, 435, 40, 40},  // 5 pause
    {12, 435, 40, 40},  // 6 play
    {126, 444, 28, 28}, // 7 fast
    {160, 444, 28, 28}, // 8 play list
    {470, 441, 50, 50}, // 9 volume down
    {510, 441, 50, 50}, // 10 volume up
    {434, 441, 28, 28}, // 11 sound
    {190, 441, 28, 28}, // 12 snapshot
    {0, 0, 0, 0},       // 13
    {100, 4, 400, 30},  // 14 title box
    {0, 0, 0, 0},       // 15
    {0, 0, 0, 0},       // 16
    {0, 0, 0, 0},       // 17
    {0, 0, 0, 0},       // 18
    {0, 0, 0, 0},       // 19
    {0, 0, 0, 0},       // 20
    {0, 0, 0, 0},       // 21
    {115, 428, 357, 20} // 22 seek bar place
}};

// Elements of the player pictures (inclusive pixel ranges turned into rectangles).
inline constexpr Rect kTitleBand{1, 1, 577, 25};
inline constexpr Rect kVideoFrame{9, 26, 561, 397};
inline constexpr Rect kVideoField{12, 29, 555, 392};
inline constexpr Rect kControlBar{1, 423, 577, 54};
inline constexpr Rect kPositionGroove{112, 431, 356, 8};
inline constexpr Rect kVolumeWedge{455, 447, 92, 15};
inline constexpr Rect kSizeGrip{553, 451, 17, 17};
inline constexpr int kVolumeWedgeLitLast = 521; // the wedge is orange up to this column
inline constexpr Rect kCaption{22, 12, 62, 10};  // decorative caption word

// Play list picture 141.
inline constexpr int kPlaylistWidth = 290;
inline constexpr int kPlaylistHeight = 478;
// White pixels at each end of rows 1..7 and 469..476 (rows 0 and 477 are all white; the side
// columns between are frame, not key).
inline constexpr std::array<int, 7> kPlaylistTopLeftCut{4, 3, 2, 2, 1, 1, 1};
inline constexpr std::array<int, 7> kPlaylistTopRightCut{4, 3, 2, 2, 1, 1, 0};
inline constexpr std::array<int, 8> kPlaylistBottomLeftCut{1, 1, 1, 2, 2, 3, 3, 4};
inline constexpr std::array<int, 8> kPlaylistBottomRightCut{0, 1, 1, 1, 2, 2, 3, 4};
inline constexpr int kPlaylistFrameWidth = 4; // grey frame columns at each side
inline constexpr Rect kPlaylistHeader{4, 1, 282, 25};
inline constexpr Rect kPlaylistBody{4, 26, 282, 400};
inline constexpr Rect kPlaylistFooter{4, 426, 282, 44};
inline constexpr Rect kPlaylistBottomEdge{4, 470, 282, 7};
inline constexpr Rect kPlaylistGrip{278, 452, 8, 23};

// Slider and button pictures.
inline constexpr Rect kVolumeChannel{0, 0, 57, 16};
inline constexpr Rect kVolumeThumb{0, 0, 10, 19};
inline constexpr Rect kProgressChannel{0, 0, 58, 26};
inline constexpr Rect kProgressThumb{0, 0, 45, 19};
inline constexpr Rect kButtonFace{0, 0, 69, 21};

// Picture 134: a stepped wedge over columns 4..51 with its bottom at row 12; its top row is
// topRow from column firstColumn on.
struct WedgeStep {
    int firstColumn, topRow;
};
inline constexpr std::array<WedgeStep, 9> kVolumeChannelSteps{
    {{4, 10}, {9, 9}, {15, 8}, {20, 7}, {25, 6}, {30, 5}, {35, 4}, {41, 3}, {46, 2}}};
inline constexpr int kVolumeChannelLastColumn = 51;
inline constexpr int kVolumeChannelBottomRow = 12;
// Picture 136: the bar; everything else is magenta.
inline constexpr Rect kProgressChannelBar{1, 9, 56, 10};
inline constexpr int kIconSize = 48;

// Template 102, the player window: controls in pixels (1.5 px per dialog unit).
inline constexpr Rect kVideoPanel{11, 27, 558, 393};   // IDC_VIDEO
inline constexpr Rect kPositionSlider{110, 425, 363, 18}; // IDC_POSITION
inline constexpr Rect kVolumeSlider{461, 444, 93, 23};   // IDC_VOLUME

// Template 140, the play list window: 142 x 240 dialog units.
inline constexpr int kPlaylistTemplateWidth = 213;
inline constexpr int kPlaylistTemplateHeight = 360;
inline constexpr Rect kAddButton{11, 329, 75, 21};     // IDOK
inline constexpr Rect kCloseButton{128, 329, 75, 21};  // IDCANCEL
inline constexpr Rect kPlaylistList{11, 11, 192, 308}; // IDC_PLAYLIST_LIST

// Template 139, the full-screen window: 262 x 194 dialog units, shown maximised.
inline constexpr int kFullScreenTemplateWidth = 393;
inline constexpr int kFullScreenTemplateHeight = 291;

// Colours.
inline constexpr unsigned kMagentaKey = 0xFF00FF; // 0xRRGGBB
inline constexpr unsigned kWhiteKey = 0xFFFFFF;

} // namespace skin
