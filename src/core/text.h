#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unicode.h"

// All user-visible text is UTF-16; these helpers convert at the edges and build texts from numbers.
namespace kvl {

// Widens 8-bit text character by character (report origins, ASCII literals).
std::u16string widen(std::string_view text);

std::u16string decimal(int64_t value);

// Appends a number in decimal, zero-padded to at least `width` digits (the lists format dates by the
// hundred thousand, so without printf).
template <typename Char>
void append_padded(std::basic_string<Char>& out, int64_t value, int width) {
    if (width == 2 && value >= 0 && value < 100) {  // the days, months, hours, minutes and seconds
        const Char pair[2] = {static_cast<Char>('0' + value / 10), static_cast<Char>('0' + value % 10)};
        out.append(pair, 2);
        return;
    }
    Char digits[48];
    int first = 48;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[--first] = static_cast<Char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (48 - first < width && first > 1) digits[--first] = static_cast<Char>('0');
    if (value < 0) digits[--first] = static_cast<Char>('-');
    out.append(digits + first, static_cast<size_t>(48 - first));
}

// White space as the C locale's space class knows it: blank, tab, LF, VT, FF, CR.
bool is_white(char16_t c);
std::u16string trim_white(std::u16string_view text);
// Removes the characters of code 32 and below from both ends.
std::u16string trim_control(std::u16string_view text);

}  // namespace kvl
