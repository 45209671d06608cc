/*
 * Checks the helpers that turn byte counts, 100 ns tick times, attribute bits and millisecond
 * durations into display text, and checks that parse_date_time reads dates back. The text from
 * format_file_time is fed to parse_date_time and then to format_date_time, so both directions are
 * tested together. The time cases depend on the process running in Central European time.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <tuple>

#include "core/progressbar.h"

namespace kvl {
namespace {

// Sizes are whole kilobytes rounded down, but a nonzero count never shows less than 1, negatives
// included: 1023 and -5 both give 1 KB. Only two blanks are ever put in, so 10^13 bytes, which is
// 9765625000 KB, shows as 9765 625 000 KB.
TEST(FormatSizeKb, WholeKilobytesWithBlanksBeforeTheLastThreeAndSixDigits) {
    const struct {
        int64_t bytes;
        const char16_t* text;
    } cases[] = {
        {0, u"0 KB"},
        {1, u"1 KB"},
        {1023, u"1 KB"},
        {-5, u"1 KB"},
        {1024, u"1 KB"},
        {2047, u"1 KB"},
        {999 * 1024, u"999 KB"},
        {1000 * 1024, u"1 000 KB"},
        {1048576, u"1 024 KB"},
        {999999 * int64_t{1024}, u"999 999 KB"},
        {1000000 * int64_t{1024}, u"1 000 000 KB"},
        {1'000'000'000'000, u"976 562 500 KB"},
        {10'000'000'000'000, u"9765 625 000 KB"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_size_kb(c.bytes), c.text) << c.bytes;
}

// 100 ns ticks since 1601 for a UTC moment.
uint64_t file_time(int64_t unix_seconds, int64_t extra_ticks = 0) {
    // The constant is the number of seconds from 1601 to 1970. Multiplying by 10'000'000 turns
    // seconds into 100 ns ticks, so an extra_ticks of 10'000 adds 1 ms.
    return static_cast<uint64_t>((unix_seconds + 11'644'473'600) * 10'000'000 + extra_ticks);
}

// The tests run with TZ set to Central European time.
TEST(FormatFileTime, ConvertsToLocalTimeWithTheDaylightRule) {
    // Summer is UTC+2 and winter UTC+1, hence 14 and 13 from the same UTC clock time.
    EXPECT_EQ(format_file_time(file_time(1719837296)), u"01.07.2024 14:34:56");  // 12:34:56 UTC, summer
    EXPECT_EQ(format_file_time(file_time(1704112496)), u"01.01.2024 13:34:56");  // 12:34:56 UTC, winter
}

// Midnight means local midnight: 1704063600 is 23:00 UTC on 31 December, which is 00:00 at UTC+1.
// Any tick past it brings the time back into the text.
TEST(FormatFileTime, LeavesTheTimeOutOnlyAtExactMidnight) {
    EXPECT_EQ(format_file_time(file_time(1704063600)), u"01.01.2024");                   // 00:00:00 local
    EXPECT_EQ(format_file_time(file_time(1704063600, 10'000)), u"01.01.2024 00:00:00");  // one ms later
}

TEST(FormatFileTime, RefusesTimesTheSystemCannotConvert) {
    // Both values have the top bit set, so they do not fit a signed 64-bit tick count. The result
    // is a fixed placeholder, which parse_date_time refuses further down.
    EXPECT_EQ(format_file_time(0x8000000000000000ull), u"00.00.000?");
    EXPECT_EQ(format_file_time(~0ull), u"00.00.000?");
}

TEST(FormatDateTime, ParsesBackWhatItWrites) {
    // The three moments are a time with seconds, an exact local midnight that prints as a date
    // alone, and the 1970 epoch, which is 01:00 at UTC+1 and so keeps its time.
    for (const uint64_t t : {file_time(1719837296), file_time(1704063600), file_time(0)}) {
        const std::u16string text = format_file_time(t);
        platform::calendar_time parsed{};
        ASSERT_TRUE(parse_date_time(text, parsed)) << std::string(text.begin(), text.end());
        EXPECT_EQ(format_date_time(parsed), text);
    }
    platform::calendar_time ignored{};
    EXPECT_FALSE(parse_date_time(u"00.00.000?", ignored));
    EXPECT_FALSE(parse_date_time(u"", ignored));
    EXPECT_FALSE(parse_date_time(u"01.13.2024", ignored));
    EXPECT_FALSE(parse_date_time(u"01.01.2024 10:00:00 junk", ignored));
}

// The list's own shapes and the looser texts a date was always read from give the same fields.
TEST(FormatDateTime, ReadsTheListShapesAndLooserTextsAlike) {
    // Two-digit years stay as written (24, not 2024) and single-digit fields are accepted. A time
    // needs all three parts, so 09:05 alone is refused, and a day or month of 0 is refused too.
    const struct {
        const char16_t* text;
        bool valid;
        int day, month, year, hour, minute, second;
    } cases[] = {
        {u"07.03.2024 09:05:01", true, 7, 3, 2024, 9, 5, 1}, {u"31.12.1999", true, 31, 12, 1999, 0, 0, 0},
        {u"7.3.2024 9:5:1", true, 7, 3, 2024, 9, 5, 1},      {u"07.03.24", true, 7, 3, 24, 0, 0, 0},
        {u"00.03.2024 09:05:01", false, 0, 0, 0, 0, 0, 0},   {u"07.00.2024", false, 0, 0, 0, 0, 0, 0},
        {u"07.03.2024 09:05", false, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        platform::calendar_time t{};
        const std::u16string text = c.text;
        ASSERT_EQ(parse_date_time(text, t), c.valid) << std::string(text.begin(), text.end());
        if (!c.valid) continue;
        EXPECT_EQ(std::tie(t.day, t.month, t.year, t.hour, t.minute, t.second),
                  std::tie(c.day, c.month, c.year, c.hour, c.minute, c.second))
            << std::string(text.begin(), text.end());
    }
}

TEST(AttributeFlagsText, NamesTheSetBitsInTableOrder) {
    // 0x21 sets bits 0x01 and 0x20, which are named in that order. Each name is followed by a
    // blank.
    EXPECT_EQ(attribute_flags_text(0x21), u"ATTR_READONLY ATTR_ARCHIVE ");
    EXPECT_EQ(attribute_flags_text(0x8), u"");
    EXPECT_EQ(attribute_flags_text(0xEFFFC008), u"");  // only unnamed bits
    EXPECT_EQ(attribute_flags_text(0x10000800), u"ATTR_COMPRESSED ATTR_I30_INDEX_PRESENT ");
    EXPECT_EQ(attribute_flags_text(0xFFFFFFFF),
              u"ATTR_READONLY ATTR_HIDDEN ATTR_SYSTEM ATTR_DIRECTORY ATTR_ARCHIVE ATTR_DEVICE ATTR_NORMAL "
              u"ATTR_TEMPORARY ATTR_SPARSE_FILE ATTR_REPARSE_POINT ATTR_COMPRESSED ATTR_OFFLINE "
              u"ATTR_NOT_CONTENT_INDEXED ATTR_I30_INDEX_PRESENT ");
}

// The argument is in milliseconds and seconds are dropped. 3'725'000 ms is 1 h 2 m 5 s, which
// gives "1 h 2 m ". 3'630'000 ms has no whole minutes, so the minute part is left out. Anything
// under a minute gives empty text.
TEST(FormatDuration, HoursAndMinutesOnly) {
    EXPECT_EQ(format_duration(3'725'000), u"1 h 2 m ");
    EXPECT_EQ(format_duration(125'000), u"2 m ");
    EXPECT_EQ(format_duration(59'000), u"");
    EXPECT_EQ(format_duration(3'630'000), u"1 h ");
    EXPECT_EQ(format_duration(0), u"");
}

}  // namespace
}  // namespace kvl
