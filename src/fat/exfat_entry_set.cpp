/*
 * Walks a directory's 32-byte entries and groups each file entry with its stream extension and
 * name entries into one exfat_entry. In the root it keeps the volume's bitmap, up-case and label
 * entries, and it collects the damage it finds as text. parse drives the walk: read_set returns
 * how many entries it took, so the walk moves past the whole set. The set checksum and the
 * whole-set test stand apart from the walk and work on any run of bytes.
 */
#include "fat/exfat_entry_set.h"

#include <algorithm>

#include "core/text.h"

namespace kvl {

namespace {

constexpr uint64_t entry_size = 32;
// Bit 7 of the type byte marks an entry in use; the type constants below hold it cleared, so (type
// & ~in_use) matches live and deleted entries alike.
constexpr uint8_t in_use = 0x80;
constexpr uint8_t file_type = 0x05;    // 0x85 in use
constexpr uint8_t stream_type = 0x40;  // 0xC0 in use
constexpr uint8_t name_type = 0x41;    // 0xC1 in use
constexpr uint8_t bitmap_type = 0x81;
constexpr uint8_t upcase_type = 0x82;
constexpr uint8_t label_type = 0x83;
// A file set has a stream extension and 1 to 17 name entries (255 characters of 15 each).
constexpr uint8_t min_secondaries = 2;
constexpr uint8_t max_secondaries = 18;

bool is_secondary(uint8_t type) {
    // Bit 6 marks secondary entries: the stream extension (0x40 or 0xC0) and name entries (0x41 or
    // 0xC1) both have it.
    return (type & 0x40) != 0;
}

exfat_time time_at(const le_bytes& set, uint64_t stamp, uint64_t centiseconds, uint64_t offset) {
    // An offset of 0 for centiseconds means the time has no 10 ms field, and 0 is used.
    return {set.u32(stamp), centiseconds ? set.u8(centiseconds) : uint8_t{0}, set.u8(offset)};
}

std::u16string where(uint64_t at) {
    return u" at byte " + decimal(static_cast<int64_t>(at)) + u" of its folder";
}

}  // namespace

uint16_t exfat_set_checksum(const le_bytes& set) {
    uint16_t sum = 0;
    for (uint64_t at = 0; at < set.size(); ++at) {
        // Bytes 2 and 3 hold the checksum itself.
        if (at == 2 || at == 3) continue;
        uint8_t byte = set.u8(at);
        // Each entry's type byte is counted with its in-use bit set: a deleted file entry's 0x05
        // counts as 0x85.
        if (at % entry_size == 0) byte |= in_use;
        sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
    }
    return sum;
}

bool exfat_whole_set_at(const le_bytes& directory, uint64_t at) {
    const uint8_t type = directory.u8(at);
    const uint8_t secondaries = directory.u8(at + 1);
    if ((type & ~in_use) != file_type || secondaries < min_secondaries || secondaries > max_secondaries ||
        !directory.fits(at, (uint64_t{secondaries} + 1) * entry_size))
        return false;
    const le_bytes set = directory.sub(at, (uint64_t{secondaries} + 1) * entry_size);
    const uint8_t live = type & in_use;
    const uint64_t name_length = set.u8(entry_size + 3);
    // A name needs ceil(length / 15) name entries after the stream extension: 20 characters need
    // 2, so at least 3 secondaries.
    if (name_length == 0 || (name_length + 14) / 15 > uint64_t{secondaries} - 1) return false;
    for (uint64_t e = 1; e <= secondaries; ++e) {
        const uint8_t entry = set.u8(e * entry_size);
        // Past the name, a set may carry other secondary entries (vendor extensions).
        const bool name = e >= 2 && e < 2 + (name_length + 14) / 15;
        const bool fits = e == 1 ? (entry & ~in_use) == stream_type
                                 : (name ? (entry & ~in_use) == name_type : is_secondary(entry));
        // Every secondary must have the file entry's in-use bit, or the set is mixed with another
        // one.
        if (!fits || (entry & in_use) != live) return false;
    }
    return exfat_set_checksum(set) == set.u16(2);
}

void exfat_entry_sets::parse(const le_bytes& directory, bool in_deleted_folder) {
    entries.clear();
    problems.clear();
    for (uint64_t at = 0; directory.fits(at, entry_size);) {
        const uint8_t type = directory.u8(at);
        // Type 0 ends the walk in folders in use too, so entries after it are never read.
        if (type == 0) break;  // the end of the directory: nothing was ever written after it
        if ((type & ~in_use) == file_type) {
            // read_set takes at least one entry, so the walk always moves forward.
            at += entry_size * read_set(directory, at, in_deleted_folder);
            continue;
        }
        // Entries that are not file entries are read only in live folders, so a deleted folder
        // cannot replace the bitmap, up-case table or label; other types are passed over.
        if (!in_deleted_folder) read_volume_entry(directory.sub(at, entry_size));
        at += entry_size;
    }
}

void exfat_entry_sets::read_volume_entry(const le_bytes& entry) {
    switch (entry.u8(0)) {
        case bitmap_type:
            // Bit 0 of the flags byte picks the FAT the bitmap goes with. The data length serves
            // as both lengths, and the chain is followed.
            bitmaps[entry.u8(1) & 1] = {entry.u32(20), entry.u64(24), entry.u64(24), false};
            break;
        case upcase_type:
            upcase = {entry.u32(20), entry.u64(24), entry.u64(24), false};
            break;
        case label_type:
            label.clear();
            // At most 11 UTF-16 characters, however many the count byte claims.
            for (int i = 0; i < std::min<int>(entry.u8(1), 11); ++i)
                label.push_back(static_cast<char16_t>(entry.u16(2 + 2 * i)));
            break;
        default:
            break;
    }
}

uint64_t exfat_entry_sets::read_set(const le_bytes& directory, uint64_t at, bool in_deleted_folder) {
    const uint8_t live = directory.u8(at) & in_use;
    const uint8_t secondaries = directory.u8(at + 1);
    if (secondaries < min_secondaries || secondaries > max_secondaries) {
        if (live)
            problems.push_back(u"A file entry" + where(at) + u" counts " + decimal(secondaries) +
                               u" entries after it; it is skipped");
        // Only the file entry is skipped, and the walk goes on with the entry after it; a deleted
        // one with a bad count is not told.
        return 1;
    }
    // The set ends early at the end of the bytes or at an entry that is not one of its own (a
    // deleted set's slots may have been taken by another).
    uint64_t count = 1;
    // Counting stops at the first entry that is not secondary or has another in-use bit, so count
    // ends at no more than secondaries + 1.
    while (count <= secondaries && directory.fits(at + count * entry_size, entry_size) &&
           is_secondary(directory.u8(at + count * entry_size)) &&
           (directory.u8(at + count * entry_size) & in_use) == live)
        ++count;
    const le_bytes set = directory.sub(at, count * entry_size);
    if ((set.u8(entry_size) & ~in_use) != stream_type) {
        if (live)
            problems.push_back(u"A file entry" + where(at) + u" has no stream extension; it is skipped");
        return count;
    }
    exfat_entry entry;
    entry.attributes = set.u16(4);
    // Deleted when its own bit is clear or its folder is deleted; in_deleted_folder is set only
    // when its own bit is still set.
    entry.deleted = !live || in_deleted_folder;
    entry.in_deleted_folder = live && in_deleted_folder;
    entry.created = time_at(set, 8, 20, 22);
    entry.modified = time_at(set, 12, 21, 23);
    entry.accessed = time_at(set, 16, 0, 24);
    const le_bytes stream = set.sub(entry_size, entry_size);
    // First cluster at byte 20, length at 24, valid length at 8; bit 1 of the stream's flags marks
    // a single run with no FAT chain.
    entry.data = {stream.u32(20), stream.u64(24), stream.u64(8), (stream.u8(1) & 2) != 0};
    const uint8_t name_length = stream.u8(3);
    // Only name entries add characters, and only up to the stated length: 20 characters take 15
    // from the first and 5 from the second.
    for (uint64_t e = 2; e < count; ++e)
        if ((set.u8(e * entry_size) & ~in_use) == name_type)
            for (uint64_t i = 0; i < 15 && entry.name.size() < name_length; ++i)
                entry.name.push_back(static_cast<char16_t>(set.u16(e * entry_size + 2 + 2 * i)));
    const std::u16string quoted = entry.name.empty() ? u"a nameless file" : u"\"" + entry.name + u"\"";
    // The checksum is compared only for a complete set; a cut or mismatched set is still listed,
    // with its problem noted.
    if (count <= secondaries)
        problems.push_back(u"The entries of " + quoted + where(at) + u" end after " + decimal(count - 1) +
                           u" of its " + decimal(secondaries) + u" secondary entries");
    else if (exfat_set_checksum(set) != set.u16(2))
        problems.push_back(u"The entries of " + quoted + where(at) + u" do not match their checksum");
    entries.push_back(std::move(entry));
    return count;
}

file_entry exfat_entry::entry() const {
    file_entry out;
    out.name = name;
    out.folder = is_directory();
    out.deleted = deleted;
    // A length above INT64_MAX is capped before the signed conversion.
    out.size = static_cast<int64_t>(std::min<uint64_t>(data.length, INT64_MAX));
    out.created = disk_time::exfat(created.stamp, created.centiseconds, created.utc_offset);
    out.modified = disk_time::exfat(modified.stamp, modified.centiseconds, modified.utc_offset);
    out.accessed = disk_time::exfat(accessed.stamp, 0, accessed.utc_offset);
    // The first cluster is the reference recovery reads the data from.
    out.reference = data.first_cluster;
    return out;
}

}  // namespace kvl
