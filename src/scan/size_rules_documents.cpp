#include <algorithm>
#include <cctype>

#include "scan/size_walkers.h"

namespace kvl::size_walkers {

namespace {

// Whether an incremental update follows the "%%EOF" ending at `pos`: after blank space, another
// object ("12 0 obj"), a cross-reference section or a comment, but not the header of the next file.
bool update_follows(hit_bytes& bytes, int64_t pos) {
    const le_bytes after = bytes.le_up_to(pos, 64);
    size_t i = 0;
    const auto skip = [&](auto&& keep) {
        const size_t from = i;
        while (i < after.size() && keep(after.u8(i))) ++i;
        return i > from;
    };
    const auto digit = [](uint8_t c) { return std::isdigit(c) != 0; };
    const auto space = [](uint8_t c) { return std::isspace(c) != 0; };
    skip(space);
    if (after.equals(i, "xref")) return true;
    if (after.equals(i, "%")) return !after.equals(i, "%%EOF") && !after.equals(i, "%PDF-");
    return skip(digit) && skip(space) && skip(digit) && skip(space) && after.equals(i, "obj");
}

// The next "startxref" from `pos` on, passing over the objects' "endobj"s; -1 when a stretch longer
// than any object (a sixteenth of the cap, at least 1 MiB) holds neither: what overwrote the file is
// not searched on to the cap.
int64_t next_startxref(hit_bytes& bytes, int64_t pos) {
    const int64_t gap = std::max<int64_t>(bytes.cap() / 16, 1 << 20);
    while (true) {
        const hit_bytes::marker m = bytes.find_before_zeros(pos, pos + gap, {"startxref", "endobj"});
        if (m.at < 0 || m.which == 0) return m.at;
        pos = m.at + 6;
    }
}

}  // namespace

// The "%%EOF" after the last "startxref": each incremental update appends another pair, so the walk
// goes on while an update follows. The end of line after the marker belongs to the file.
hit_size pdf(hit_bytes& bytes) {
    int64_t pos = 0;
    int64_t end = -1;
    while (true) {
        const int64_t xref = next_startxref(bytes, pos);
        if (xref < 0) break;
        const int64_t eof = bytes.find_before_zeros(xref, xref + (1 << 20), {"%%EOF"}).at;
        if (eof < 0) break;
        end = eof + 5;
        const le_bytes eol = bytes.le_up_to(end, 2);
        if (eol.equals(0, "\r\n"))
            end += 2;
        else if (eol.size() > 0 && (eol.u8(0) == '\n' || eol.u8(0) == '\r'))
            end += 1;
        if (!update_follows(bytes, end)) return {end, false};
        pos = end;
    }
    // An update announced but never closed leaves the file as its last complete revision; with no
    // complete revision at all, the hit keeps the expected size, marked cut.
    return end < 0 ? broken_at(0) : hit_size{end, false};
}

namespace {

constexpr uint32_t free_sector = 0xFFFFFFFF;

// The FAT sectors the header lists (the first 109) and those of the DIFAT chain after them; a chain
// that comes back to a sector it passed is damaged.
std::vector<uint32_t> ole2_fat_sectors(hit_bytes& bytes, int64_t sector_size, uint32_t count, bool& looped) {
    std::vector<uint32_t> fat;
    const le_bytes header = bytes.le(0, 512);
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 109); ++i) fat.push_back(header.u32(76 + 4 * i));
    uint32_t difat = header.u32(68);
    std::vector<uint32_t> passed;
    const int64_t per_sector = sector_size / 4 - 1;
    while (fat.size() < count && difat < 0xFFFFFFFA) {
        if (std::find(passed.begin(), passed.end(), difat) != passed.end()) {
            looped = true;
            break;
        }
        passed.push_back(difat);
        const le_bytes d = bytes.le((int64_t{difat} + 1) * sector_size, static_cast<int32_t>(sector_size));
        if (d.empty()) break;
        for (int64_t i = 0; i < per_sector && fat.size() < count; ++i)
            fat.push_back(d.u32(4 * static_cast<uint64_t>(i)));
        difat = d.u32(4 * static_cast<uint64_t>(per_sector));
    }
    return fat;
}

}  // namespace

