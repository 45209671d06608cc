#include "platform/locale_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <cerrno>

namespace kvl::platform {

namespace {

// A conversion descriptor from the locale's set to UTF-16 (little-endian), closed on every path.
class locale_converter {
  public:
    locale_converter() : handle_(iconv_open("UTF-16LE", nl_langinfo(CODESET))) {}
    ~locale_converter() {
        if (ok()) iconv_close(handle_);
    }
    locale_converter(const locale_converter&) = delete;
    locale_converter& operator=(const locale_converter&) = delete;
    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return handle_; }

  private:
    iconv_t handle_;
};

void append_utf16le(std::u16string& text, const std::array<char, 256>& out, size_t produced) {
    for (size_t i = 0; i + 1 < produced; i += 2)
        text.push_back(
            static_cast<char16_t>(static_cast<uint8_t>(out[i]) | static_cast<uint8_t>(out[i + 1]) << 8));
}

}  // namespace

std::u16string locale_text_to_utf16(std::span<const uint8_t> bytes) {
    std::u16string text;
    locale_converter converter;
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
        const size_t result = iconv(converter.handle(), &in, &left, &at, &room);
        append_utf16le(text, out, out.size() - room);
        if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // An invalid or incomplete sequence: one replacement for its first byte, then on.
        text.push_back(u'\uFFFD');
        ++in;
        --left;
        iconv(converter.handle(), nullptr, nullptr, nullptr, nullptr);
    }
    return text;
}

}  // namespace kvl::platform
