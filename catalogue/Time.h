// The catalogue's times as text: milliseconds since 1970 on the recorder's clock (as if UTC).
#pragma once

#include <cstdint>
#include <string>

namespace orvane::catalogue {

// "YYYY-MM-DD HH:MM:SS.mmm".
std::string formatTime(std::int64_t ms);
// "YYYY-MM-DD HH:MM:SS[.mmm]"; false when it is not that.
bool parseTime(const std::string& text, std::int64_t& ms);

} // namespace orvane::catalogue
