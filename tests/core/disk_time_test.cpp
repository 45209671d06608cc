/*
 * Checks how disk_time values built from Windows file times or DOS date and time words become ISO
 * 8601 text, Unix seconds and list text. File times count 100 ns ticks from 1601 and are read as
 * UTC; DOS times carry no zone and are read as local time, so the expectations assume Central
 * European Time. Empty or invalid times give empty text or a failed conversion.
 */
#include "core/disk_time.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

constexpr uint64_t epoch_1970 = 116444736000000000;  // 1970-01-01 as a Windows file time

// 14 November 2023 22:13:20 in DOS words, as the FAT fixtures hold it.
constexpr uint16_t dos_day = (43 << 9) | (11 << 5) | 14;
// The seconds are stored halved, so 20 s is kept as 10; the year 43 counts from 1980, giving 2023.
constexpr uint16_t dos_clock = (22 << 11) | (13 << 5) | (20 / 2);

TEST(DiskTime, Iso8601KeepsAllThePrecisionTheFileSystemKeeps) {
    const struct {
        disk_time time;
        const char* iso;
    } cases[] = {
        {disk_time::windows(134414565124994789), "2026-12-11T09:55:12.4994789Z"},
        {disk_time::windows(epoch_1970), "1970-01-01T00:00:00.0000000Z"},
        {disk_time::windows(0), "1601-01-01T00:00:00.0000000Z"},
        {disk_time::windows(UINT64_MAX), ""},  // beyond what a file time can be
        {disk_time::dos(dos_day, dos_clock), "2023-11-14T22:13:20"},
        {disk_time::dos(dos_day, dos_clock, 150), "2023-11-14T22:13:21.50"},  // the 10 ms count adds 1.5 s
        {disk_time::dos(dos_day, dos_clock, 100), "2023-11-14T22:13:21"},
        {disk_time::dos_date(dos_day), "2023-11-14"},
        {disk_time::dos((43 << 9) | (13 << 5) | 1, 0), ""},  // month 13
        {disk_time::dos((45 << 9) | (2 << 5) | 29, 0), ""},  // 29 February 2025
        {disk_time{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(iso_8601(c.time), c.iso) << c.iso;
}

TEST(DiskTime, UnixTimeOfAFileTimeIsExactAndOfADosTimeIsLocal) {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
    // 12,345,678,901 ticks of 100 ns past 1970 are 1234.5678901 s, which splits into 1234 whole
    // seconds and 567,890,100 ns.
    ASSERT_TRUE(unix_time(disk_time::windows(epoch_1970 + 12'345'678'901), seconds, nanoseconds));
    EXPECT_EQ(seconds, 1234);
    EXPECT_EQ(nanoseconds, 567'890'100);
    // The tests run in Central European Time: 22:13:20 there in November is 21:13:20 UTC.
    ASSERT_TRUE(unix_time(disk_time::dos(dos_day, dos_clock, 150), seconds, nanoseconds));
    // 1,700,000,000 is 22:13:20 UTC that day, so subtracting one hour gives the local reading in
    // UTC, and the 150 adds one whole second.
    EXPECT_EQ(seconds, 1'700'000'000 - 3600 + 1);
    EXPECT_EQ(nanoseconds, 500'000'000);
    ASSERT_TRUE(unix_time(disk_time::dos_date(dos_day), seconds, nanoseconds));
    // A date alone counts from local midnight, which is 80,000 s before 22:13:20.
    EXPECT_EQ(seconds, 1'700'000'000 - 3600 - (22 * 3600 + 13 * 60 + 20));
    EXPECT_FALSE(unix_time(disk_time{}, seconds, nanoseconds));
    EXPECT_FALSE(unix_time(disk_time::dos(0, 0), seconds, nanoseconds));
}

TEST(DiskTime, ListTextsShowFileTimesInLocalTimeAndDosTimesAsTheyAre) {
    EXPECT_EQ(disk_time_text(disk_time::windows(epoch_1970 + 1'700'000'000ull * 10'000'000)),
              u"14.11.2023 23:13:20");
    // The list text drops the 10 ms count, so it shows 22:13:20, not 22:13:21.
    EXPECT_EQ(disk_time_text(disk_time::dos(dos_day, dos_clock, 150)), u"14.11.2023 22:13:20");
    EXPECT_EQ(disk_time_text(disk_time::dos_date(dos_day)), u"14.11.2023");
    EXPECT_EQ(disk_time_text(disk_time{}), u"");
}

}  // namespace
}  // namespace kvl
