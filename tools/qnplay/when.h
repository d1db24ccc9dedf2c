// A point of a file as the commands take it: a fraction of it (a bare number, 0..1), or
// media seconds written HH:MM:SS[.mmm] or with an s (12.5s).
#pragma once

#include <optional>

namespace qnplay {

struct When {
    bool seconds = false;
    double value = 0;
};

std::optional<When> parseWhen(const char* text);

} // namespace qnplay