// The header gives the sector size and the FAT; the file ends with the highest sector the FAT does
// not mark free (the header takes the place of sector -1).
hit_size ole2(hit_bytes& bytes) {
    const le_bytes h = bytes.le(0, 512);
    if (h.size() < 512 || (h.u16(30) != 9 && h.u16(30) != 12)) return broken_at(0);
    const int64_t sector_size = int64_t{1} << h.u16(30);
    const uint32_t count = h.u32(44);
    if (count == 0 || count > bytes.limit() / sector_size) return broken_at(512);
    bool looped = false;
    const std::vector<uint32_t> fat = ole2_fat_sectors(bytes, sector_size, count, looped);
    if (looped || fat.size() < count) return broken_at(512);
    const int64_t per_sector = sector_size / 4;
    for (size_t k = fat.size(); k-- > 0;) {
        const le_bytes entries =
            bytes.le((int64_t{fat[k]} + 1) * sector_size, static_cast<int32_t>(sector_size));
        if (entries.empty()) return broken_at(std::min(bytes.limit(), (int64_t{fat[k]} + 1) * sector_size));
        for (int64_t i = per_sector; i-- > 0;)
            if (entries.u32(4 * static_cast<uint64_t>(i)) != free_sector)
                return ends_at(bytes, (static_cast<int64_t>(k) * per_sector + i + 2) * sector_size);
    }
    return broken_at(sector_size);
}

// The page size times the page count, when the header's count is current (its change counter
// matches the one the count was written with).
hit_size sqlite(hit_bytes& bytes) {
    const be_bytes h = bytes.be(0, 100);
    if (h.size() < 100) return broken_at(0);
    const int64_t page = h.u16(16) == 1 ? 65536 : h.u16(16);
    if (page < 512 || (page & (page - 1)) || h.u32(28) == 0 || h.u32(24) != h.u32(92)) return broken_at(0);
    return ends_at(bytes, page * h.u32(28));
}

namespace {

// Where a COFF symbol table (left in programs that were not stripped) ends with the string table
// behind it, whose first 4 bytes give its length; 0 without one.
int64_t symbol_table_end(hit_bytes& bytes, int64_t table, int64_t symbols) {
    const int64_t strings = table + symbols * 18;
    if (table == 0 || symbols == 0) return 0;
    const le_bytes length = bytes.le(strings, 4);
    if (length.size() < 4 || length.u32(0) < 4) return 0;
    return strings + length.u32(0);
}

}  // namespace

// The furthest end of the headers, the sections' raw data, the symbol table and the certificate
// table (which lies after the sections and is addressed by file offset).
hit_size pe(hit_bytes& bytes) {
    const int64_t header = bytes.le(0x3C, 4).u32(0);
    const le_bytes coff = bytes.le(header, 24);
    if (coff.size() < 24 || !coff.equals(0, std::string_view("PE\0\0", 4))) return broken_at(0);
    const int64_t section_count = coff.u16(6);
    const int64_t symbol_table = coff.u32(12);
    const int64_t symbols = coff.u32(16);
    const int64_t optional_size = coff.u16(20);
    const int64_t optional = header + 24;
    const le_bytes opt = bytes.le(optional, static_cast<int32_t>(optional_size));
    if (opt.size() < 2) return broken_at(0);
    const uint64_t directories = opt.u16(0) == 0x20B ? 112 : 96;
    int64_t end = opt.u32(60);  // the size of the headers
    if (opt.fits(directories + 4 * 8, 8))
        end = std::max<int64_t>(end, int64_t{opt.u32(directories + 32)} + opt.u32(directories + 36));
    const int64_t sections = optional + optional_size;
    for (int64_t i = 0; i < section_count; ++i) {
        const le_bytes s = bytes.le(sections + 40 * i, 40);
        if (s.size() < 40) return broken_at(std::min(sections + 40 * i, bytes.limit()));
        if (s.u32(16) > 0) end = std::max<int64_t>(end, int64_t{s.u32(20)} + s.u32(16));
    }
    return ends_at(bytes, std::max(end, symbol_table_end(bytes, symbol_table, symbols)));
}

}  // namespace kvl::size_walkers
