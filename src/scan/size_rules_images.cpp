#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "scan/size_walkers.h"

namespace kvl::size_walkers {

namespace {

// The next marker after entropy-coded data: a 0xFF followed by neither a stuffed 0x00 nor a restart
// marker. When the data breaks off first (the limit, a read error or a zeroed sector), -1, and
// `walked` says where.
int64_t skip_entropy(hit_bytes& bytes, int64_t pos, int64_t& walked) {
    while (pos < bytes.limit()) {
        const int64_t sector_end = (pos / hit_bytes::sector + 1) * hit_bytes::sector;
        walked = pos;
        if (pos % hit_bytes::sector == 0 && bytes.zero_sector(pos)) return -1;
        const int64_t last = std::min(sector_end + 1, bytes.limit());
        const le_bytes view = bytes.le(pos, static_cast<int32_t>(last - pos));
        if (view.size() < 2) {
            walked = view.empty() ? pos : last;
            return -1;
        }
        const auto* ff = static_cast<const uint8_t*>(std::memchr(view.data(), 0xFF, view.size() - 1));
        if (!ff) {
            pos = sector_end;
            continue;
        }
        const int64_t at = pos + (ff - view.data());
        const uint8_t next = view.u8(static_cast<uint64_t>(ff - view.data()) + 1);
        if (next != 0x00 && (next < 0xD0 || next > 0xD7) && next != 0xFF) return at;
        pos = at + (next == 0xFF ? 1 : 2);
    }
    walked = bytes.limit();
    return -1;
}

// A view read in the byte order a TIFF header names ("MM": big-endian).
struct tiff_view {
    le_bytes bytes;
    bool big;
    uint64_t u16(uint64_t at) const { return big ? be_bytes(bytes).u16(at) : bytes.u16(at); }
    uint64_t u32(uint64_t at) const { return big ? be_bytes(bytes).u32(at) : bytes.u32(at); }
};

// The further images a multi-picture (MPF) APP2 segment at `segment` lists, as [start, end) in the
// hit: cameras append a large preview or a second view after the primary image's EOI. The index is a
// TIFF IFD inside the segment, whose offsets count from the TIFF header; the primary image has offset
// 0 and is left out.
std::vector<std::pair<int64_t, int64_t>> multi_picture_list(hit_bytes& bytes, int64_t segment, int length) {
    const le_bytes l = bytes.le(segment + 4, length - 2);
    std::vector<std::pair<int64_t, int64_t>> images;
    if (!l.equals(0, std::string_view("MPF\0", 4))) return images;
    const tiff_view v{l, l.equals(4, "MM")};
    constexpr uint64_t tiff = 4;
    const uint64_t ifd = tiff + v.u32(tiff + 4);
    for (uint64_t i = 0; i < v.u16(ifd) && l.fits(ifd + 2 + 12 * i, 12); ++i) {
        const uint64_t entry = ifd + 2 + 12 * i;
        if (v.u16(entry) != 0xB002) continue;
        const uint64_t list = tiff + v.u32(entry + 8);
        for (uint64_t k = 0; k < std::min<uint64_t>(v.u32(entry + 4) / 16, 64) && l.fits(list + 16 * k, 16);
             ++k) {
            const int64_t offset = v.u32(list + 16 * k + 8);
            const int64_t start = segment + 8 + offset;
            if (offset != 0)
                images.emplace_back(start, start + static_cast<int64_t>(v.u32(list + 16 * k + 4)));
        }
    }
    return images;
}

// Where the listed images that start with a JPEG's marker end; `beyond` when one starts past the
// limit, where it cannot be checked and the file is cut.
struct further_pictures {
    int64_t end = 0;
    bool beyond = false;
};

void add_multi_pictures(hit_bytes& bytes, int64_t segment, int length, further_pictures& found) {
    for (const auto& [start, end] : multi_picture_list(bytes, segment, length)) {
        if (start >= bytes.limit())
            found.beyond = true;
        else if (bytes.be(start, 3).equals(0, "\xFF\xD8\xFF"))
            found.end = std::max(found.end, end);
    }
}

}  // namespace

// Markers and their lengths up to EOI; a thumbnail inside APP1 lies within that segment's length, and
// the further images of a multi-picture file after the EOI, where its APP2 index says.
hit_size jpeg(hit_bytes& bytes) {
    int64_t pos = 2;
    further_pictures pictures;
    while (true) {
        const be_bytes b = bytes.be_up_to(pos, 4);
        if (b.size() < 2 || b.u8(0) != 0xFF) return broken_at(std::min(pos, bytes.limit()));
        const uint8_t marker = b.u8(1);
        if (marker == 0xD9) {
            const int64_t end = std::max(pos + 2, std::min(pictures.end, bytes.limit()));
            return {end, pictures.beyond || pictures.end > bytes.limit()};
        }
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const int length = b.u16(2);
        if (marker < 0xC0 || b.size() < 4 || length < 2) return broken_at(pos);
        if (marker == 0xE2) add_multi_pictures(bytes, pos, length, pictures);
        pos += 2 + length;
        if (marker == 0xDA) {
            int64_t walked = pos;
            const int64_t next = skip_entropy(bytes, pos, walked);
            if (next < 0) return broken_at(std::min(walked, bytes.limit()));
            pos = next;
        }
    }
}

// Chunks, each length + type + data + CRC, up to IEND.
hit_size png(hit_bytes& bytes) {
    int64_t pos = 8;
    while (true) {
        const be_bytes chunk = bytes.be(pos, 8);
        if (chunk.size() < 8 || chunk.u32(0) > 0x7FFFFFFF) return broken_at(pos);
        for (int i = 4; i < 8; ++i)
            if (!std::isalpha(chunk.u8(i))) return broken_at(pos);
        const int64_t next = pos + 12 + chunk.u32(0);
        if (chunk.equals(4, "IEND")) return ends_at(bytes, next);
        if (next > bytes.limit()) return broken_at(bytes.limit());
        pos = next;
    }
}

namespace {

// Data sub-blocks up to their zero terminator; -1 when they break off.
int64_t skip_sub_blocks(hit_bytes& bytes, int64_t pos) {
    while (true) {
        const le_bytes length = bytes.le(pos, 1);
        if (length.empty()) return -1;
        pos += 1 + length.u8(0);
        if (length.u8(0) == 0) return pos;
    }
}

int64_t color_table(uint8_t flags) {
    return (flags & 0x80) ? 3 * (int64_t{2} << (flags & 7)) : 0;
}

}  // namespace

// The screen descriptor, then images and extensions up to the trailer 0x3B.
hit_size gif(hit_bytes& bytes) {
    int64_t pos = 13 + color_table(bytes.le(10, 1).u8(0));
    while (true) {
        const le_bytes block = bytes.le(pos, 1);
        if (block.empty()) return broken_at(std::min(pos, bytes.limit()));
        const uint8_t kind = block.u8(0);
        if (kind == 0x3B) return {pos + 1, false};
        int64_t next = -1;
        if (kind == 0x21) {
            next = skip_sub_blocks(bytes, pos + 2);
        } else if (kind == 0x2C) {
            const le_bytes image = bytes.le(pos, 10);
            if (image.size() == 10) next = skip_sub_blocks(bytes, pos + 11 + color_table(image.u8(9)));
        }
        if (next < 0) return broken_at(pos);
        pos = next;
    }
}

// The file size field, trusted when it covers the headers and the pixels they describe. The 12-byte
// header of OS/2 bitmaps has 16-bit dimensions and no compression.
hit_size bmp(hit_bytes& bytes) {
    const le_bytes h = bytes.le_up_to(0, 54);
    const int64_t header = h.u32(14);
    const bool core = header == 12;
    if (h.size() < (core ? 26u : 54u)) return broken_at(0);
    const int64_t stated = h.u32(2);
    const int64_t pixels = h.u32(10);
    const int64_t width = core ? h.u16(18) : std::abs(static_cast<int64_t>(h.i32(18)));
    const int64_t height = core ? h.u16(20) : std::abs(static_cast<int64_t>(h.i32(22)));
    const int64_t row = (width * h.u16(core ? 24 : 28) + 31) / 32 * 4;
    const uint32_t compression = core ? 0 : h.u32(30);
    // Pixels beyond the limit cannot be there: the product saturates just past it.
    const int64_t raw = row > 0 && height > bytes.limit() / row ? bytes.limit() + 1 : row * height;
    const int64_t image = compression == 0 ? raw : h.u32(34);
    const int64_t needed = pixels + image;
    if (pixels < 14 + header || (image == 0 && compression != 0)) return broken_at(0);
    if (stated >= needed) return ends_at(bytes, stated);
    return {std::min(needed, bytes.limit()), true};
}

namespace {

// One IFD's entries as TIFF stores them (either byte order): the furthest byte any of them, their
// data or the strips and tiles they point to reaches, and the IFDs they lead to.
struct tiff_reader {
    hit_bytes& bytes;
    bool big;
    uint64_t read(int64_t at, int width) {
        const tiff_view v{bytes.le(at, width), big};
        if (v.bytes.size() < static_cast<size_t>(width)) return 0;
        return width == 2 ? v.u16(0) : v.u32(0);
    }
};

constexpr int type_sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
constexpr size_t max_ifds = 256;
constexpr uint64_t max_values = 16384;
// Real IFDs hold a few dozen entries; more is damage, and is not walked.
constexpr uint64_t max_entries = 1024;

// Offset + count pairs of a strip or tile table.
int64_t furthest_piece(tiff_reader& r, int64_t offsets, int64_t counts, uint64_t n, int offset_width,
                       int count_width) {
    int64_t end = 0;
    for (uint64_t i = 0; i < std::min(n, max_values); ++i)
        end = std::max<int64_t>(
            end, static_cast<int64_t>(r.read(offsets + static_cast<int64_t>(i) * offset_width, offset_width) +
                                      r.read(counts + static_cast<int64_t>(i) * count_width, count_width)));
    return end;
}

struct tiff_entry {
    uint16_t tag;
    int width;
    uint64_t count;
    int64_t where;  // the value, or where it lies
};

}  // namespace

// IFD chains (and the sub-IFDs raws keep their images in) to the furthest IFD, value, strip or tile.
hit_size tiff(hit_bytes& bytes) {
    tiff_reader r{bytes, bytes.le(0, 1).u8(0) == 'M'};
    std::vector<int64_t> queue = {static_cast<int64_t>(r.read(4, 4))};
    std::vector<int64_t> seen;
    int64_t end = 8;
    bool cut = false;
    while (!queue.empty() && seen.size() < max_ifds) {
        const int64_t ifd = queue.back();
        queue.pop_back();
        if (ifd == 0) continue;
        // An IFD met again is a loop, which no intact file has.
        if (std::find(seen.begin(), seen.end(), ifd) != seen.end()) {
            cut = true;
            continue;
        }
        seen.push_back(ifd);
        const le_bytes count_bytes = bytes.le(ifd, 2);
        if (count_bytes.size() < 2) {
            cut = true;
            continue;
        }
        const uint64_t n = std::min<uint64_t>(r.read(ifd, 2), max_entries);
        std::vector<tiff_entry> entries;
        for (uint64_t i = 0; i < n; ++i) {
            const int64_t at = ifd + 2 + static_cast<int64_t>(i) * 12;
            const uint64_t type = r.read(at + 2, 2);
            const int width = type < std::size(type_sizes) ? type_sizes[type] : 0;
            const uint64_t count = r.read(at + 4, 4);
            const bool inline_value = count * static_cast<uint64_t>(width) <= 4;
            const int64_t where = inline_value ? at + 8 : static_cast<int64_t>(r.read(at + 8, 4));
            if (!inline_value) end = std::max<int64_t>(end, where + static_cast<int64_t>(count) * width);
            entries.push_back({static_cast<uint16_t>(r.read(at, 2)), width, count, where});
        }
        const int64_t next_at = ifd + 2 + static_cast<int64_t>(n) * 12;
        end = std::max<int64_t>(end, next_at + 4);
        queue.push_back(static_cast<int64_t>(r.read(next_at, 4)));
        const auto find = [&](uint16_t tag) {
            const auto e = std::find_if(entries.begin(), entries.end(),
                                        [&](const tiff_entry& x) { return x.tag == tag; });
            return e == entries.end() ? nullptr : &*e;
        };
        for (const auto& [offsets_tag, counts_tag] :
             {std::pair<uint16_t, uint16_t>{273, 279}, {324, 325}, {513, 514}}) {
            const tiff_entry* offsets = find(offsets_tag);
            const tiff_entry* counts = find(counts_tag);
            if (offsets && counts && offsets->width > 0 && counts->width > 0) {
                const int64_t pieces =
                    offsets_tag == 513
                        ? static_cast<int64_t>(r.read(offsets->where, 4) + r.read(counts->where, 4))
                        : furthest_piece(r, offsets->where, counts->where,
                                         std::min(offsets->count, counts->count), offsets->width,
                                         counts->width);
                end = std::max(end, pieces);
            }
        }
        for (const uint16_t tag : {uint16_t{330}, uint16_t{34665}, uint16_t{34853}})
            if (const tiff_entry* sub = find(tag); sub && sub->width == 4)
                for (uint64_t i = 0; i < std::min<uint64_t>(sub->count, max_ifds); ++i)
                    queue.push_back(
                        static_cast<int64_t>(r.read(sub->where + static_cast<int64_t>(i) * 4, 4)));
    }
    if (seen.empty() || cut || end > bytes.limit()) return {std::min(end, bytes.limit()), true};
    return {end, false};
}

// The header, then the color data, resources and layers by their lengths, then the image data:
// raw, or run-length with a table of the rows' byte counts. The large document format (version 2)
// gives the layers' length and each row's count in twice the bytes.
hit_size psd(hit_bytes& bytes) {
    const be_bytes h = bytes.be(0, 26);
    const int version = h.u16(4);
    if (h.size() < 26 || (version != 1 && version != 2)) return broken_at(0);
    const int64_t channels = h.u16(12);
    const int64_t height = h.u32(14);
    const int64_t width = h.u32(18);
    const int64_t depth = h.u16(22);
    int64_t pos = 26;
    for (int section = 0; section < 3; ++section) {
        const unsigned field_width = section == 2 ? 4u * version : 4u;
        const be_bytes field = bytes.be(pos, static_cast<int32_t>(field_width));
        const uint64_t length = field.unsigned_n(0, field_width);
        if (field.size() < field_width || length > static_cast<uint64_t>(bytes.limit()))
            return broken_at(std::min(pos, bytes.limit()));
        pos += field_width + static_cast<int64_t>(length);
    }
    const be_bytes compression = bytes.be(pos, 2);
    if (compression.size() < 2) return broken_at(std::min(pos, bytes.limit()));
    pos += 2;
    const int64_t rows = channels * height;
    if (compression.u16(0) == 0) {
        // Raw pixels beyond the limit cannot be there: the product saturates just past it.
        const int64_t row_bytes = (width * depth + 7) / 8;
        if (rows > 0 && row_bytes > bytes.limit() / rows) return broken_at(bytes.limit());
        return ends_at(bytes, pos + rows * row_bytes);
    }
    if (compression.u16(0) != 1) return broken_at(pos);
    const unsigned count_width = 2u * version;
    int64_t data = 0;
    const int64_t per_view = hit_bytes::max_view / count_width;
    for (int64_t i = 0; i < rows; i += per_view) {
        const int64_t n = std::min<int64_t>(rows - i, per_view);
        const be_bytes counts = bytes.be(pos + count_width * i, static_cast<int32_t>(count_width * n));
        if (counts.size() < static_cast<size_t>(count_width * n)) return broken_at(pos);
        for (int64_t k = 0; k < n; ++k)
            data +=
                static_cast<int64_t>(counts.unsigned_n(static_cast<uint64_t>(k) * count_width, count_width));
    }
    return ends_at(bytes, pos + count_width * rows + data);
}

}  // namespace kvl::size_walkers
