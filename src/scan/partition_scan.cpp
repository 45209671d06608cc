#include "scan/partition_scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/text.h"
#include "ntfs/disk_storage_ntfs.h"
#include "storage/fat_boot_sector.h"
#include "storage/gpt_table.h"

namespace kvl {

namespace {

int32_t found_kind(int32_t fat_type) {
    switch (fat_type) {
        case FILE_SYSTEM_FAT12:
            return FOUND_FAT12;
        case FILE_SYSTEM_FAT16:
            return FOUND_FAT16;
        default:
            return FOUND_FAT32;
    }
}

}  // namespace

int32_t partition_scan_start(const std::u16string& text) {
    std::string number = utf16_to_utf8(trim_control(text));
    for (char& c : number)
        if (c == ',') c = '.';
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
        !std::isfinite(value) || value < 0 || value >= 100)
        return -1;
    return static_cast<int32_t>(value * 100);
}

bool partition_scan::check_ntfs(const le_bytes& record, int64_t disk_offset) {
    const int64_t total = record.i64(40);
    if (total < 0) return true;
    if (!disk) return false;
    disk_storage second;
    second.silent = true;
    second.sector_retries = disk->sector_retries;
    if (!second.open(disk->source)) return false;
    if (ntfs_volume_at(second, record, disk_offset)) add_hit({disk_offset / record_step, total, FOUND_NTFS});
    second.close();
    return true;
}

bool partition_scan::check_gpt(int64_t disk_offset) {
    if (!disk) return false;
    disk_storage second;
    second.silent = true;
    second.sector_retries = disk->sector_retries;
    if (!second.open(disk->source)) return false;
    gpt_table table;
    const uint64_t sector = static_cast<uint64_t>(disk_offset / record_step);
    if (second.sector_size == record_step && table.read_at(second, sector))
        add_hit({static_cast<int64_t>(sector), static_cast<int64_t>(table.partitions.size()),
                 table.from_backup ? FOUND_GPT_BACKUP : FOUND_GPT});
    second.close();
    return true;
}

// An exFAT boot sector counts where the FAT it names begins with the media entries: the copy in the
// boot region, 12 sectors on, names a FAT 12 sectors past the real one and stands for the volume 12
// sectors back (found once, whether its main boot sector is there or not).
bool partition_scan::check_exfat(const le_bytes& record, int64_t disk_offset) {
    const uint8_t shift = record.u8(108);
    if (!disk || shift < 9 || shift > 12) return true;
    const int64_t sector = int64_t{1} << shift;
    disk_storage second;
    second.silent = true;
    second.sector_retries = disk->sector_retries;
    if (!second.open(disk->source)) return false;
    const auto fat_begins = [&](int64_t volume) {
        std::array<uint8_t, 8> first{};
        return volume >= 0 && second.read_once(volume + int64_t{record.u32(80)} * sector, first.data(), 8) &&
               le_bytes(first.data(), first.size()).u64(0) == 0xFFFFFFFFFFFFFFF8u;
    };
    const int64_t volume = fat_begins(disk_offset)                 ? disk_offset
                           : fat_begins(disk_offset - 12 * sector) ? disk_offset - 12 * sector
                                                                   : -1;
    second.close();
    const found_item hit{volume / record_step, std::max<int64_t>(record.i64(72), 0), FOUND_EXFAT};
    if (volume >= 0 && volume % record_step == 0 &&
        (!results || std::find(results->begin(), results->end(), hit) == results->end()))
        add_hit(hit);
    return true;
}

// A sector whose fourth byte is 'N' is an NTFS candidate only; the volume reader decides whether it
// is one (it asks no particular jump instruction), so the search finds every volume that opens.
bool partition_scan::process_block(int64_t disk_position, int64_t, uint8_t* data, int32_t length) {
    const int32_t step = record_step;
    for (int64_t r = 0; r + step <= length; r += step) {
        const le_bytes record(data + r, static_cast<size_t>(length - r));
        const int64_t d = disk_position + r;
        if (record.u8(3) == 'N') {
            if (record.equals(3, "NTFS") && !check_ntfs(record, d)) return false;
            continue;
        }
        if (record.equals(0, "EFI PART")) {
            if (!check_gpt(d)) return false;
            continue;
        }
        const bool jump = record.u8(0) == 0xEB && record.u8(2) == 0x90;
        if (!jump) continue;
        if (record.equals(3, "EXFAT   ")) {
            if (!check_exfat(record, d)) return false;
            continue;
        }
        // The volume reader's own test, so that every FAT volume it opens is found.
        const int32_t fat = fat_type_of(record);
        if (fat == FILE_SYSTEM_RAW) continue;
        const int64_t disk_bytes = disk ? disk->byte_size() : -1;
        const int64_t there = disk_bytes < 0 ? -1 : std::max<int64_t>(disk_bytes - d, 0);
        add_hit({d / step, std::max<int64_t>(fat_sector_count(record, fat, there), 0), found_kind(fat)});
    }
    return true;
}

}  // namespace kvl
