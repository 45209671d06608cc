#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Conversions between the program's UTF-16 text and the UTF-8 of the system's paths and terminals.
namespace kvl {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
// Appends the UTF-8 of text to out.
void append_utf8(std::u16string_view text, std::string& out);

// UTF-16LE bytes to text and back; a trailing odd byte is ignored.
std::u16string utf16le_decode(std::span<const uint8_t> bytes);
void utf16le_append(std::u16string_view text, std::string& out);

}  // namespace kvl
