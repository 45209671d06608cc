/*
 * Turns the first bytes of a file into text for the catch-all previewer. decoded looks for a UTF-8
 * or UTF-16 byte-order mark and falls back to the locale's character set. preview_text_of then
 * replaces U+0000, and preview_text::show feeds it at most 1000 bytes. show always takes the file.
 */
#include "items/preview_text.h"

#include <algorithm>

#include "platform/locale_text.h"
#include "platform/unicode.h"

namespace kvl {

namespace {

std::u16string utf16_of(std::span<const uint8_t> bytes, bool big_endian) {
    std::u16string text;
    // Each pair of bytes makes one unit. For example, the little-endian bytes 41 00 and the
    // big-endian bytes 00 41 both give U+0041.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(
            static_cast<char16_t>(big_endian ? bytes[i] << 8 | bytes[i + 1] : bytes[i + 1] << 8 | bytes[i]));
    // With an odd count, the last byte is dropped and U+FFFD stands in its place.
    if (bytes.size() % 2) text.push_back(u'\uFFFD');  // half a unit: the preview's cut
    return text;
}

std::u16string decoded(std::span<const uint8_t> bytes) {
    const auto starts = [&](std::initializer_list<uint8_t> mark) {
        return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
    };
    // The three mark bytes are skipped before conversion.
    if (starts({0xEF, 0xBB, 0xBF}))
        return utf8_to_utf16({reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3});
    // The mark FF FE means little-endian and FE FF means big-endian. Both two-byte marks are
    // dropped.
    if (starts({0xFF, 0xFE})) return utf16_of(bytes.subspan(2), false);
    if (starts({0xFE, 0xFF})) return utf16_of(bytes.subspan(2), true);
    return platform::locale_text_to_utf16(bytes);
}

}  // namespace

std::u16string preview_text_of(std::span<const uint8_t> bytes) {
    std::u16string text = decoded(bytes);
    std::replace(text.begin(), text.end(), u'\0', u'\uFFFD');
    return text;
}

bool preview_text::show(const std::u16string&, memory_stream& data) {
    status_text.clear();
    const std::span<const uint8_t> bytes = data.bytes();
    // With no target the file is still taken, so the caption shows the message.
    if (!target) {
        status_text = u"Cannot load text";
        return true;
    }
    // The cut comes before decoding. For example, 1000 bytes starting FF FE leave 998 bytes, which
    // make 499 UTF-16 units.
    target->show_text(preview_text_of(bytes.first(std::min<size_t>(bytes.size(), 1000))));
    shown = true;
    return true;
}

void preview_text::reset() {
    if (target) target->hide();
    shown = false;
}

}  // namespace kvl
