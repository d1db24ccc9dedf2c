// Calendar arithmetic through <chrono>'s civil dates.
#include "media/wallclock.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace qn::wallclock {

using namespace std::chrono;

// Converts between UTC calendar text and milliseconds since 1970. parse reads the fields and
// leaves the range checks to fromCivil, which writes ms only for a real date and time; format goes
// the other way. Second 60 is accepted and runs into the next minute.
bool fromCivil(int year, int month, int day, int hour, int minute, int second, std::int64_t& ms)
{
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return false;
    ms = duration_cast<milliseconds>(sys_days{date}.time_since_epoch() + hours{hour} + minutes{minute} +
                                     seconds{second}).count();
    return true;
}

bool parse(const char* text, std::int64_t& ms)
{
    int y, mo, d, h, mi, s, used = 0;
    if (!text || std::sscanf(text, "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 ||
        used == 0 || !fromCivil(y, mo, d, h, mi, s, ms))
        return false;
    // What follows the seconds is optional, and text after the fraction, such as a Z, is ignored.
    const char* rest = text + used;
    if (*rest == '.') {
        int scale = 100;
        // The scale goes 100, 10, 1, 0, so .25 adds 250 ms and digits after the third add nothing.
        for (++rest; *rest >= '0' && *rest <= '9'; ++rest, scale /= 10)
            ms += (*rest - '0') * scale;
    }
    return true;
}

std::string format(std::int64_t ms)
{
    const sys_time<milliseconds> t{milliseconds{ms}};
    // floor, not truncation, keeps the time of day positive before 1970: -1 ms gives 23:59:59.999
    // on 1969-12-31.
    const sys_days day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{t - day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lld000Z", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()), static_cast<long long>(time.subseconds().count()));
    return text;
}

} // namespace qn::wallclock
