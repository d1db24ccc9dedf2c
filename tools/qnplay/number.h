// The one rule by which qnplay reads a number from its command line.
#pragma once

#include <charconv>
#include <string>
#include <system_error>

namespace qnplay {

// The whole text as a decimal number within [low, high]; false, with `out` unchanged, for
// anything else (a sign of +, spaces, another base, a part that is not the number).
template <typename T>
bool readNumber(const std::string& text, T low, T high, T& out)
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !(value >= low && value <= high))
        return false;
    out = value;
    return true;
}

} // namespace qnplay
