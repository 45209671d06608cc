/*
 * Turns a raw disk_time into list text, ISO 8601 text or Unix seconds. A file time is counted in
 * 100 ns ticks from 1601 in UTC. A DOS date and time is unpacked and checked by `dos_fields` and
 * read as local. ISO text uses the calendar arithmetic here without any zone, while list text and
 * Unix seconds go through the platform's local-time conversion. `exfat` turns a stamp that carries
 * a UTC offset into an exact file time.
 */
#include "core/disk_time.h"

#include <limits>

#include "core/format.h"
#include "core/text.h"

namespace kvl {

namespace {

constexpr uint64_t ticks_per_second = 10'000'000;
constexpr int64_t seconds_1601_to_1970 = 11'644'473'600;

// The calendar fields of a DOS date and time; false for a date or time that cannot be.
bool dos_fields(uint16_t date, uint16_t time, platform::calendar_time& t) {
    // Date bits 15-9 count years from 1980, bits 8-5 the month and bits 4-0 the day. Time bits
    // 15-11 hold the hour, bits 10-5 the minute and bits 4-0 two-second steps. For example, date
    // (44<<9)|(5<<5)|1 is 2024-05-01, and a seconds field of 31 gives 62, which the range check
    // rejects.
    t = {1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2, 0};
    // February is allowed 29 days here; the leap test below then rejects the 29th in a common
    // year, such as 2100, which is divisible by 100 but not by 400.
    static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days[t.month - 1] || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return false;
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return !(t.month == 2 && t.day == 29 && !leap);
}

// The proleptic Gregorian date of a count of days since 1970-01-01.
void civil_from_days(int64_t days, int64_t& year, int& month, int& day) {
    // Moves the epoch to 0000-03-01, so that a leap day falls at the end of a shifted year. An era
    // is 400 years of 146097 days, and the subtraction on the next line floors the division for
    // negative days.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t mp = (5 * day_of_year + 2) / 153;
    // Months are counted from March as 0. For example, day 0 gives era 4, day of era 135080, year
    // of era 369, day of year 306 and mp 10, which is day 1 of month 1 of 1970.
    day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the civil year after the shifted one.
    year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

// The count of days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t year, int month, int day) {
    // January and February are counted in the previous year, which makes this the inverse of
    // civil_from_days.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// "yyyy-mm-dd", then "Thh:mm:ss" when the time is wanted.
std::string iso_text(int64_t year, int month, int day, const int* time) {
    std::string text;
    text.reserve(32);
    append_padded(text, year, 4);
    text += '-';
    append_padded(text, month, 2);
    text += '-';
    append_padded(text, day, 2);
    if (!time) return text;
    text += 'T';
    append_padded(text, time[0], 2);
    text += ':';
    append_padded(text, time[1], 2);
    text += ':';
    append_padded(text, time[2], 2);
    return text;
}

std::string windows_iso(uint64_t file_time) {
    const int64_t seconds = static_cast<int64_t>(file_time / ticks_per_second) - seconds_1601_to_1970;
    // Many files share their second: its text is kept, only the fraction is written anew.
    thread_local int64_t last_seconds = INT64_MIN;
    thread_local std::string last_text;
    if (seconds == last_seconds) {
        std::string text = last_text;
        append_padded(text, static_cast<int64_t>(file_time % ticks_per_second), 7);
        return text + 'Z';
    }
    // Floor division keeps times before 1970 on the right day. For example, seconds -1 gives days
    // -1 and in_day 86399, which is 23:59:59 on 1969-12-31.
    const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t in_day = seconds - days * 86400;
    int64_t year = 0;
    int month = 0, day = 0;
    civil_from_days(days, year, month, day);
    const int time[] = {static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                        static_cast<int>(in_day % 60)};
    std::string text = iso_text(year, month, day, time) + '.';
    last_seconds = seconds;
    last_text = text;
    append_padded(text, static_cast<int64_t>(file_time % ticks_per_second), 7);
    return text + 'Z';
}

std::string dos_iso(const disk_time& time) {
    platform::calendar_time t{};
    const bool date_only = time.kind == disk_time::form::dos_date;
    // A date alone is checked with time 0, so the unused low half is ignored.
    if (!dos_fields(time.date(), date_only ? 0 : time.time(), t)) return {};
    if (date_only) return iso_text(t.year, t.month, t.day, nullptr);
    // The 10 ms count runs to 199: it can add a second to the 2-second step.
    const int centiseconds = time.centiseconds() % 200;
    // Stored seconds are even and at most 58, so adding the one carried second stays within 59.
    // For example, a count of 135 gives one more second and ".35".
    const int clock[] = {t.hour, t.minute, t.second + centiseconds / 100};
    std::string text = iso_text(t.year, t.month, t.day, clock);
    if (centiseconds % 100 != 0) {
        text += '.';
        append_padded(text, centiseconds % 100, 2);
    }
    return text;
}

}  // namespace

disk_time disk_time::exfat(uint32_t stamp, uint8_t centiseconds, uint8_t utc_offset) {
    const auto date = static_cast<uint16_t>(stamp >> 16);
    const auto time = static_cast<uint16_t>(stamp);
    platform::calendar_time t{};
    // Without bit 7 the stamp is a local time, kept as FAT keeps one. An impossible date is also
    // kept raw rather than converted.
    if ((utc_offset & 0x80) == 0 || !dos_fields(date, time, t)) return dos(date, time, centiseconds);
    // Seven bits, signed: quarters of an hour east of UTC.
    const int quarters = (utc_offset & 0x40) ? (utc_offset & 0x7F) - 128 : utc_offset & 0x7F;
    const int64_t local =
        days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    // Subtracting the offset gives UTC. For example, -4 quarters at 10:00 local is 11:00 UTC. The
    // 1601 offset then makes the count start where file times start.
    const int64_t seconds = local - int64_t{quarters} * 900 + seconds_1601_to_1970;
    // Each 10 ms step is 100,000 ticks of 100 ns. The seconds cannot be negative here, because the
    // year is at least 1980.
    return windows(static_cast<uint64_t>(seconds) * ticks_per_second +
                   uint64_t{centiseconds % 200u} * 100'000);
}

std::u16string dos_date_time_text(uint16_t date, uint16_t time) {
    platform::calendar_time t{};
    return dos_fields(date, time, t) ? format_date_time(t) : std::u16string();
}

std::u16string disk_time_text(const disk_time& time) {
    switch (time.kind) {
        case disk_time::form::windows:
            return format_file_time(time.value);
        case disk_time::form::dos_date_time:
            return dos_date_time_text(time.date(), time.time());
        case disk_time::form::dos_date:
            // Time 0 is midnight, which format_date_time shows as the date alone.
            return dos_date_time_text(time.date(), 0);
        default:
            return {};
    }
}

std::string iso_8601(const disk_time& time) {
    switch (time.kind) {
        case disk_time::form::windows:
            // Values above the signed range would turn negative when cast, so they read as no
            // time.
            return time.value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       ? std::string()
                       : windows_iso(time.value);
        case disk_time::form::dos_date_time:
        case disk_time::form::dos_date:
            return dos_iso(time);
        default:
            return {};
    }
}

bool unix_time(const disk_time& time, int64_t& seconds, int32_t& nanoseconds) {
    if (time.kind == disk_time::form::windows) {
        if (time.value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        seconds = static_cast<int64_t>(time.value / ticks_per_second) - seconds_1601_to_1970;
        // The remainder is in 100 ns ticks, and multiplying by 100 gives nanoseconds.
        nanoseconds = static_cast<int32_t>(time.value % ticks_per_second * 100);
        return true;
    }
    if (time.kind != disk_time::form::dos_date_time && time.kind != disk_time::form::dos_date) return false;
    platform::calendar_time t{};
    const bool date_only = time.kind == disk_time::form::dos_date;
    // The DOS fields are taken as local time. When the platform cannot place that local time,
    // there is no answer.
    if (!dos_fields(time.date(), date_only ? 0 : time.time(), t) ||
        !platform::from_local_calendar(t, seconds))
        return false;
    const int centiseconds = date_only ? 0 : time.centiseconds() % 200;
    // For example, a count of 135 adds 1 second and 350,000,000 ns.
    seconds += centiseconds / 100;
    nanoseconds = centiseconds % 100 * 10'000'000;
    return true;
}

}  // namespace kvl
