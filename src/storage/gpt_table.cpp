/*
 * Finds and reads a disk's GUID partition table. gpt_header::parse takes a header's fields from
 * its sector, then header_fault checks its signature, size, CRC32, own position and whether its
 * entry array fits the disk. load then reads that array in whole sectors, and parse_gpt_entries
 * checks the array's CRC32 and keeps the used entries. Each fault is a phrase that passes up
 * through load: read tries the primary at sector 1 and then backups and reports what failed, while
 * read_at tries one sector quietly. leads_to_gpt decides from a disk's first sectors whether it
 * holds a GPT, and guid_text and gpt_type_name turn a type GUID into text.
 */
#include "storage/gpt_table.h"

#include <algorithm>

#include "core/crc32.h"
#include "core/text.h"
#include "storage/disk_storage.h"
#include "storage/partition_table.h"

namespace kvl {

namespace {

// 92 is where the last field that parse reads ends: the entries' CRC32 at offset 88 plus its 4
// bytes.
constexpr uint32_t min_header_size = 92;
// An entry of at least 128 bytes holds the whole name: 56 + 36 units × 2 bytes = 128.
constexpr uint32_t min_entry_size = 128;
constexpr uint32_t max_entry_size = 4096;
// Tables hold 128 entries of 128 bytes; anything past 4 MiB is no table a tool writes.
constexpr int64_t max_entries_bytes = 4 * 1024 * 1024;
constexpr size_t name_offset = 56;
constexpr size_t name_units = 36;

// Pairs a GUID's text, in guid_text's uppercase form, with a caption for gpt_type_name.
struct type_name {
    const char16_t* guid;
    const char16_t* name;
};

constexpr type_name type_names[] = {
    {u"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", u"Microsoft basic data"},
    {u"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", u"EFI system"},
    {u"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", u"Microsoft reserved"},
    {u"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", u"Windows recovery"},
    {u"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", u"Microsoft LDM metadata"},
    {u"AF9B60A0-1431-4F62-BC68-3311714A69AD", u"Microsoft LDM data"},
    {u"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", u"Microsoft Storage Spaces"},
    {u"0FC63DAF-8483-4772-8E79-3D69D8477DE4", u"Linux filesystem"},
    {u"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", u"Linux swap"},
    {u"E6D6D379-F507-44C2-A23C-238F2A3DF928", u"Linux LVM"},
    {u"A19D880F-05FC-4D3B-A006-743F0F84911E", u"Linux RAID"},
    {u"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", u"Linux home"},
    {u"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", u"Linux root (x86-64)"},
    {u"BC13C2FF-59E6-4262-A352-B275FD6F7172", u"Linux extended boot"},
    {u"21686148-6449-6E6F-744E-656564454649", u"BIOS boot"},
    {u"48465300-0000-11AA-AA11-00306543ECAC", u"Apple HFS+"},
    {u"7C3457EF-0000-11AA-AA11-00306543ECAC", u"Apple APFS"},
    {u"426F6F74-0000-11AA-AA11-00306543ECAC", u"Apple boot"},
    {u"516E7CB6-6ECF-11D6-8FF8-00022D09712B", u"FreeBSD UFS"},
};

// Copies the 16 bytes in disk order; guid_text does the reordering for display.
disk_guid guid_at(const le_bytes& bytes, size_t offset) {
    disk_guid guid{};
    for (size_t i = 0; i < guid.size(); ++i) guid[i] = bytes.u8(offset + i);
    return guid;
}

// The name up to its first NUL; control characters would break a caption or a terminal line.
std::u16string entry_name(const le_bytes& entry) {
    std::u16string name;
    for (size_t i = 0; i < name_units; ++i) {
        const char16_t unit = entry.u16(name_offset + 2 * i);
        if (unit == 0) break;
        name += unit < 0x20 || unit == 0x7F ? u'?' : unit;
    }
    return name;
}

std::u16string header_fault(const gpt_header& header, const le_bytes& sector, uint64_t at,
                            int64_t disk_sectors) {
    const uint32_t size = sector.u32(12);
    if (size < min_header_size || size > sector.size())
        return u"its header size " + decimal(size) + u" is not valid";
    // The CRC covers only the header's own size bytes, not the rest of the sector, and the stored
    // CRC field (bytes 16 to 19) is zeroed before the sum is taken.
    std::vector<uint8_t> copy(sector.data(), sector.data() + size);
    std::fill_n(copy.begin() + 16, 4, 0);
    if (crc32(le_bytes(copy.data(), copy.size())) != sector.u32(16))
        return u"its header CRC32 does not match";
    if (header.own_sector != at)
        return u"it says it lies at sector " + decimal(static_cast<int64_t>(header.own_sector));
    if (header.entry_size < min_entry_size || header.entry_size > max_entry_size ||
        header.entry_size % 8 != 0)
        return u"its entry size " + decimal(header.entry_size) + u" is not valid";
    if (header.entry_count == 0 || header.entries_bytes() > max_entries_bytes)
        return u"its entry count " + decimal(header.entry_count) + u" is not valid";
    // This is the array's length in sectors, rounded up. For example, 128 entries × 128 bytes =
    // 16384 bytes, which is 32 sectors of 512 bytes, so entries_sector may be at most disk_sectors
    // − 32.
    const int64_t array_sectors = (header.entries_bytes() + static_cast<int64_t>(sector.size()) - 1) /
                                  static_cast<int64_t>(sector.size());
    // The first test rejects an entries_sector too large for int64 before the cast in the second
    // test could make it negative.
    if (header.entries_sector >= static_cast<uint64_t>(std::max<int64_t>(disk_sectors, 0)) ||
        static_cast<int64_t>(header.entries_sector) > disk_sectors - array_sectors)
        return u"its entry array lies past the end of the disk";
    return {};
}

}  // namespace

// The fields are stored before they are checked, so a faulty header still holds what its sector
// said; read relies on this to find the backup through other_sector.
std::u16string gpt_header::parse(const le_bytes& sector, uint64_t at, int64_t disk_sectors) {
    if (!sector.equals(0, "EFI PART")) return u"it has no GPT signature";
    own_sector = sector.u64(24);
    other_sector = sector.u64(32);
    entries_sector = sector.u64(72);
    entry_count = sector.u32(80);
    entry_size = sector.u32(84);
    entries_crc = sector.u32(88);
    return header_fault(*this, sector, at, disk_sectors);
}

std::u16string parse_gpt_entries(const le_bytes& array, const gpt_header& header,
                                 std::vector<gpt_partition>& out, std::vector<uint32_t>& left_out) {
    // The CRC covers exactly entry_count × entry_size bytes, not the padding that load adds to
    // fill the last sector.
    const le_bytes entries = array.sub(0, static_cast<uint64_t>(header.entries_bytes()));
    if (entries.empty() || crc32(entries) != header.entries_crc) return u"its entries' CRC32 does not match";
    // The outputs are cleared only after the CRC matches, so a damaged array leaves the previous
    // partitions in place.
    out.clear();
    left_out.clear();
    for (uint32_t slot = 0; slot < header.entry_count; ++slot) {
        const le_bytes entry = entries.sub(uint64_t{slot} * header.entry_size, header.entry_size);
        gpt_partition partition{slot,          guid_at(entry, 0), entry.u64(32),
                                entry.u64(40), entry.u64(48),     entry_name(entry)};
        // A slot whose type GUID is all zeros is skipped without being reported.
        if (partition.type == disk_guid{}) continue;
        // Sectors past 2^48 lie beyond any disk, and would overflow a byte offset.
        if (partition.first_sector > partition.last_sector || partition.last_sector >> 48 != 0) {
            left_out.push_back(slot);
            continue;
        }
        out.push_back(std::move(partition));
    }
    return {};
}

std::u16string gpt_table::load(disk_storage& disk, uint64_t at, gpt_header& header) {
    const int32_t s = disk.sector_size;
    // std::max keeps a negative sector size from becoming a huge vector length; the test below
    // then rejects it anyway.
    std::vector<uint8_t> sector(static_cast<size_t>(std::max(s, 0)));
    // The bound on `at` keeps the byte offset at × s within int64.
    if (s < 512 || at > static_cast<uint64_t>(INT64_MAX / s) || !disk.seek_sector(static_cast<int64_t>(at)) ||
        !disk.read(sector.data(), s))
        return u"its header cannot be read";
    std::u16string fault = header.parse(le_bytes(sector), at, disk.total_sectors);
    if (!fault.empty()) return fault;
    // Rounds up to whole sectors. For example, 130 × 128 = 16640 bytes with s = 512 gives 33
    // sectors, which is 16896 bytes.
    const int64_t bytes = (header.entries_bytes() + s - 1) / s * s;
    std::vector<uint8_t> array(static_cast<size_t>(bytes));
    if (!disk.seek_sector(static_cast<int64_t>(header.entries_sector)) ||
        !disk.read(array.data(), static_cast<int32_t>(bytes)))
        return u"its entry array cannot be read";
    std::vector<uint32_t> left_out;
    fault = parse_gpt_entries(le_bytes(array), header, partitions, left_out);
    if (!fault.empty()) return fault;
    // header_sector changes only when both the header and its entries are sound.
    header_sector = at;
    for (const uint32_t slot : left_out)
        report_error("gpt_table::read", u"Entry " + decimal(int64_t{slot} + 1) + u" of the GPT at sector " +
                                            decimal(static_cast<int64_t>(at)) +
                                            u" has sectors no disk has; it is left out");
    return {};
}

bool gpt_table::read_at(disk_storage& disk, uint64_t at) {
    // Both the disk and this table stay silenced until the function returns, so a search that
    // tries a sector with no table reports nothing.
    const scoped_silence quiet(disk);
    const scoped_silence quiet_table(*this);
    gpt_header header;
    partitions.clear();
    // Any header that is not at sector 1 counts as a backup.
    from_backup = at != 1;
    return load(disk, at, header).empty();
}

// The backup is looked for where the primary says it is, then at the disk's last sector (the
// primary may be the damaged part).
bool gpt_table::read(disk_storage& disk) {
    const std::u16string title = source_title(disk.source);
    gpt_header primary;
    const std::u16string primary_fault = load(disk, 1, primary);
    from_backup = false;
    // A sound primary is used without looking at the backup.
    if (primary_fault.empty()) return true;
    std::vector<uint64_t> places;
    const uint64_t last = static_cast<uint64_t>(std::max<int64_t>(disk.total_sectors - 1, 0));
    // A place at sector 1 or below, or at the last sector, is left out: the first would be the
    // primary or the MBR, and the last is tried anyway.
    if (primary.other_sector > 1 && primary.other_sector < last) places.push_back(primary.other_sector);
    places.push_back(last);
    std::u16string backup_fault;
    for (const uint64_t at : places) {
        gpt_header backup;
        backup_fault = load(disk, at, backup);
        if (!backup_fault.empty()) continue;
        from_backup = true;
        report_error("gpt_table::read", u"The primary GPT of " + title + u" is damaged (" + primary_fault +
                                            u"); the partitions are read from the backup GPT at sector " +
                                            decimal(static_cast<int64_t>(at)));
        return true;
    }
    partitions.clear();
    // backup_fault holds the fault from the last place tried, which is always places.back().
    report_error("gpt_table::read", u"Neither GPT of " + title + u" can be read: the primary at sector 1 (" +
                                        primary_fault + u") nor the backup at sector " +
                                        decimal(static_cast<int64_t>(places.back())) + u" (" + backup_fault +
                                        u")");
    return false;
}

// A GPT signature behind an MBR that lists partitions of its own is a table left over from before
// the disk was partitioned again: the MBR's partitions are the disk's, as the kernel takes them.
bool leads_to_gpt(const le_bytes& first_sectors, int32_t sector_size) {
    bool mbr_partitions = false;
    if (first_sectors.u16(510) == 0xAA55)
        for (size_t slot = 0; slot < 4; ++slot) {
            const uint8_t type = first_sectors.u8(446 + slot * 16 + 4);
            // A protective entry wins even when other slots are in use, as in a hybrid MBR.
            if (type == PARTITION_TYPE_GPT_PROTECTIVE) return true;
            mbr_partitions = mbr_partitions || type != PARTITION_TYPE_EMPTY;
        }
    // The signature is looked for at byte offset sector_size, which is the start of sector 1.
    return !mbr_partitions && sector_size > 0 &&
           first_sectors.equals(static_cast<uint64_t>(sector_size), "EFI PART");
}

std::u16string guid_text(const disk_guid& g) {
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // The first three fields are little-endian, the last two are bytes in order.
    static constexpr int order[] = {3, 2, 1, 0, -1, 5, 4, -1, 7, 6, -1, 8, 9, -1, 10, 11, 12, 13, 14, 15};
    std::u16string text;
    // A negative index inserts a dash. For example, bytes 01 02 03 04 at indices 0 to 3 print as
    // "04030201".
    for (const int i : order) {
        if (i < 0) {
            text += u'-';
            continue;
        }
        // The high nibble is printed first, then the low nibble.
        text += digits[g[static_cast<size_t>(i)] >> 4];
        text += digits[g[static_cast<size_t>(i)] & 0xF];
    }
    return text;
}

std::u16string gpt_type_name(const disk_guid& type) {
    const std::u16string text = guid_text(type);
    // The comparison is exact, so it relies on guid_text and the table both using uppercase
    // digits.
    for (const type_name& known : type_names)
        if (text == known.guid) return known.name;
    return u"Unknown " + text;
}

}  // namespace kvl
