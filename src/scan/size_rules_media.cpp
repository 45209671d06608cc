#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "scan/size_walkers.h"

namespace kvl::size_walkers {

// The RIFF chunk's size + 8 (even); an AVI over 1 GiB goes on in "AVIX" chunks that follow it.
hit_size riff(hit_bytes& bytes) {
    int64_t pos = 0;
    while (true) {
        const le_bytes h = bytes.le(pos, 12);
        if (h.size() < 12 || h.u32(4) < 4) return broken_at(pos);
        pos += 8 + h.u32(4) + (h.u32(4) & 1);
        const le_bytes next = bytes.le(pos, 12);
        if (pos > bytes.limit() || !next.equals(0, "RIFF") || !next.equals(8, "AVIX"))
            return ends_at(bytes, pos);
    }
}

namespace {

// The boxes that stand at the top of an MPEG-4, QuickTime or HEIF file; the first other type is
// where the file ends.
constexpr std::array<std::string_view, 18> top_level_boxes = {"ftyp", "moov", "mdat", "free", "skip", "wide",
                                                              "uuid", "meta", "moof", "mfra", "pdin", "sidx",
                                                              "styp", "emsg", "prft", "pnot", "udta", "junk"};

bool top_level(be_bytes box) {
    return std::any_of(top_level_boxes.begin(), top_level_boxes.end(),
                       [&](std::string_view type) { return box.equals(4, type); });
}

}  // namespace

// Top-level boxes by their 32- or 64-bit sizes, up to the "ftyp" of a file that follows. A box of
// size 0 runs "to the end of the file", which a disk does not have: the walk takes the rest up to
// the limit and marks it cut. A file without its index (moov or meta) is cut too: it cannot be played.
hit_size iso_boxes(hit_bytes& bytes) {
    int64_t pos = 0;
    bool index = false;
    while (true) {
        const be_bytes box = bytes.be_up_to(pos, 16);
        if (box.size() < 8 || !top_level(box) || (pos > 0 && box.equals(4, "ftyp")))
            return {pos, !index || pos == 0};
        uint64_t size = box.u32(0);
        if (size == 1) size = box.u64(8);
        if (size == 0) return broken_at(bytes.limit());
        if (size < 8) return broken_at(std::min(pos, bytes.limit()));
        // A box longer than the source or the cap (a long video) keeps all the limit allows.
        if (size > static_cast<uint64_t>(bytes.limit())) return broken_at(bytes.limit());
        index = index || box.equals(4, "moov") || box.equals(4, "meta") || box.equals(4, "moof");
        pos += static_cast<int64_t>(size);
        if (pos > bytes.limit()) return broken_at(bytes.limit());
    }
}

namespace {

struct ebml_number {
    uint64_t value = 0;
    int length = 0;  // 0: not valid
    bool unknown = false;
};

// A variable-length number; an ID keeps its marker bit, a size loses it.
ebml_number read_vint(be_bytes b, uint64_t at, bool keep_marker) {
    const uint8_t first = b.u8(at);
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8 || !b.fits(at, static_cast<uint64_t>(length))) return {};
    uint64_t v = b.unsigned_n(at, static_cast<unsigned>(length));
    const uint64_t marker = uint64_t{1} << (7 * length);
    const bool unknown = !keep_marker && (v & (marker - 1)) == marker - 1;
    if (!keep_marker) v &= marker - 1;
    return {v, length, unknown};
}

}  // namespace

// The EBML header and the Segment by their element sizes; a Segment of unknown size is cut at the
// limit.
hit_size matroska(hit_bytes& bytes) {
    int64_t pos = 0;
    for (int element = 0; element < 2; ++element) {
        const be_bytes h = bytes.be(pos, 16);
        const ebml_number id = read_vint(h, 0, true);
        const ebml_number size = read_vint(h, static_cast<uint64_t>(id.length), false);
        if (id.length == 0 || size.length == 0) return broken_at(pos);
        if (size.unknown) return broken_at(bytes.limit());
        if (element == 1 && id.value != 0x18538067) return broken_at(pos);
        pos += id.length + size.length;
        if (size.value > static_cast<uint64_t>(bytes.limit())) return broken_at(bytes.limit());
        pos += static_cast<int64_t>(size.value);
    }
    return ends_at(bytes, pos);
}

