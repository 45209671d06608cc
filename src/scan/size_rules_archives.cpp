#include <algorithm>

#include "scan/deflate_end.h"
#include "scan/size_walkers.h"

namespace kvl::size_walkers {

namespace {

// Where the data descriptor after an entry's data ends: its optional signature, the CRC, then the
// sizes in 4 bytes or, for a ZIP64 entry, 8; the compressed size must be the data's. -1 otherwise.
int64_t skip_data_descriptor(hit_bytes& bytes, int64_t pos, int64_t data_length, bool zip64) {
    const le_bytes d = bytes.le_up_to(pos, 24);
    const uint64_t at = d.equals(0, "PK\x07\x08") ? 4 : 0;
    const unsigned width = zip64 ? 8 : 4;
    if (!d.fits(at + 4, 2 * width) || d.unsigned_n(at + 4, width) != static_cast<uint64_t>(data_length))
        return -1;
    return pos + static_cast<int64_t>(at + 4 + 2 * width);
}

// A local entry's header as the walk needs it. An entry with the ZIP64 extra field (0x0001) keeps
// its sizes there when the header's are all ones, and has 8-byte sizes in its data descriptor.
struct local_entry {
    int64_t data = 0;
    int64_t compressed = 0;
    bool streamed = false;  // sizes in a data descriptor after the data
    bool deflated = false;
    bool encrypted = false;
    bool zip64 = false;
};

local_entry read_local_entry(hit_bytes& bytes, int64_t pos, le_bytes h) {
    local_entry e;
    const uint16_t flags = h.u16(6);
    const int64_t name = h.u16(26);
    const int64_t extra = h.u16(28);
    e.data = pos + 30 + name + extra;
    e.compressed = h.u32(18);
    e.streamed = (flags & 0x08) != 0;
    e.deflated = h.u16(8) == 8;
    e.encrypted = (flags & 0x41) != 0;
    const le_bytes fields = bytes.le(pos + 30 + name, static_cast<int32_t>(extra));
    for (uint64_t at = 0; fields.fits(at, 4); at += 4 + fields.u16(at + 2)) {
        if (fields.u16(at) != 0x0001) continue;
        e.zip64 = true;
        if (e.compressed == 0xFFFFFFFF && fields.u16(at + 2) >= 16 && fields.fits(at + 12, 8))
            e.compressed = static_cast<int64_t>(std::min<uint64_t>(fields.u64(at + 12), INT64_MAX / 2));
        break;
    }
    return e;
}

// How the walk over one local entry came out: the next record's offset, or why there is none.
struct entry_step {
    enum outcome { not_an_entry, measured, broken, no_length } kind = not_an_entry;
    int64_t next = -1;
};

// The entry at `pos` by the size in its header or, written by a stream (sizes in a data descriptor
// after the data), by where its deflate data ends. An entry whose length cannot be told (streamed,
// encrypted or with another method, and no size given) has no length.
entry_step local_entry_end(hit_bytes& bytes, int64_t pos) {
    const le_bytes h = bytes.le(pos, 30);
    if (h.size() < 30 || !h.equals(0, "PK\x03\x04")) return {};
    const local_entry e = read_local_entry(bytes, pos, h);
    if (e.compressed == 0xFFFFFFFF) return {entry_step::no_length};
    int64_t length = e.compressed;
    if (e.streamed && length == 0) {
        if (!e.deflated || e.encrypted) return {entry_step::no_length};
        length = deflate_end(bytes, e.data) - e.data;
        if (length <= 0) return {entry_step::broken};
    }
    const int64_t next =
        e.streamed ? skip_data_descriptor(bytes, e.data + length, length, e.zip64) : e.data + length;
    if (next < 0 || next > bytes.limit()) return {entry_step::broken};
    return {entry_step::measured, next};
}

// Local entries by their lengths, up to the first other record (the central directory, or what
// overwrote the archive) or an entry the walk cannot measure; `last` says which.
int64_t skip_local_entries(hit_bytes& bytes, entry_step& last) {
    int64_t pos = 0;
    while (true) {
        last = local_entry_end(bytes, pos);
        if (last.kind != entry_step::measured) return pos;
        pos = last.next;
    }
}

// An Android package's signing block, between the entries and the central directory: its size, its
// pairs, and a magic at its end. The signer may start it at the next 4 KiB, after zeros.
int64_t skip_signing_block(hit_bytes& bytes, int64_t pos) {
    constexpr int64_t page = 4096;
    const int64_t aligned = (pos + page - 1) / page * page;
    const le_bytes gap = bytes.le(pos, static_cast<int32_t>(aligned - pos));
    const bool zeros = gap.size() == static_cast<size_t>(aligned - pos) &&
                       std::all_of(gap.data(), gap.data() + gap.size(), [](uint8_t b) { return b == 0; });
    for (const int64_t at : {pos, aligned}) {
        if (at != pos && !zeros) break;
        const uint64_t size = bytes.le(at, 8).u64(0);
        if (size < 24 || size > static_cast<uint64_t>(bytes.limit())) continue;
        const int64_t end = at + 8 + static_cast<int64_t>(size);
        if (bytes.le(end - 16, 16).equals(0, "APK Sig Block 42")) return end;
    }
    return pos;
}

// The central directory's records by their lengths, then the ZIP64 end record and its locator;
// where the end of central directory record should follow.
int64_t skip_directory(hit_bytes& bytes, int64_t pos) {
    while (true) {
        const le_bytes h = bytes.le(pos, 46);
        if (h.size() < 46 || !h.equals(0, "PK\x01\x02")) break;
        pos += 46 + h.u16(28) + h.u16(30) + h.u16(32);
    }
    const le_bytes zip64 = bytes.le(pos, 12);
    if (zip64.equals(0, "PK\x06\x06") && zip64.u64(4) < static_cast<uint64_t>(bytes.limit()))
        pos += 12 + static_cast<int64_t>(zip64.u64(4));
    if (bytes.le(pos, 4).equals(0, "PK\x06\x07")) pos += 20;
    return pos;
}

}  // namespace

// Local entries, the central directory and its closing record by their lengths, up to that record's
// comment. An entry whose deflate data does not decode or whose sizes do not check out is where the
// archive was overwritten or cut. An entry with no length to walk by (streamed, encrypted or with
// another method, and no size given) leaves a search for the closing record: one whose directory
// ends right before it, or that follows a ZIP64 locator.
hit_size zip(hit_bytes& bytes) {
    entry_step last;
    int64_t pos = skip_local_entries(bytes, last);
    if (last.kind == entry_step::broken) return broken_at(std::max<int64_t>(pos, 30));
    if (last.kind == entry_step::not_an_entry) {
        pos = skip_signing_block(bytes, pos);
        pos = skip_directory(bytes, pos);
        const le_bytes end = bytes.le(pos, 22);
        if (!end.equals(0, "PK\x05\x06")) return broken_at(std::max<int64_t>(pos, 30));
        return ends_at(bytes, pos + 22 + end.u16(20));
    }
    while (true) {
        const int64_t found = bytes.find_before_zeros(pos, bytes.limit(), {"PK\x05\x06"}).at;
        if (found < 0) return broken_at(std::max<int64_t>(pos, 30));
        const le_bytes end = bytes.le(found, 22);
        if (end.size() < 22) return broken_at(found);
        const int64_t directory_end = int64_t{end.u32(16)} + end.u32(12);
        const int64_t comment = end.u16(20);
        if (directory_end == found || bytes.le(found - 20, 4).equals(0, "PK\x06\x07"))
            return ends_at(bytes, found + 22 + comment);
        pos = found + 1;
    }
}

namespace {

// A RAR 5 variable-length number: 7 bits a byte, the top bit says more follow.
bool rar_vint(le_bytes b, uint64_t& at, uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (!b.fits(at, 1)) return false;
        const uint8_t byte = b.u8(at++);
        value |= uint64_t{byte & 0x7Fu} << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

hit_size rar4(hit_bytes& bytes) {
    int64_t pos = 7;
    while (true) {
        const le_bytes h = bytes.le_up_to(pos, 11);
        if (h.size() < 7 || h.u16(5) < 7) return broken_at(pos);
        int64_t size = h.u16(5);
        if (h.u16(3) & 0x8000) size += h.u32(7);
        pos += size;
        if (h.u8(2) == 0x7B) return ends_at(bytes, pos);
        if (pos > bytes.limit()) return broken_at(bytes.limit());
    }
}

hit_size rar5(hit_bytes& bytes) {
    int64_t pos = 8;
    while (true) {
        const le_bytes h = bytes.le_up_to(pos, 32);
        uint64_t at = 4;
        uint64_t header_size = 0, type = 0, flags = 0, extra = 0, data = 0;
        if (!rar_vint(h, at, header_size) || header_size == 0 || header_size > (uint64_t{1} << 21))
            return broken_at(pos);
        const uint64_t body = at;
        if (!rar_vint(h, at, type) || !rar_vint(h, at, flags)) return broken_at(pos);
        if ((flags & 1) && !rar_vint(h, at, extra)) return broken_at(pos);
        if ((flags & 2) && !rar_vint(h, at, data)) return broken_at(pos);
        if (data > static_cast<uint64_t>(bytes.limit())) return broken_at(bytes.limit());
        pos += static_cast<int64_t>(body + header_size + data);
        if (type == 5) return ends_at(bytes, pos);
        if (pos > bytes.limit()) return broken_at(bytes.limit());
    }
}

}  // namespace

// Blocks by their header and data sizes up to the end-of-archive block, in either version.
hit_size rar(hit_bytes& bytes) {
    return bytes.le(6, 1).u8(0) == 0x01 ? rar5(bytes) : rar4(bytes);
}

// The start header says where the closing header lies and how long it is.
hit_size seven_zip(hit_bytes& bytes) {
    const le_bytes h = bytes.le(0, 32);
    if (h.size() < 32) return broken_at(0);
    const uint64_t offset = h.u64(12);
    const uint64_t size = h.u64(20);
    const auto limit = static_cast<uint64_t>(bytes.limit());
    if (offset > limit || size > limit) return broken_at(bytes.limit());
    return ends_at(bytes, static_cast<int64_t>(32 + offset + size));
}

}  // namespace kvl::size_walkers
