// Zones through ICU's calendar, which carries the IANA rules, including those of the past.
#include "catalogue/Zone.h"

#include <unicode/ucal.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace orvane::catalogue {
namespace {

struct CalendarCloser {
    void operator()(UCalendar* c) const { ucal_close(c); }
};

std::vector<UChar> utf16(const std::string& text)
{
    std::vector<UChar> out(text.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.c_str(), -1, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// ICU gives a calendar for any name, falling back to "Etc/Unknown" (GMT): only a name it
// maps back to itself is a zone.
std::unique_ptr<UCalendar, CalendarCloser> calendarOf(const std::string& zone)
{
    const std::vector<UChar> id = utf16(zone);
    if (id.empty())
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UChar canonical[128];
    UBool system = false;
    ucal_getCanonicalTimeZoneID(id.data(), static_cast<int32_t>(id.size()), canonical, 128, &system, &status);
    if (U_FAILURE(status) || !system)
        return nullptr;
    std::unique_ptr<UCalendar, CalendarCloser> calendar(
        ucal_open(id.data(), static_cast<int32_t>(id.size()), "en_US", UCAL_GREGORIAN, &status));
    return U_FAILURE(status) ? nullptr : std::move(calendar);
}

} // namespace

std::string machineZone()
{
    UChar id[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucal_getDefaultTimeZone(id, 128, &status);
    char text[256];
    int32_t size = 0;
    if (U_SUCCESS(status))
        u_strToUTF8(text, sizeof text, &size, id, length, &status);
    return U_SUCCESS(status) && size > 0 ? std::string(text, static_cast<std::size_t>(size)) : "Etc/UTC";
}

bool knownZone(const std::string& zone) { return calendarOf(zone) != nullptr; }

std::optional<std::int64_t> utcOf(const std::string& zone, std::int64_t localMs)
{
    const auto calendar = calendarOf(zone);
    if (!calendar)
        return std::nullopt;
    // The zone's offset near the moment, then again at the moment it gives.
    UErrorCode status = U_ZERO_ERROR;
    auto offsetAt = [&](std::int64_t utc) {
        ucal_setMillis(calendar.get(), static_cast<UDate>(utc), &status);
        return static_cast<std::int64_t>(ucal_get(calendar.get(), UCAL_ZONE_OFFSET, &status)) +
               ucal_get(calendar.get(), UCAL_DST_OFFSET, &status);
    };
    const std::int64_t first = offsetAt(localMs);
    std::int64_t utc = localMs - first;
    const std::int64_t second = offsetAt(utc);
    if (second != first)
        utc = localMs - std::max(first, second);
    return U_SUCCESS(status) ? std::optional(utc) : std::nullopt;
}

} // namespace orvane::catalogue
