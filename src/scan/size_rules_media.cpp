#include <algorithm>
#include <array>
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
    const be_bytes h = bytes.be_up_to(pos, 16);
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
// Timestamp, SilentTracks, Position, PrevSize, SimpleBlock, BlockGroup, Void, CRC-32 (not the
// EncryptedBlock no writer uses).
constexpr std::array<uint64_t, 8> cluster_children = {0xE7, 0x5854, 0xA7, 0xAB, 0xA3, 0xA0, 0xEC, 0xBF};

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

// Whether the block whose data starts at `pos` (`length` bytes) belongs to one of the file's tracks.
bool block_of_a_track(hit_bytes& bytes, int64_t pos, uint64_t length, const std::vector<uint64_t>& tracks) {
    const be_bytes number = bytes.be_up_to(pos, static_cast<int32_t>(std::min<uint64_t>(8, length)));
    const ebml_number track = read_vint(number, 0, false);
    return track.length > 0 && (tracks.empty() || listed(tracks, track.value));
}

// Whether the BlockGroup [pos, end) holds a Block of one of the file's tracks among its first few
// children (a writer may put its BlockDuration first).
bool group_holds_a_block(hit_bytes& bytes, int64_t pos, int64_t end, const std::vector<uint64_t>& tracks) {
    for (int child = 0; child < 8 && pos < end; ++child) {
        const ebml_element e = read_element(bytes, pos);
        if (!inside(e, pos, end)) return false;
        if (e.id == 0xA1) return block_of_a_track(bytes, pos + e.header, e.size, tracks);
        pos += e.header + static_cast<int64_t>(e.size);
    }
    return false;
}

// Whether an element behind the last Cluster is what it seems, since bytes behind a live recording
// are otherwise read as more of it whenever their first byte happens to be an ID: numbers of at most
// 8 bytes, a 4-byte checksum, blocks of the file's tracks, a Cluster that starts with its
// Timestamp, padding of at most 64 KiB.
bool plausible_element(hit_bytes& bytes, const ebml_element& e, int64_t pos,
                       const std::vector<uint64_t>& tracks) {
    const int64_t data = pos + e.header;
    switch (e.id) {
        case 0xE7:
        case 0xA7:
        case 0xAB:
            return e.size <= 8;
        case 0xBF:
            return e.size == 4;
        case 0xEC:
            return e.size <= 65536;
        case 0xA3:
            return block_of_a_track(bytes, data, e.size, tracks);
        case 0xA0:
            return group_holds_a_block(bytes, data, data + static_cast<int64_t>(e.size), tracks);
        case cluster_id:
            return read_element(bytes, data).id == 0xE7;
        default:
            return true;
    }
}

// A Segment of unknown size, as live recorders write it: its children by their IDs and sizes, and
// those of a Cluster of unknown size, which ends where an element that is not its child begins. The
// file ends at the first element that is neither, whole when a Cluster came before. An element that
// would run past the limit is not taken: the file is cut before it. The limit reached at an
// element's end says nothing of what follows, so it is cut there too.
hit_size matroska_live(hit_bytes& bytes, int64_t pos) {
    std::vector<uint64_t> tracks;
    bool clusters = false;
    bool in_cluster = false;
    while (pos < bytes.limit()) {
        const ebml_element e = read_element(bytes, pos);
        const bool known = e.header > 0 && (clusters ? plausible_element(bytes, e, pos, tracks) : true);
        const bool child = in_cluster && known && listed(cluster_children, e.id);
        if (!child && (!known || !listed(segment_children, e.id))) return {pos, !clusters};
        if (e.unknown && (child || e.id != cluster_id)) return broken_at(pos);
        in_cluster = child || (e.id == cluster_id && e.unknown);
        clusters = clusters || e.id == cluster_id;
        if (!e.unknown && e.size > static_cast<uint64_t>(bytes.limit() - pos - e.header))
            return broken_at(pos);
        pos += e.header;
        if (e.unknown) continue;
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
        const uint8_t flags = h.u8(5);
        const uint32_t serial = h.u32(14);
        const uint32_t checksum = h.u32(22);
        const uint8_t segments = h.u8(26);
        const le_bytes lacing = bytes.le(pos + 27, segments);
        if (lacing.size() != segments) return broken_at(pos);
        int64_t body = 0;
        for (size_t i = 0; i < lacing.size(); ++i) body += lacing.u8(i);
        // A page is checked whole: one overwritten inside is where the stream breaks off.
        const le_bytes page = bytes.le(pos, static_cast<int32_t>(27 + segments + body));
        if (page.size() != static_cast<size_t>(27 + segments + body) || ogg_crc(page) != checksum)
            return broken_at(pos);
        const auto it = std::find(open.begin(), open.end(), serial);
        if ((flags & 0x02) && it == open.end() && open.size() < max_streams) open.push_back(serial);
        pos += static_cast<int64_t>(page.size());
        if (flags & 0x04) {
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
    // Frames that stop short of the length the encoder recorded were overwritten.
    if (frames == 0 || pos < stream_end) return broken_at(std::min(pos, bytes.limit()));
    if (bytes.le(pos, 3).equals(0, "TAG") && pos + 128 <= bytes.limit()) pos += 128;
    return {pos, false};
}

}  // namespace kvl::size_walkers
