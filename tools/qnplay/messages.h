// qnplay's messages in the system's language: Simplified Chinese where the player's tips are
// Chinese, else as written. lupdate takes every text("qnplay", "...") into qnplay_zh_CN.ts.
#pragma once

namespace qnplay {

// The message (a printf format, translated as a whole) in the system's language, valid for
// the program's life.
const char* text(const char* context, const char* message);

} // namespace qnplay
