// Points of a file from the command line.
#include "when.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qnplay {

std::optional<When> parseWhen(const char* text)
{
    int h = 0, m = 0, used = 0;
    double s = 0;
    // %n stores how many characters were read, so text[used] catches trailing text; 01:02:03.5
    // gives 3723.5.
    if (std::sscanf(text, "%d:%d:%lf%n", &h, &m, &s, &used) == 3 && !text[used] && h >= 0 && m >= 0 && m < 60 &&
        s >= 0 && s < 60)
        return When{true, h * 3600.0 + m * 60.0 + s};
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod also accepts inf and nan, which isfinite refuses.
    if (!end || end == text || !std::isfinite(v) || v < 0)
        return std::nullopt;
    if (!std::strcmp(end, "s"))
        return When{true, v};
    // Without the s, 1.5 is no fraction and is refused.
    if (!*end && v <= 1)
        return When{false, v};
    return std::nullopt;
}

} // namespace qnplay
