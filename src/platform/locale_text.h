#pragma once

#include <cstdint>
#include <span>
#include <string>

// Bytes of text in the character set of the user's locale (LC_CTYPE), as UTF-16.
namespace kvl::platform {

// Bytes that do not form a character of that set read as U+FFFD, one per byte, and the text goes on
// after them.
std::u16string locale_text_to_utf16(std::span<const uint8_t> bytes);

}  // namespace kvl::platform