namespace {

// Ogg's page checksum: CRC-32 of polynomial 0x04C11DB7, unreflected, from 0, over the page with
// the checksum field read as zeros.
uint32_t ogg_crc(le_bytes page) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        const uint8_t b = (i >= 22 && i < 26) ? 0 : page.u8(i);
        crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
    }
    return crc;
}

}  // namespace

// Pages to the one that ends the last logical stream: every stream a page begins (BOS) must have
// its EOS page. A page that breaks off, or fails its checksum, leaves the pages before it, cut.
hit_size ogg(hit_bytes& bytes) {
    std::vector<uint32_t> open;
    int64_t pos = 0;
    constexpr size_t max_streams = 64;
    while (true) {
        const le_bytes h = bytes.le(pos, 27);
        if (h.size() < 27 || !h.equals(0, "OggS") || h.u8(4) != 0) return broken_at(pos);
        const le_bytes lacing = bytes.le(pos + 27, h.u8(26));
        if (lacing.size() != h.u8(26)) return broken_at(pos);
        int64_t body = 0;
        for (size_t i = 0; i < lacing.size(); ++i) body += lacing.u8(i);
        // A page is checked whole: one overwritten inside is where the stream breaks off.
        const le_bytes page = bytes.le(pos, static_cast<int32_t>(27 + h.u8(26) + body));
        if (page.size() != static_cast<size_t>(27 + h.u8(26) + body) || ogg_crc(page) != h.u32(22))
            return broken_at(pos);
        const uint32_t serial = h.u32(14);
        const auto it = std::find(open.begin(), open.end(), serial);
        if ((h.u8(5) & 0x02) && it == open.end() && open.size() < max_streams) open.push_back(serial);
        pos += static_cast<int64_t>(page.size());
        if (h.u8(5) & 0x04) {
            open.erase(std::remove(open.begin(), open.end(), serial), open.end());
            if (open.empty()) return {pos, false};
        }
    }
}

namespace {

// The length of the MPEG audio frame whose header is `h`, or 0 when it is not one.
int64_t mpeg_frame_length(be_bytes h) {
    static constexpr int bitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr int rates[3] = {44100, 48000, 32000};
    const uint32_t v = h.u32(0);
    if (h.size() < 4 || (v >> 21) != 0x7FF) return 0;
    const int version = (v >> 19) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = 4 - static_cast<int>((v >> 17) & 3);
    const int bitrate_index = (v >> 12) & 15;
    const int rate_index = (v >> 10) & 3;
    if (version == 1 || layer == 4 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return 0;
    const int64_t bitrate = int64_t{bitrates[version == 3 ? 0 : 1][layer - 1][bitrate_index]} * 1000;
    const int64_t rate = rates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int64_t padding = (v >> 9) & 1;
    if (layer == 1) return (12 * bitrate / rate + padding) * 4;
    const int64_t factor = (layer == 3 && version != 3) ? 72 : 144;
    return factor * bitrate / rate + padding;
}

// The length of the stream in bytes that an encoder's "Xing" or "Info" frame (the first frame, with
// no audio) records, or 0 without one. It sits after the side information, whose length depends on
// the version and the channels.
int64_t xing_stream_length(hit_bytes& bytes, int64_t frame) {
    const be_bytes f = bytes.be_up_to(frame, 4 + 32 + 16);
    for (const uint64_t at : {4 + 9, 4 + 17, 4 + 32}) {
        if (!f.equals(at, "Xing") && !f.equals(at, "Info")) continue;
        // The flags say which counts follow: frames (bit 0), then bytes (bit 1).
        const uint32_t flags = f.u32(at + 4);
        return (flags & 2) ? f.u32(at + ((flags & 1) ? 12 : 8)) : 0;
    }
    return 0;
}

}  // namespace

// An ID3v2 tag by its size, then frames by their headers while they follow one another, then an
// ID3v1 tag. MPEG audio has no end marker: the first byte that is not a frame ends the file, or the
// stream length the encoder recorded, which tells this file from one of the same kind behind it.
hit_size mp3(hit_bytes& bytes) {
    int64_t pos = 0;
    const be_bytes tag = bytes.be(0, 10);
    if (tag.equals(0, "ID3")) {
        const int64_t size = (int64_t{tag.u8(6) & 0x7F} << 21) | ((tag.u8(7) & 0x7F) << 14) |
                             ((tag.u8(8) & 0x7F) << 7) | (tag.u8(9) & 0x7F);
        pos = 10 + size + ((tag.u8(5) & 0x10) ? 10 : 0);
    }
    const int64_t recorded = xing_stream_length(bytes, pos);
    const int64_t stream_end = recorded > 0 ? pos + recorded : -1;
    int64_t frames = 0;
    while (pos != stream_end) {
        const int64_t length = mpeg_frame_length(bytes.be(pos, 4));
        if (length < 4) break;
        if (pos + length > bytes.limit()) return broken_at(bytes.limit());
        pos += length;
        ++frames;
    }
    if (frames == 0) return broken_at(std::min(pos, bytes.limit()));
    if (bytes.le(pos, 3).equals(0, "TAG") && pos + 128 <= bytes.limit()) pos += 128;
    return {pos, false};
}

}  // namespace kvl::size_walkers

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

