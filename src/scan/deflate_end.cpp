#include "scan/deflate_end.h"

#include <algorithm>
#include <array>

namespace kvl {

namespace {

// Bits from least significant first, as deflate packs them, taken from a 64-bit store that is
// filled a byte at a time; a read past the hit's bytes fails the reader for good.
class bit_reader {
  public:
    bit_reader(hit_bytes& bytes, int64_t offset) : bytes_(bytes), next_(offset) {}

    uint32_t bits(int count) {
        if (count_ < count && (!fill() || count_ < count)) {
            ok_ = false;
            return 0;
        }
        const auto value = static_cast<uint32_t>(store_ & ((uint64_t{1} << count) - 1));
        store_ >>= count;
        count_ -= count;
        return value;
    }
    uint32_t bit() { return bits(1); }
    // The next `count` bits without taking them; false when fewer are left.
    bool peek(int count, uint32_t& value) {
        if (count_ < count && (!fill() || count_ < count)) return false;
        value = static_cast<uint32_t>(store_ & ((uint64_t{1} << count) - 1));
        return true;
    }
    void align() { bits(count_ % 8); }
    // Passes `count` whole bytes; only after align.
    void skip_bytes(int64_t count) {
        const int64_t held = std::min<int64_t>(count, count_ / 8);
        store_ = held * 8 >= 64 ? 0 : store_ >> (held * 8);
        count_ -= static_cast<int>(held * 8);
        next_ += count - held;
    }
    // The byte after the last bit taken.
    int64_t byte() const { return next_ - count_ / 8; }
    bool ok() const { return ok_; }

  private:
    bool fill() {
        while (count_ <= 56) {
            if (next_ - view_start_ >= static_cast<int64_t>(view_.size()) || next_ < view_start_) {
                view_ = bytes_.le_up_to(next_, hit_bytes::max_view);
                view_start_ = next_;
                if (view_.empty()) break;
            }
            store_ |= uint64_t{view_.u8(static_cast<uint64_t>(next_ - view_start_))} << count_;
            count_ += 8;
            ++next_;
        }
        ok_ = ok_ && count_ > 0;
        return ok_;
    }

