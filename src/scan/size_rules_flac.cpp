#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "scan/size_walkers.h"

namespace kvl::size_walkers {

namespace {

uint8_t flac_crc8(le_bytes b) {
    uint8_t crc = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        crc ^= b.u8(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Whether the frame [from, to) checks out: CRC-16 of polynomial 0x8005 from 0 over the frame, its
// own checksum included, comes to 0.
bool flac_crc16_holds(hit_bytes& bytes, int64_t from, int64_t to) {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 8;
            for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000) ? (r << 1) ^ 0x8005 : r << 1;
            t[i] = static_cast<uint16_t>(r);
        }
        return t;
    }();
    uint16_t crc = 0;
    for (int64_t at = from; at < to; at += hit_bytes::max_view) {
        const le_bytes view =
            bytes.le(at, static_cast<int32_t>(std::min<int64_t>(hit_bytes::max_view, to - at)));
        if (view.empty()) return false;
        for (size_t i = 0; i < view.size(); ++i)
            crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ view.u8(i)) & 0xFF]);
    }
    return crc == 0;
}

// What a frame header says; 0 samples where no frame starts.
struct flac_frame {
    int64_t samples = 0;
    int channels = 0;
    int assignment = 0;  // 0 to 7 independent channels, 8 to 10 a stereo pair with a side channel
    int sample_bits = 0;
    int64_t header = 0;  // its length, CRC-8 included
};

