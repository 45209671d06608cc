#include <algorithm>

#include "scan/size_walkers.h"

namespace kvl::size_walkers {

namespace {

// Local entries with their sizes in the header; the first with a data descriptor (sizes after the
// data) or the central directory ends the walk.
int64_t skip_local_entries(hit_bytes& bytes) {
    int64_t pos = 0;
    while (true) {
        const le_bytes h = bytes.le(pos, 30);
        if (h.size() < 30 || !h.equals(0, "PK\x03\x04") || (h.u16(6) & 0x08)) return pos;
        const int64_t next = pos + 30 + h.u16(26) + h.u16(28) + h.u32(18);
        if (next > bytes.limit()) return pos;
        pos = next;
    }
}

}  // namespace

// The end of central directory record whose directory ends right before it, plus its comment. A
// ZIP64 archive has its own records before that one, which the check passes over.
hit_size zip(hit_bytes& bytes) {
    int64_t pos = skip_local_entries(bytes);
    while (true) {
        const int64_t found = bytes.find(pos, bytes.limit(), "PK\x05\x06");
        if (found < 0) return broken_at(std::max<int64_t>(pos, 30));
        const le_bytes end = bytes.le(found, 22);
        if (end.size() < 22) return broken_at(found);
        const bool zip64 = end.u32(16) == 0xFFFFFFFF && bytes.le(found - 20, 4).equals(0, "PK\x06\x07");
        if (zip64 || int64_t{end.u32(16)} + end.u32(12) == found)
            return ends_at(bytes, found + 22 + end.u16(20));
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
