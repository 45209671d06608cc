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

// White space as the C locale's space class knows it: blank, tab, LF, VT, FF, CR.
bool is_white(char16_t c);
std::u16string trim_white(std::u16string_view text);
// Removes the characters of code 32 and below from both ends.
std::u16string trim_control(std::u16string_view text);

}  // namespace kvl
