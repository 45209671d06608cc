/*
 * Formats sizes, file times, dates and attribute flags into the texts the lists show, and parses
 * those date texts back. `format_file_time` converts a file time to the local calendar and hands
 * it to `format_date_time`, caching the last result per thread. `parse_date_time` first tries an
 * exact character-by-character reading of the two list shapes and falls back to sscanf for
 * anything else.
 */
#include "core/format.h"

#include <cstdio>
#include <limits>

#include "core/text.h"

namespace kvl {

std::u16string format_size_kb(int64_t bytes) {
    // Any size from 1 to 1023 bytes shows as 1 KB, so that a small file never reads as empty.
    if (bytes < 1024) return bytes == 0 ? u"0 KB" : u"1 KB";
    std::u16string digits = decimal(bytes / 1024);
    const size_t length = digits.size();
    if (length < 4) return digits + u" KB";
    // Groups of three digits are split by spaces. For example, 1234567890 bytes is 1205632 KB,
    // which gives "1 205 632 KB"; numbers of up to three digits take no space.
    if (length > 6) digits.insert(length - 6, 1, u' ');
    digits.insert(digits.size() - 3, 1, u' ');
    return digits + u" KB";
}

namespace {

constexpr uint64_t ticks_per_second = 10'000'000;
constexpr int64_t seconds_1601_to_1970 = 11'644'473'600;

}  // namespace

std::u16string format_file_time(uint64_t file_time) {
    // File times beyond the signed range are refused, as the system's own conversion refuses them.
    if (file_time > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return refused_time_text;
    const int64_t seconds = static_cast<int64_t>(file_time / ticks_per_second) - seconds_1601_to_1970;
    const int millisecond = static_cast<int>((file_time % ticks_per_second) / 10'000);
    // The files of a folder are mostly made within the same second: the last text is kept. (The
    // milliseconds only decide whether a midnight shows its time.)
    thread_local int64_t last_seconds = INT64_MIN;
    thread_local bool last_fraction = false;
    thread_local std::u16string last_text;
    // A hit needs both the same second and the same zero or non-zero milliseconds, since that
    // alone decides whether an exact midnight shows its time.
    if (seconds == last_seconds && (millisecond != 0) == last_fraction) return last_text;
    platform::calendar_time local{};
    if (!platform::to_local_calendar(seconds, millisecond, local)) return refused_time_text;
    last_seconds = seconds;
    last_fraction = millisecond != 0;
    last_text = format_date_time(local);
    return last_text;
}

std::u16string format_date_time(const platform::calendar_time& t) {
    std::u16string text;
    text.reserve(19);
    append_padded(text, t.day, 2);
    text += u'.';
    append_padded(text, t.month, 2);
    text += u'.';
    // A width of 1 writes the year without padding.
    append_padded(text, t.year, 1);
    // Exactly midnight shows the date alone, which is also how a date with no time is written.
    if (t.hour != 0 || t.minute != 0 || t.second != 0 || t.millisecond != 0) {
        text += u' ';
        append_padded(text, t.hour, 2);
        text += u':';
        append_padded(text, t.minute, 2);
        text += u':';
        append_padded(text, t.second, 2);
    }
    return text;
}

namespace {

// The texts the lists write ("DD.MM.YYYY" and "DD.MM.YYYY HH:MM:SS") read directly: sorting a
// million rows by date parses forty million of them. Anything else goes the general way.
bool parse_list_date_time(std::u16string_view text, platform::calendar_time& t) {
    static constexpr std::u16string_view shape = u"00.00.0000 00:00:00";
    // Only the two list lengths qualify. A 10-character text is checked against the date part of
    // the shape.
    if (text.size() != 10 && text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= u'0' && text[i] <= u'9';
        if (shape[i] == u'0' ? !digit : text[i] != shape[i]) return false;
    }
    const auto number = [&](size_t at, size_t digits) {
        int value = 0;
        for (size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - u'0');
        return value;
    };
    t = {};
    t.day = number(0, 2);
    t.month = number(3, 2);
    t.year = number(6, 4);
    if (text.size() == shape.size()) {
        t.hour = number(11, 2);
        t.minute = number(14, 2);
        t.second = number(17, 2);
    }
    return true;
}

}  // namespace

bool parse_date_time(std::u16string_view text, platform::calendar_time& t) {
    // Days are checked against 1-31 only, not against the length of the month.
    if (parse_list_date_time(text, t)) return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31;
    const std::string narrow = utf16_to_utf8(text);
    t = {};
    int consumed = 0;
    // %n does not add to the field count, and `consumed` keeps the later position when the time is
    // read too. So 3 fields mean a date alone and 6 a full date and time, and `whole` rejects any
    // text left over.
    const int fields = std::sscanf(narrow.c_str(), "%2d.%2d.%d%n %2d:%2d:%2d%n", &t.day, &t.month, &t.year,
                                   &consumed, &t.hour, &t.minute, &t.second, &consumed);
    const bool whole = static_cast<size_t>(consumed) == narrow.size();
    if (fields == 3 && whole) {
        t.hour = t.minute = t.second = 0;
        return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31;
    }
    return fields == 6 && whole && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31;
}

std::u16string attribute_flags_text(uint32_t flags) {
    static constexpr struct {
        uint32_t mask;
        const char16_t* name;
    } names[] = {
        {0x1, u"ATTR_READONLY "},
        {0x2, u"ATTR_HIDDEN "},
        {0x4, u"ATTR_SYSTEM "},
        {0x10, u"ATTR_DIRECTORY "},
        {0x20, u"ATTR_ARCHIVE "},
        {0x40, u"ATTR_DEVICE "},
        {0x80, u"ATTR_NORMAL "},
        {0x100, u"ATTR_TEMPORARY "},
        {0x200, u"ATTR_SPARSE_FILE "},
        {0x400, u"ATTR_REPARSE_POINT "},
        {0x800, u"ATTR_COMPRESSED "},
        {0x1000, u"ATTR_OFFLINE "},
        {0x2000, u"ATTR_NOT_CONTENT_INDEXED "},
        {0x10000000, u"ATTR_I30_INDEX_PRESENT "},
    };
    std::u16string text;
    for (const auto& entry : names)
        if (flags & entry.mask) text += entry.name;
    return text;
}

}  // namespace kvl
