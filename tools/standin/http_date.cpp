/*
 * Converts between time values and the date texts of HTTP headers, with all times in UTC.
 */
#include "tools/standin/http_date.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace standin {

namespace {

// Indexed by tm_wday, where 0 is Sunday, and the months by tm_mon, where 0 is January, so the
// order must stay.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string FormatHttpDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[40];
    std::snprintf(out, sizeof(out), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return out;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    const std::string s(text);
    static const char* const kForms[] = {
        "%a, %d %b %Y %H:%M:%S GMT",  // IMF-fixdate
        "%A, %d-%b-%y %H:%M:%S GMT",  // RFC 850
        "%a %b %e %H:%M:%S %Y",       // asctime
    };
    for (const char* form : kForms) {
        std::tm tm{};
        const char* end = strptime(s.c_str(), form, &tm);
        // The whole text must match: anything after the date rejects the form. timegm reads the
        // fields as UTC, where mktime would apply the local time zone.
        if (end && *end == '\0') return timegm(&tm);
    }
    return std::nullopt;
}

}  // namespace standin
