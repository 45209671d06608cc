/*
 * Gives every stream a read of any byte range. read_unaligned widens the range to whole multiples
 * of alignment, reads them into a reused scratch buffer and copies the asked part into dest.
 */
#include "storage/stream.h"

#include <cstring>
#include <limits>

#include "core/text.h"

namespace kvl {

bool stream::read_unaligned(int64_t position, uint8_t* dest, int32_t length) {
    const int32_t a = alignment;
    if (length < 0 || position < 0 || a <= 0) {
        report_error("stream::read_unaligned",
                     u"Range " + decimal(position) + u" + " + decimal(length) + u" is not valid");
        return false;
    }
    const int64_t start = (position / a) * a;
    if (!seek(start)) return false;
    int64_t n = length / a;
    if (length % a != 0) ++n;
    // With alignment 512, position 700 and length 100, start is 512 and n is 0 + 1 + 1 = 2. That
    // reads 1024 bytes and copies bytes 188 to 287 of them.
    if (position != start) ++n;
    if (n * a > std::numeric_limits<int32_t>::max()) {
        report_error("stream::read_unaligned", u"Length " + decimal(length) + u" is too large");
        return false;
    }
    if (scratch_.size() < static_cast<size_t>(n * a)) scratch_.resize(static_cast<size_t>(n * a));
    if (!read(scratch_.data(), static_cast<int32_t>(n * a))) return false;
    if (length > 0) std::memcpy(dest, scratch_.data() + (position - start), static_cast<size_t>(length));
    return true;
}

}  // namespace kvl