uint16_t flac_crc16_step(uint16_t crc, uint8_t byte) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    return crc;
}

// The samples of the frame whose header starts at `pos`, when one does (its header checksum
// holds); 0 otherwise.
int64_t flac_frame_samples(hit_bytes& bytes, int64_t pos) {
    const be_bytes h = bytes.be(pos, 16);
    if (h.size() < 6 || (h.u16(0) & 0xFFFE) != 0xFFF8) return 0;
    const int block_code = h.u8(2) >> 4;
    const int rate_code = h.u8(2) & 15;
    if (block_code == 0 || rate_code == 15) return 0;
    uint64_t at = 4;
    const uint8_t first = h.u8(at);
    int extra = 0;
    while (extra < 7 && (first & (0x80 >> extra))) ++extra;
    if (extra == 1 || extra == 7) return 0;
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
    if (!h.fits(at, 1) || flac_crc8(le_bytes(h.data(), at)) != h.u8(at)) return 0;
    return samples;
}

// Where the frame at `pos` ends: the first point its CRC-16 checks out that the next frame follows,
// or, for the stream's last frame, the first point it checks out at all. -1 when none within
// `longest` bytes.
int64_t flac_frame_end(hit_bytes& bytes, int64_t pos, int64_t longest, bool last) {
    uint16_t crc = 0;
    for (int64_t at = pos; at < std::min(pos + longest, bytes.limit()); at += hit_bytes::max_view) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(hit_bytes::max_view, bytes.limit() - at));
        const le_bytes view = bytes.le(at, n);
        for (size_t i = 0; i < view.size(); ++i) {
            crc = flac_crc16_step(crc, view.u8(i));
            const int64_t end = at + static_cast<int64_t>(i) + 1;
            if (crc == 0 && end - pos > 6 && (last || flac_frame_samples(bytes, end) > 0)) return end;
        }
    }
    return -1;
}

}  // namespace

// The metadata blocks by their lengths, then the frames, which carry no length: each ends where its
// CRC-16 checks out and the next begins, up to the frame that holds the last of STREAMINFO's
// samples (without a count, up to the first point no frame follows).
hit_size flac(hit_bytes& bytes) {
    int64_t pos = 4;
    int64_t total = 0;
    int64_t longest = 0;
    for (bool last = false; !last;) {
        const be_bytes block = bytes.be(pos, 22);
        if (block.size() < 4) return broken_at(pos);
        last = (block.u8(0) & 0x80) != 0;
        if ((block.u8(0) & 0x7F) == 0 && block.size() >= 22) {
            longest = static_cast<int64_t>(block.unsigned_n(11, 3));
            total = static_cast<int64_t>(block.unsigned_n(17, 5) & 0xFFFFFFFFFull);
        }
        pos += 4 + static_cast<int64_t>(block.unsigned_n(1, 3));
    }
    // Without a largest frame size, a frame is at most what its samples take uncompressed.
    if (longest == 0) longest = 1 << 20;
    for (int64_t samples = 0; total == 0 || samples < total;) {
        const int64_t in_frame = flac_frame_samples(bytes, pos);
        if (in_frame == 0) return total == 0 && samples > 0 ? hit_size{pos, false} : broken_at(pos);
        samples += in_frame;
        const int64_t end = flac_frame_end(bytes, pos, longest + 1, total > 0 && samples >= total);
        if (end < 0) return total == 0 && samples > in_frame ? hit_size{pos, false} : broken_at(pos);
        pos = end;
    }
    return {pos, false};
}

}  // namespace kvl::size_walkers
