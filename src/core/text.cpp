/*
 * Builds UTF-16 strings from byte text and numbers, and trims them at both ends.
 */
#include "core/text.h"

namespace kvl {

std::u16string widen(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // Going through unsigned char maps bytes above 127 to U+0080..U+00FF instead of sign-extending
    // them; multibyte UTF-8 sequences are not joined.
    for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

std::u16string decimal(int64_t value) {
    return widen(std::to_string(value));
}

bool is_white(char16_t c) {
    // Tab to CR are codes 9 to 13.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

namespace {

template <typename Pred>
std::u16string trim_by(std::u16string_view text, Pred drop) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && drop(text[first])) ++first;
    while (last > first && drop(text[last - 1])) --last;
    return std::u16string(text.substr(first, last - first));
}

}  // namespace

std::u16string trim_white(std::u16string_view text) {
    return trim_by(text, is_white);
}

std::u16string trim_control(std::u16string_view text) {
    return trim_by(text, [](char16_t c) { return c <= u' '; });
}

}  // namespace kvl