// The frame whose header starts at `pos`, when one does (its CRC-8 holds); `stream_bits` is
// STREAMINFO's sample size, for frames that refer to it.
flac_frame flac_frame_header(hit_bytes& bytes, int64_t pos, int stream_bits) {
    static constexpr int bits_by_code[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    // A header is at most 16 bytes; a short last frame may lie closer than that to the limit.
    const be_bytes h = bytes.be_up_to(pos, 16);
    if (h.size() < 6 || (h.u16(0) & 0xFFFE) != 0xFFF8) return {};
    const int block_code = h.u8(2) >> 4;
    const int rate_code = h.u8(2) & 15;
    const int assignment = h.u8(3) >> 4;
    const int sample_bits = (h.u8(3) & 0x0E) ? bits_by_code[(h.u8(3) >> 1) & 7] : stream_bits;
    if (block_code == 0 || rate_code == 15 || assignment > 10 || sample_bits == 0) return {};
    // The frame or sample number, coded in 1 to 7 bytes as UTF-8 codes its characters.
    uint64_t at = 4;
    const uint8_t first = h.u8(at);
    int extra = 0;
    while (extra < 8 && (first & (0x80 >> extra))) ++extra;
    if (extra == 1 || extra == 8) return {};
    at += extra == 0 ? 1 : static_cast<uint64_t>(extra);
    // Codes 6 and 7 give the block size after the frame number, 1 to 5 and 8 to 15 by a table.
    int64_t samples = 192;
    if (block_code >= 2 && block_code <= 5) samples = int64_t{576} << (block_code - 2);
    if (block_code >= 8) samples = int64_t{256} << (block_code - 8);
    if (block_code == 6) samples = h.u8(at++) + 1;
    if (block_code == 7) {
        samples = h.u16(at) + 1;
        at += 2;
    }
    at += rate_code == 12 ? 1 : (rate_code == 13 || rate_code == 14) ? 2 : 0;
    if (!h.fits(at, 1) || flac_crc8(le_bytes(h.data(), at)) != h.u8(at)) return {};
    return {samples, assignment < 8 ? assignment + 1 : 2, assignment, sample_bits,
            static_cast<int64_t>(at) + 1};
}

// The bits of one frame, read through views of the hit. Reading at or past `end` fails the walk
// (ok() turns false) instead of reading on.
class frame_bits {
  public:
    frame_bits(hit_bytes& bytes, int64_t from, int64_t end) : bytes_(bytes), end_(end), bit_(from * 8) {}

    bool ok() const { return ok_; }
    // The byte after the last bit read.
    int64_t byte_end() const { return (bit_ + 7) / 8; }

    uint32_t read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++bit_)
            value = (value << 1) | ((byte(bit_ / 8) >> (7 - bit_ % 8)) & 1);
        return value;
    }
    void skip(int64_t count) {
        bit_ += count;
        if (bit_ > end_ * 8) ok_ = false;
    }
    // A unary number: the zeros before the next one bit, which is passed too. More than `most`
    // zeros fail the walk.
    int64_t zeros(int64_t most) {
        int64_t count = 0;
        while (ok_ && count <= most) {
            const int used = static_cast<int>(bit_ % 8);
            const auto rest = static_cast<uint8_t>(byte(bit_ / 8) & (0xFF >> used));
            const int run = (rest ? std::countl_zero(rest) : 8) - used;
            count += run;
            bit_ += run;
            if (rest) {
                ++bit_;
                break;
            }
        }
        if (count > most) ok_ = false;
        return count;
    }
    // `count` Rice-coded values, each a unary quotient, then `parameter` bits: those that lie
    // wholly in the next 8 bytes of the view are taken from one word, the others bit by bit.
    void rice(int64_t count, uint32_t parameter) {
        while (count > 0 && ok_) {
            const int64_t at = bit_ / 8 - view_start_;
            const bool whole = at >= 0 && at + 8 <= static_cast<int64_t>(view_.size());
            uint64_t word = whole ? be_bytes(view_).u64(static_cast<uint64_t>(at)) << (bit_ % 8) : 0;
            int left = 64 - static_cast<int>(bit_ % 8);
            const int64_t before = count;
            while (count > 0 && word != 0) {
                const int used = std::countl_zero(word) + 1 + static_cast<int>(parameter);
                if (used > left) break;
                word = used < 64 ? word << used : 0;
                left -= used;
                bit_ += used;
                --count;
            }
            if (count < before) continue;
            zeros(INT64_MAX);
            skip(parameter);
            --count;
        }
    }

  private:
    uint8_t byte(int64_t offset) {
        if (offset < view_start_ || offset - view_start_ >= static_cast<int64_t>(view_.size())) {
            const int64_t length = std::min<int64_t>(hit_bytes::max_view, end_ - offset);
            view_ = length > 0 ? bytes_.le(offset, static_cast<int32_t>(length)) : le_bytes();
            view_start_ = offset;
            if (view_.empty()) ok_ = false;
        }
        return view_.u8(static_cast<uint64_t>(offset - view_start_));
    }

    hit_bytes& bytes_;
    int64_t end_;
    int64_t bit_;
    le_bytes view_;
    int64_t view_start_ = 0;
    bool ok_ = true;
};

// A residual: partitions of Rice-coded values (a unary quotient, then `parameter` bits), or of
// raw values of a given width where a partition is escaped.
bool flac_residual(frame_bits& bits, int64_t block, int64_t order) {
    const uint32_t method = bits.read(2);
    const auto partition_order = static_cast<int>(bits.read(4));
    const int64_t per_partition = block >> partition_order;
    // The partitions split the block evenly; the first holds the warm-up samples too.
    if (method > 1 || per_partition << partition_order != block || per_partition < order) return false;
    const int parameter_bits = method == 0 ? 4 : 5;
    const uint32_t escape = method == 0 ? 15 : 31;
    for (int64_t p = 0; p < int64_t{1} << partition_order && bits.ok(); ++p) {
        const int64_t values = per_partition - (p == 0 ? order : 0);
        const uint32_t parameter = bits.read(parameter_bits);
        if (parameter == escape) {
            bits.skip(values * bits.read(5));
            continue;
        }
        bits.rice(values, parameter);
    }
    return bits.ok();
}