    hit_bytes& bytes_;
    int64_t next_;  // the next byte to take into the store
    uint64_t store_ = 0;
    int count_ = 0;  // bits in the store
    le_bytes view_;
    int64_t view_start_ = 0;
    bool ok_ = true;
};

constexpr int max_bits = 15;

// A canonical Huffman code by its code lengths. Codes of up to `quick_bits` bits are looked up by the
// next bits at once; longer ones, and the last few bits of a hit, are decoded a bit at a time.
class huffman {
  public:
    // False for lengths that over-subscribe the code.
    bool build(const uint8_t* lengths, int count) {
        counts_.fill(0);
        for (int i = 0; i < count; ++i) ++counts_[lengths[i]];
        int left = 1;
        for (int len = 1; len <= max_bits; ++len) {
            left = left * 2 - counts_[len];
            if (left < 0) return false;
        }
        std::array<int, max_bits + 1> offsets{};
        for (int len = 1; len < max_bits; ++len) offsets[len + 1] = offsets[len] + counts_[len];
        for (int i = 0; i < count; ++i)
            if (lengths[i] != 0) symbols_[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
        build_quick(lengths, count);
        return true;
    }
    // The next symbol, or -1 for a code the table does not hold.
    int decode(bit_reader& in) const {
        uint32_t next = 0;
        if (in.peek(quick_bits, next) && quick_[next] != 0) {
            in.bits(quick_[next] >> 12);
            return quick_[next] & 0xFFF;
        }
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= max_bits; ++len) {
            code |= static_cast<int>(in.bit());
            const int count = counts_[len];
            if (code - first < count) return symbols_[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

  private:
    static constexpr int quick_bits = 9;

    // Each short code, bit-reversed as the stream holds it, fills every entry it begins with the
    // symbol and the code's length.
    void build_quick(const uint8_t* lengths, int count) {
        quick_.fill(0);
        std::array<int, max_bits + 1> next{};
        for (int len = 1, code = 0; len <= max_bits; ++len) {
            code = (code + (len > 1 ? counts_[len - 1] : 0)) << 1;
            next[len] = code;
        }
        for (int i = 0; i < count; ++i) {
            const int len = lengths[i];
            if (len == 0) continue;
            const int code = next[len]++;
            if (len > quick_bits) continue;
            int reversed = 0;
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
            for (int at = reversed; at < (1 << quick_bits); at += 1 << len)
                quick_[at] = static_cast<uint16_t>(i | (len << 12));
        }
    }

    std::array<uint16_t, max_bits + 1> counts_{};
    std::array<uint16_t, 288> symbols_{};
    std::array<uint16_t, 1 << quick_bits> quick_{};
};

constexpr std::array<uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint32_t, 30> distance_base = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};

// One block's codes up to its end-of-block symbol; `written` counts the output so that a distance
// reaching back before the stream's start shows the bytes are not deflate.
bool skip_codes(bit_reader& in, const huffman& literals, const huffman& distances, int64_t& written) {
    while (in.ok()) {
        const int symbol = literals.decode(in);
        if (symbol < 0 || symbol > 285) return false;
        if (symbol == 256) return in.ok();
        if (symbol < 256) {
            ++written;
            continue;
        }
        const int length = length_base[symbol - 257] + static_cast<int>(in.bits(length_extra[symbol - 257]));
        const int code = distances.decode(in);
        if (code < 0 || code > 29) return false;
        const int extra = code < 4 ? 0 : (code - 2) / 2;
        if (distance_base[code] + in.bits(extra) > written) return false;
        written += length;
    }
    return false;
}

bool fixed_block(bit_reader& in, int64_t& written) {
    static const std::array<huffman, 2> tables = [] {
        std::array<uint8_t, 288> lengths{};
        for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        std::array<huffman, 2> t;
        t[0].build(lengths.data(), 288);
        lengths.fill(5);
        t[1].build(lengths.data(), 30);
        return t;
    }();
    return skip_codes(in, tables[0], tables[1], written);
}

// The code lengths of a dynamic block, themselves coded, then its codes.
bool dynamic_block(bit_reader& in, int64_t& written) {
    static constexpr std::array<uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    const int literal_count = static_cast<int>(in.bits(5)) + 257;
    const int distance_count = static_cast<int>(in.bits(5)) + 1;
    const int length_codes = static_cast<int>(in.bits(4)) + 4;
    if (literal_count > 286 || distance_count > 30) return false;
    std::array<uint8_t, 320> lengths{};
    for (int i = 0; i < length_codes; ++i) lengths[order[i]] = static_cast<uint8_t>(in.bits(3));
    huffman code_lengths;
    if (!code_lengths.build(lengths.data(), 19)) return false;
    lengths.fill(0);
    for (int i = 0; i < literal_count + distance_count && in.ok();) {
        const int symbol = code_lengths.decode(in);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        if (symbol == 16 && i == 0) return false;
        const uint8_t repeated = symbol == 16 ? lengths[i - 1] : 0;
        const int times = symbol == 16   ? 3 + static_cast<int>(in.bits(2))
                          : symbol == 17 ? 3 + static_cast<int>(in.bits(3))
                                         : 11 + static_cast<int>(in.bits(7));
        if (i + times > literal_count + distance_count) return false;
        for (int k = 0; k < times; ++k) lengths[i++] = repeated;
    }
    huffman literals, distances;
    if (lengths[256] == 0 || !literals.build(lengths.data(), literal_count) ||
        !distances.build(lengths.data() + literal_count, distance_count))
        return false;
    return skip_codes(in, literals, distances, written);
}

bool stored_block(bit_reader& in, int64_t& written) {
    in.align();
    const uint32_t length = in.bits(16);
    if ((in.bits(16) ^ 0xFFFF) != length) return false;
    in.skip_bytes(length);
    written += length;
    return in.ok();
}

}  // namespace

int64_t deflate_end(hit_bytes& bytes, int64_t offset) {
    bit_reader in(bytes, offset);
    int64_t written = 0;
    for (bool last = false; !last;) {
        last = in.bit() != 0;
        const uint32_t type = in.bits(2);
        const bool fine = type == 0   ? stored_block(in, written)
                          : type == 1 ? fixed_block(in, written)
                          : type == 2 ? dynamic_block(in, written)
                                      : false;
        if (!fine || !in.ok()) return -1;
    }
    in.align();
    return in.byte() <= bytes.limit() ? in.byte() : -1;
}

}  // namespace kvl
