/*
 * Computes the reflected CRC-32 one byte at a time from a 256-entry table built at compile time.
 * Inverting on entry and exit lets a previous result continue over the next piece.
 */
#include "core/crc32.h"

#include <array>

namespace kvl {

namespace {

constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Each entry is its byte index shifted through eight steps of the polynomial.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> table = make_table();

}  // namespace

uint32_t crc32(const le_bytes& bytes, uint32_t previous) {
    uint32_t c = ~previous;
    const uint8_t* data = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace kvl
