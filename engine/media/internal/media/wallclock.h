// The recorder's wall clock as milliseconds since 1970-01-01 00:00:00 of that clock. Recorders
// keep local time without a zone, so nothing here converts between zones: a time is read and
// written as it stands.
#pragma once

#include <cstdint>
#include <string>

namespace qn::wallclock {

// False when a field is out of its range.
bool fromCivil(int year, int month, int day, int hour, int minute, int second, std::int64_t& ms);

// "YYYY-MM-DD[T ]HH:MM:SS[.fff...][Z]", as containers store a creation time.
bool parse(const char* text, std::int64_t& ms);

// "YYYY-MM-DDTHH:MM:SS.ffffffZ", the form FFmpeg's muxers take as a creation time.
std::string format(std::int64_t ms);

} // namespace qn::wallclock
