#pragma once

#include <cstdint>
#include <string>

#include "platform/local_time.h"

namespace kvl {

// A time as a file system keeps it. NTFS keeps 100 ns units since 1601-01-01 in UTC; FAT keeps a
// local date and time without a zone, in 2-second steps (a creation time also in 10 ms steps), and
// of the last access only the date. Kept raw so that nothing is lost before it is shown or set.
struct disk_time {
    enum class form : uint8_t { none, windows, dos_date_time, dos_date };

    static disk_time windows(uint64_t file_time) { return {form::windows, file_time}; }
    // centiseconds: the 10 ms count FAT keeps beside a creation time (0-199), 0 elsewhere.
    static disk_time dos(uint16_t date, uint16_t time, uint8_t centiseconds = 0) {
        return {form::dos_date_time, uint64_t{centiseconds} << 32 | uint64_t{date} << 16 | time};
    }
    static disk_time dos_date(uint16_t date) { return {form::dos_date, uint64_t{date} << 16}; }
    // An exFAT time: a DOS date and time (date in the high half), its 10 ms count (0-199) and its
    // offset from UTC in 15-minute steps (bit 7 set when it is given). With the offset, the moment
    // is exact and kept as a file time; without, it is a local time as FAT's are.
    static disk_time exfat(uint32_t stamp, uint8_t centiseconds, uint8_t utc_offset);

    uint16_t date() const { return static_cast<uint16_t>(value >> 16); }
    uint16_t time() const { return static_cast<uint16_t>(value); }
    uint8_t centiseconds() const { return static_cast<uint8_t>(value >> 32); }
    bool operator==(const disk_time&) const = default;

    form kind = form::none;
    uint64_t value = 0;
};

// "dd.mm.yyyy hh:mm:ss" of a DOS date and time, taken as they are (no time-zone shift); "" for a
// date the calendar has not.
std::u16string dos_date_time_text(uint16_t date, uint16_t time);

// The date text the lists show: a file time in local time, a DOS time as it is; "" for none.
std::u16string disk_time_text(const disk_time& time);

// ISO 8601 with all the precision the file system keeps: "2024-05-01T10:20:30.1234567Z" for a
// file time (UTC), "2023-11-14T22:13:20.35" for a DOS time (local, so without a zone),
// "2023-11-14" for a DOS date; "" for none or a date the calendar has not.
std::string iso_8601(const disk_time& time);

// The moment as seconds and nanoseconds since 1970-01-01 UTC (a DOS time read as local time, a DOS
// date as its midnight); false for none or a moment that cannot be told.
bool unix_time(const disk_time& time, int64_t& seconds, int32_t& nanoseconds);

}  // namespace kvl
