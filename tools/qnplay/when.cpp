// Points of a file from the command line.
#include "when.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "number.h"

namespace qnplay {

std::optional<When> parseWhen(const char* text)
{
    const std::string word(text);
    // HH:MM:SS[.mmm], the hours as many as it takes.
    const std::size_t first = word.find(':'), second = word.find(':', first + 1);
    if (first != std::string::npos && second != std::string::npos) {
        int h = 0, m = 0;
        double s = 0;
        if (!readNumber(word.substr(0, first), 0, 1 << 24, h) || !readNumber(word.substr(first + 1, second - first - 1), 0, 59, m) ||
            !readNumber(word.substr(second + 1), 0.0, std::nextafter(60.0, 0.0), s))
            return std::nullopt;
        return When{true, h * 3600.0 + m * 60.0 + s};
    }
    // 12.5s, or a bare fraction of the file.
    const bool seconds = word.size() > 1 && word.back() == 's';
    double v = 0;
    if (!readNumber(seconds ? word.substr(0, word.size() - 1) : word, 0.0, seconds ? DBL_MAX : 1.0, v))
        return std::nullopt;
    return When{seconds, v};
}

} // namespace qnplay
