/*
 * Converts between seconds since 1970 and local calendar fields through localtime_r and mktime.
 * The tm fields count years from 1900 and months from zero, so each direction shifts them to and
 * from plain numbers.
 */
#include "platform/local_time.h"

#include <time.h>

#include <limits>

namespace kvl::platform {

bool to_local_calendar(int64_t unix_seconds, int millisecond, calendar_time& out) {
    // time_t may be narrower than int64_t, so a value it cannot hold is refused rather than
    // truncated.
    if (unix_seconds < std::numeric_limits<time_t>::min() ||
        unix_seconds > std::numeric_limits<time_t>::max())
        return false;
    const time_t t = static_cast<time_t>(unix_seconds);
    tm fields{};
    if (!localtime_r(&t, &fields)) return false;
    out = {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
           fields.tm_min,         fields.tm_sec,     millisecond};
    return true;
}

bool from_local_calendar(const calendar_time& time, int64_t& unix_seconds) {
    tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    // -1 leaves it to mktime to decide whether summer time is in force at that moment.
    fields.tm_isdst = -1;
    const time_t seconds = mktime(&fields);
    if (seconds == static_cast<time_t>(-1)) return false;
    unix_seconds = static_cast<int64_t>(seconds);
    return true;
}

}  // namespace kvl::platform
