// Resource numbers, control ids and the program's own message and command numbers.
#pragma once

// Window templates (res/SkinLayout.h has their pixel rectangles).
#define IDD_PLAYER              102
#define IDD_FULLSCREEN          139
#define IDD_PLAYLIST            140

// Icon and pictures (24-bit BMP files compiled in, found by number).
#define IDI_PLAYER              128
#define IDB_SKIN_NORMAL         129
#define IDB_SKIN_DOWN           130
#define IDB_VOLUME_CHANNEL      134
#define IDB_VOLUME_THUMB        135
#define IDB_PROGRESS_CHANNEL    136
#define IDB_PROGRESS_THUMB      137
#define IDB_SKIN_STATE          138
#define IDB_PLAYLIST_SKIN       141
#define IDB_BUTTON_NORMAL       143
#define IDB_BUTTON_DOWN         144

// Controls.
#define IDOK                    1
#define IDCANCEL                2
#define IDC_VIDEO               1000
#define IDC_PLAYLIST_LIST       1001
#define IDC_VOLUME              1003
#define IDC_POSITION            1004

// Commands and messages of the program's own.
#define ID_PLAY_PAUSE           32774
#define WM_PLAYLIST_PLAY        0x465
#define WM_VIDEOEND             0x70C
#define WM_TRANSPARENT_PAINTBK  0x7FD
#define WM_TRANSPARENT_REFRESH  0x1095
#define PLAY_TIMER              778899
#define OPEN_FAILED_TIMER       778900 /* the pause before the next entry after a failed open */
