// qnplay's messages in the system's language: Simplified Chinese where the player's tips are
// Chinese, else as written. lupdate takes every text("qnplay", "...") into qnplay_zh_CN.ts.
#pragma once

#include <string>

namespace qnplay {

// `text` as one field of a tab-separated line: a backslash, tab, newline, carriage return or
// other control character written as an escape ("\\", "\t", "\n", "\r", "\x1b"), so that
// what a user typed never starts a row or a column of its own.
std::string field(const std::string& text);

// The message (a printf format, translated as a whole) in the system's language, valid for
// the program's life.
const char* text(const char* context, const char* message);

} // namespace qnplay
