#include "storage/partition_table.h"

#include <algorithm>
#include <deque>
#include <set>
#include <vector>

#include "core/le_bytes.h"
#include "core/text.h"
#include "storage/disk_storage.h"
#include "storage/fat_boot_sector.h"

namespace kvl {

bool is_container_type(uint8_t type) {
    return type == 0x05 || type == 0x0F;
}

std::u16string partition_type_name(uint8_t type) {
    switch (type) {
        case 0x00:
            return u"Empty";
        case 0x01:
            return u"FAT12 (CHS)";
        case 0x04:
            return u"FAT16 [16-32 Mb] (CHS)";
        case 0x05:
            return u"EMP (CHS)";
        case 0x06:
            return u"FAT16 [32 Mb - 2 Gb] (CHS)";
        case 0x07:
            return u"NTFS";
        case 0x0B:
            return u"FAT32 (CHS)";
        case 0x0C:
            return u"FAT32 (LBA)";
        case 0x0E:
            return u"FAT16 [32 Mb - 2 Gb] (LBA)";
        case 0x0F:
            return u"EMP (LBA)";
        case 0x11:
            return u"Hidden FAT12 (CHS)";
        case 0x14:
            return u"Hidden FAT16 [16 Mb - 32 Mb] (CHS)";
        case 0x16:
            return u"Hidden FAT16 [32 Mb - 2 Gb] (CHS)";
        case 0x1B:
            return u"Hidden FAT32 (CHS)";
        case 0x1C:
            return u"Hidden FAT32 (LBA)";
        case 0x1E:
            return u"Hidden FAT16 [32 Mb - 2 Gb] (LBA)";
        case 0x42:
            return u"MMBR dynamical disk";
        default:
            return u"Unknown";
    }
}

namespace {

constexpr size_t table_offset = 446;
constexpr size_t entry_size = 16;
// A boot record whose logical partition was deleted only links on, so a chain may hold more
// records than the list has slots; it is still never read without bound.
constexpr size_t max_boot_records = 64;

partition_entry entry_at(const le_bytes& sector, size_t slot) {
    const size_t at = table_offset + slot * entry_size;
    return {sector.u8(at), sector.u8(at + 4), sector.u32(at + 8), sector.u32(at + 12)};
}

}  // namespace

namespace {

// Whether a volume (or an extended boot record) starts at a byte offset: a sector ending in 0x55 0xAA,
// or an ext superblock, which is the one volume without that signature.
bool volume_at(uint64_t offset, const disk_bytes_reader& read) {
    std::array<uint8_t, 2048> bytes{};
    if (!read(offset, bytes.data(), bytes.size())) return false;
    const le_bytes start(bytes.data(), bytes.size());
    return start.u16(510) == 0xAA55 || start.u16(1024 + 56) == 0xEF53;
}

}  // namespace

namespace {

// A GPT whose primary header is damaged still tells its sector size: its protective entry runs to the
// disk's last sector, where the backup header lies.
int32_t damaged_gpt_sector_size(const le_bytes& head, const disk_bytes_reader& read, int64_t bytes) {
    if (bytes <= 0) return 0;
    for (const int32_t size : {4096, 512}) {
        for (size_t slot = 0; slot < 4; ++slot) {
            const partition_entry entry = entry_at(head, slot);
            if (entry.type == PARTITION_TYPE_GPT_PROTECTIVE && entry.sectors != 0xFFFFFFFF &&
                (entry.first_sector + entry.sectors) * static_cast<uint64_t>(size) ==
                    static_cast<uint64_t>(bytes))
                return size;
        }
        std::array<uint8_t, 8> last{};
        if (bytes >= size && read(static_cast<uint64_t>(bytes - size), last.data(), last.size()) &&
            le_bytes(last.data(), last.size()).equals(0, "EFI PART"))
            return size;
    }
    return 0;
}

}  // namespace

int32_t table_sector_size(const le_bytes& head, const disk_bytes_reader& read, int64_t bytes) {
    // A volume image's boot code may pass for a table; its own sector size is in its boot sector.
    if (head.equals(3, "NTFS") || head.equals(3, "EXFAT   ") || fat_type_of(head) != FILE_SYSTEM_RAW)
        return 512;
    if (head.equals(512, "EFI PART")) return 512;
    if (head.equals(4096, "EFI PART")) return 4096;
    if (!is_partition_table(head)) return 512;
    if (const int32_t gpt = damaged_gpt_sector_size(head, read, bytes); gpt > 0) return gpt;
    int in_512 = 0;
    int in_4096 = 0;
    for (size_t slot = 0; slot < 4; ++slot) {
        const partition_entry entry = entry_at(head, slot);
        if (entry.type == PARTITION_TYPE_EMPTY || entry.first_sector == 0) continue;
        in_512 += volume_at(entry.first_sector * 512, read) ? 1 : 0;
        in_4096 += volume_at(entry.first_sector * 4096, read) ? 1 : 0;
    }
    return in_4096 > in_512 ? 4096 : 512;
}

bool is_partition_table(const le_bytes& sector) {
    if (sector.u16(510) != 0xAA55) return false;
    for (size_t slot = 0; slot < 4; ++slot) {
        const uint8_t boot_indicator = sector.u8(table_offset + slot * entry_size);
        if (boot_indicator != 0x00 && boot_indicator != 0x80) return false;
    }
    return true;
}

bool disk_storage::get_partition_list(partition_list& list) {
    const int32_t s = sector_size;
    std::vector<uint8_t> sector(static_cast<size_t>(std::max(s, 0)));
    if (s < 512 || !seek(0) || !read(sector.data(), s)) return false;
    const le_bytes mbr(sector);
    for (size_t slot = 0; slot < 4; ++slot) list[slot] = entry_at(mbr, slot);
    if (mbr.u16(510) != 0xAA55) {
        report_error("disk_storage::get_partition_list", u"Not valid MBR signature");
        return false;
    }
    for (size_t slot = 0; slot < 4; ++slot)
        if (is_container_type(list[slot].type)) {
            read_logical_partitions(list[slot].first_sector, list);
            break;
        }
    return true;
}

// Every entry of every extended boot record counts by its type: a container type links to another
// record (its first sector relative to the extended partition), any other non-empty type is a
// logical partition (relative to the record that holds it). Links are followed in the order they
// are met, so free space between logical partitions does not hide the ones after it. The walk ends
// when the list is full, when no link is left to follow, and at a link back to a record already
// read; an unreadable record ends it too, and the partitions found before it stay listed.
void disk_storage::read_logical_partitions(uint64_t extended_start, partition_list& list) {
    const int32_t s = sector_size;
    std::vector<uint8_t> sector(static_cast<size_t>(s));
    std::deque<uint64_t> links = {extended_start};
    std::set<uint64_t> visited;
    size_t k = 4;
    while (!links.empty() && k < list.size() && visited.size() < max_boot_records) {
        const uint64_t record = links.front();
        links.pop_front();
        const std::u16string at = decimal(static_cast<int64_t>(record));
        if (!visited.insert(record).second) {
            report_error(
                "disk_storage::get_partition_list",
                u"The chain of extended boot records comes back to sector " + at + u"; it ends there");
            continue;
        }
        std::fill(sector.begin(), sector.end(), 0);
        if (record > static_cast<uint64_t>(INT64_MAX / s) || !seek_sector(static_cast<int64_t>(record)) ||
            !read(sector.data(), s)) {
            report_error("disk_storage::get_partition_list", u"The extended boot record at sector " + at +
                                                                 u" cannot be read; the chain ends there");
            return;
        }
        const le_bytes ebr(sector);
        for (size_t slot = 0; slot < 4; ++slot) {
            partition_entry entry = entry_at(ebr, slot);
            if (entry.type == PARTITION_TYPE_EMPTY) continue;
            if (is_container_type(entry.type)) {
                links.push_back(extended_start + entry.first_sector);
            } else if (k < list.size()) {
                entry.first_sector += record;
                list[k++] = entry;
            }
        }
    }
}

}  // namespace kvl
