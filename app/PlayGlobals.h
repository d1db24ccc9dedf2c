// The process-wide playback record: all 0 at start, used on the main window's thread only.
#pragma once

#include <cstdint>

struct PlayGlobals {
    std::int32_t lPort;
    std::int32_t nSnapCount;
    std::int32_t bChinese;
    std::int32_t nLastPos;
    std::int32_t nStallTicks;
};
extern PlayGlobals g_PlayGlobals;
