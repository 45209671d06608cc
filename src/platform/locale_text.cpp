#include "platform/locale_text.h"

#include <langinfo.h>

#include <array>
#include <cerrno>

#include "platform/iconv_converter.h"
#include "platform/unicode.h"

namespace kvl::platform {

std::u16string locale_text_to_utf16(std::span<const uint8_t> bytes) {
    std::u16string text;
    const iconv_converter converter("UTF-16LE", nl_langinfo(CODESET));
    if (!converter.ok()) {
        for (uint8_t byte : bytes) text.push_back(byte < 0x80 ? byte : u'\uFFFD');
        return text;
    }
    // iconv reads through a non-const pointer but does not write through it.
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()));
    size_t left = bytes.size();
    std::array<char, 256> out{};
    while (left > 0) {
        char* at = out.data();
        size_t room = out.size();
        const size_t result = iconv(converter.get(), &in, &left, &at, &room);
        text += utf16le_decode({reinterpret_cast<const uint8_t*>(out.data()), out.size() - room});
        if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // An invalid or incomplete sequence: one replacement for its first byte, then on.
        text.push_back(u'\uFFFD');
        ++in;
        --left;
        iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return text;
}

}  // namespace kvl::platform
