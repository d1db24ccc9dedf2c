// The catalogue's times as text.
#include "catalogue/Time.h"

#include <chrono>
#include <cstdio>

namespace orvane::catalogue {

std::string formatTime(std::int64_t ms)
{
    using namespace std::chrono;
    const sys_time<milliseconds> t{milliseconds{ms}};
    // Rounds towards the past, not towards zero, so the time of day is not negative before 1970:
    // -1 ms gives 1969-12-31 and 23:59:59.999.
    const sys_days day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{t - day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld.%03lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()), static_cast<long long>(time.subseconds().count()));
    return text;
}

bool parseTime(const std::string& text, std::int64_t& ms)
{
    using namespace std::chrono;
    int y, mo, d, h, mi, s, used = 0;
    // %n stores how many characters were read and does not count among the six fields; the
    // fraction is looked for from there. The widths are upper limits, so "2024-1-5 7:03:09" passes
    // too.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 || used == 0)
        return false;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    std::int64_t fraction = 0;
    std::size_t at = static_cast<std::size_t>(used);
    if (at < text.size() && text[at] == '.') {
        int digits = 0;
        // Takes at most three digits, and the loop below scales fewer up to milliseconds: ".5"
        // becomes 500. A fourth digit is left over and fails the test for the end of the text.
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3; ++at, ++digits)
            fraction = fraction * 10 + (text[at] - '0');
        if (digits == 0)
            return false;
        for (; digits < 3; ++digits)
            fraction *= 10;
    }
    if (at != text.size())
        return false;
    // `ms` is written only here, so a failed parse leaves the caller's value alone.
    ms = duration_cast<milliseconds>(sys_days{date}.time_since_epoch() + hours{h} + minutes{mi} + seconds{s}).count() +
         fraction;
    return true;
}

} // namespace orvane::catalogue
