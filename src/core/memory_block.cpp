/*
 * Keeps a zero-filled byte buffer whose size must be a multiple of an alignment, and fills it from
 * hex text. `resize` replaces the buffer, reporting and keeping the old one when the size is
 * refused. `from_hex` sizes the buffer from the digit count and returns how many bytes it
 * converted.
 */
#include "core/memory_block.h"

#include <limits>
#include <new>

#include "core/text.h"

namespace kvl {

bool is_aligned(int64_t value, int32_t alignment) {
    return alignment > 0 && value % alignment == 0;
}

int32_t align_up(int32_t value, int32_t alignment) {
    if (alignment <= 0 || is_aligned(value, alignment)) return value;
    // Rounds up to the next multiple. For example, 10 with alignment 4 gives 12, and a result
    // beyond int32 leaves the value unchanged.
    const int64_t up = (static_cast<int64_t>(value) / alignment + 1) * alignment;
    return up > std::numeric_limits<int32_t>::max() ? value : static_cast<int32_t>(up);
}

void memory_block::resize(int32_t size, int32_t alignment) {
    if (size < 0 || !is_aligned(size, alignment)) {
        report_error("memory_block::resize",
                     u"Size " + decimal(size) + u" is not " + decimal(alignment) + u" aligned");
        return;
    }
    // A size of 0 still allocates one byte, so that the pointer is not null. If the allocation
    // fails, the size becomes 0.
    data_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size) + (size == 0 ? 1 : 0)]());
    size_ = data_ ? size : 0;
}

namespace {

int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

int32_t memory_block::from_hex(std::u16string_view text) {
    std::u16string digits = trim_white(text);
    // Text of one character or less gives a one-byte zero buffer and returns 0.
    if (digits.size() <= 1) {
        resize(1, 1);
        return 0;
    }
    if (digits.starts_with(u"0x")) digits.erase(0, 2);
    const size_t limit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    // Two digits make one byte, so an odd last digit is dropped.
    resize(static_cast<int32_t>(std::min(digits.size() / 2, limit)), 1);
    int32_t converted = 0;
    for (; converted < size_; ++converted) {
        const int high = hex_digit(digits[2 * static_cast<size_t>(converted)]);
        const int low = hex_digit(digits[2 * static_cast<size_t>(converted) + 1]);
        // Conversion stops at the first pair that is not hex; the bytes after it stay zero.
        if (high < 0 || low < 0) break;
        data_[static_cast<size_t>(converted)] = static_cast<uint8_t>(high * 16 + low);
    }
    return converted;
}

}  // namespace kvl
