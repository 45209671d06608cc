#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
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

struct ebml_element {
    uint64_t id = 0;
    uint64_t size = 0;
    int64_t header = 0;  // 0: no element can be read here
    bool unknown = false;
};

ebml_element read_element(hit_bytes& bytes, int64_t pos) {
    const be_bytes h = bytes.be(pos, static_cast<int32_t>(std::min<int64_t>(16, bytes.limit() - pos)));
    const ebml_number id = read_vint(h, 0, true);
    const ebml_number size = read_vint(h, static_cast<uint64_t>(id.length), false);
    if (id.length == 0 || size.length == 0) return {};
    return {id.value, size.value, id.length + size.length, size.unknown};
}

constexpr uint64_t segment_id = 0x18538067;
constexpr uint64_t cluster_id = 0x1F43B675;
constexpr uint64_t tracks_id = 0x1654AE6B;
// SeekHead, Info, Tracks, Cluster, Cues, Attachments, Chapters, Tags, Void, CRC-32.
constexpr std::array<uint64_t, 10> segment_children = {0x114D9B74, 0x1549A966, tracks_id,  cluster_id,
                                                       0x1C53BB6B, 0x1941A469, 0x1043A770, 0x1254C367,
                                                       0xEC,       0xBF};
// Timestamp, SilentTracks, Position, PrevSize, SimpleBlock, BlockGroup, EncryptedBlock, Void, CRC-32.
constexpr std::array<uint64_t, 9> cluster_children = {0xE7, 0x5854, 0xA7, 0xAB, 0xA3, 0xA0, 0xAF, 0xEC, 0xBF};

template <typename ids_t>
bool listed(const ids_t& ids, uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Whether the element at `pos` lies whole before `end`.
bool inside(const ebml_element& e, int64_t pos, int64_t end) {
    return e.header > 0 && !e.unknown && e.header <= end - pos &&
           e.size <= static_cast<uint64_t>(end - pos - e.header);
}

// The number of the track whose TrackEntry is [pos, end); 0 when it gives none.
uint64_t track_number(hit_bytes& bytes, int64_t pos, int64_t end) {
    while (pos < end) {
        const ebml_element e = read_element(bytes, pos);
        if (!inside(e, pos, end)) return 0;
        if (e.id == 0xD7 && e.size >= 1 && e.size <= 8)
            return bytes.be(pos + e.header, static_cast<int32_t>(e.size))
                .unsigned_n(0, static_cast<unsigned>(e.size));
        pos += e.header + static_cast<int64_t>(e.size);
    }
    return 0;
}

// The numbers of the tracks the Tracks element [pos, end) lists (the first 64).
std::vector<uint64_t> track_numbers(hit_bytes& bytes, int64_t pos, int64_t end) {
    std::vector<uint64_t> tracks;
    while (pos < end && tracks.size() < 64) {
        const ebml_element e = read_element(bytes, pos);
        if (!inside(e, pos, end)) break;
        const int64_t next = pos + e.header + static_cast<int64_t>(e.size);
        if (e.id == 0xAE) tracks.push_back(track_number(bytes, pos + e.header, next));
        pos = next;
    }
    return tracks;
}

// Whether a Cluster's child at `pos` holds what it should: numbers of at most 8 bytes, a 4-byte
// checksum, a block of one of the file's tracks. Bytes behind the last Cluster of unknown size
// are otherwise read as more of it whenever their first byte happens to be a child's ID.
bool plausible_child(hit_bytes& bytes, const ebml_element& e, int64_t pos,
                     const std::vector<uint64_t>& tracks) {
    if (e.id == 0xE7 || e.id == 0xA7 || e.id == 0xAB) return e.size <= 8;
    if (e.id == 0xBF) return e.size == 4;
    if (e.id != 0xA3) return true;
    const int64_t length =
        std::min<int64_t>({8, static_cast<int64_t>(e.size), bytes.limit() - pos - e.header});
    const ebml_number track = read_vint(bytes.be(pos + e.header, static_cast<int32_t>(length)), 0, false);
    return track.length > 0 && (tracks.empty() || listed(tracks, track.value));
}

// A Segment of unknown size, as live recorders write it: its children by their IDs and sizes, and
// those of a Cluster of unknown size, which ends where an element that is not its child begins. The
// file ends at the first element that is neither, whole when a Cluster came before; the limit
// reached at an element's end says nothing of what follows, so it is cut.
hit_size matroska_live(hit_bytes& bytes, int64_t pos) {
    std::vector<uint64_t> tracks;
    bool clusters = false;
    bool in_cluster = false;
    while (pos < bytes.limit()) {
        const ebml_element e = read_element(bytes, pos);
        const bool child = in_cluster && e.header > 0 && listed(cluster_children, e.id) &&
                           plausible_child(bytes, e, pos, tracks);
        if (!child && (e.header == 0 || !listed(segment_children, e.id))) return {pos, !clusters};
        if (e.unknown && (child || e.id != cluster_id)) return broken_at(pos);
        in_cluster = child || (e.id == cluster_id && e.unknown);
        clusters = clusters || e.id == cluster_id;
        pos += e.header;
        if (e.unknown) continue;
        if (e.size > static_cast<uint64_t>(bytes.limit() - pos)) return broken_at(bytes.limit());
        if (e.id == tracks_id) tracks = track_numbers(bytes, pos, pos + static_cast<int64_t>(e.size));
        pos += static_cast<int64_t>(e.size);
    }
    return broken_at(bytes.limit());
}

}  // namespace

// The EBML header and the Segment by their element sizes, or, when the Segment's size is unknown,
// by its children.
hit_size matroska(hit_bytes& bytes) {
    const ebml_element header = read_element(bytes, 0);
    if (header.header == 0 || header.unknown) return broken_at(0);
    if (header.size > static_cast<uint64_t>(bytes.limit())) return broken_at(bytes.limit());
    int64_t pos = header.header + static_cast<int64_t>(header.size);
    const ebml_element segment = read_element(bytes, pos);
    if (segment.header == 0 || segment.id != segment_id) return broken_at(pos);
    pos += segment.header;
    if (segment.unknown) return matroska_live(bytes, pos);
    if (segment.size > static_cast<uint64_t>(bytes.limit())) return broken_at(bytes.limit());
    return ends_at(bytes, pos + static_cast<int64_t>(segment.size));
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
    const be_bytes h = bytes.be(pos, static_cast<int32_t>(std::min<int64_t>(16, bytes.limit() - pos)));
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