// One channel's subframe, whose samples are `sample_bits` wide before its wasted bits are taken
// off: a constant, the samples verbatim, or warm-up samples and a residual for a fixed or a linear
// predictor.
bool flac_subframe(frame_bits& bits, int64_t block, int sample_bits) {
    const uint32_t head = bits.read(8);
    const uint32_t type = (head >> 1) & 0x3F;
    if (head & 1) sample_bits -= static_cast<int>(bits.zeros(sample_bits - 1)) + 1;
    if ((head & 0x80) || !bits.ok()) return false;
    if (type == 0) {
        bits.skip(sample_bits);
    } else if (type == 1) {
        bits.skip(block * sample_bits);
    } else if (type >= 8 && type <= 12) {
        bits.skip((type - 8) * sample_bits);
        return flac_residual(bits, block, type - 8);
    } else if (type >= 32) {
        const int64_t order = type - 31;
        bits.skip(order * sample_bits);
        const uint32_t precision = bits.read(4) + 1;
        if (precision == 16) return false;
        bits.skip(5 + order * precision);
        return flac_residual(bits, block, order);
    } else {
        return false;
    }
    return bits.ok();
}

// Where the frame at `pos` ends by its subframes (zero bits to a byte, then its CRC-16), when the
// CRC holds there; -1 for a damaged or overwritten frame. The walk stops at the longer of
// STREAMINFO's largest frame and the frame's samples stored verbatim (at most 33 bits each, a side
// channel of 32-bit audio), which no encoder exceeds.
int64_t flac_frame_end(hit_bytes& bytes, int64_t pos, const flac_frame& frame, int64_t longest) {
    const int64_t verbatim = frame.header + frame.channels * (frame.samples * 33 + 48) / 8 + 2;
    frame_bits bits(bytes, pos + frame.header, std::min(pos + std::max(longest, verbatim), bytes.limit()));
    for (int channel = 0; channel < frame.channels; ++channel) {
        // Left/side and mid/side store the side channel second, side/right first; it is a bit wider.
        const bool side = frame.assignment == 9 ? channel == 0 : frame.assignment >= 8 && channel == 1;
        if (!flac_subframe(bits, frame.samples, frame.sample_bits + (side ? 1 : 0))) return -1;
    }
    const int64_t end = bits.byte_end() + 2;
    return flac_crc16_holds(bytes, pos, end) ? end : -1;
}

}  // namespace

// The metadata blocks by their lengths, then the frames, which carry no length: each is walked
// subframe by subframe to its end, where its CRC-16 must hold. The stream ends with the frame that
// holds the last of STREAMINFO's samples, or, without a count, where no frame follows the last.
hit_size flac(hit_bytes& bytes) {
    int64_t pos = 4;
    int64_t total = 0;
    int64_t longest = 0;
    int stream_bits = 0;
    for (bool last = false; !last;) {
        const be_bytes block = bytes.be(pos, 22);
        if (block.size() < 4) return broken_at(pos);
        last = (block.u8(0) & 0x80) != 0;
        if ((block.u8(0) & 0x7F) == 0 && block.size() >= 22) {
            longest = static_cast<int64_t>(block.unsigned_n(11, 3));
            stream_bits = (((block.u8(16) & 1) << 4) | (block.u8(17) >> 4)) + 1;
            total = static_cast<int64_t>(block.unsigned_n(17, 5) & 0xFFFFFFFFFull);
        }
        pos += 4 + static_cast<int64_t>(block.unsigned_n(1, 3));
    }
    int64_t frames = 0;
    for (int64_t samples = 0; total == 0 || samples < total; ++frames) {
        const flac_frame frame = flac_frame_header(bytes, pos, stream_bits);
        if (frame.samples == 0) return total == 0 && frames > 0 ? hit_size{pos, false} : broken_at(pos);
        const int64_t end = flac_frame_end(bytes, pos, frame, longest);
        if (end < 0) return broken_at(pos);
        samples += frame.samples;
        pos = end;
    }
    return {pos, false};
}

}  // namespace kvl::size_walkers
