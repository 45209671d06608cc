#include "storage/fat_boot_sector.h"

#include "storage/disk_storage.h"

namespace kvl {

namespace {

bool is_power_of_two(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

bool has_type_text(const le_bytes& boot) {
    return boot.equals(82, "FAT32");
}

// No type text: a jump, a sane cluster, reserved sectors and copies of the table, no fixed root
// folder, no 16-bit table size but a 32-bit one, a root cluster and the signature. Raw data and
// other file systems fail at least one of them.
bool has_fat32_fields(const le_bytes& boot) {
    const bool jump = (boot.u8(0) == 0xEB && boot.u8(2) == 0x90) || boot.u8(0) == 0xE9;
    const uint32_t bps = boot.u16(11);
    return jump && bps >= 512 && bps <= 4096 && is_power_of_two(bps) && is_power_of_two(boot.u8(13)) &&
           boot.u16(14) != 0 && boot.u8(16) >= 1 && boot.u8(16) <= 4 && boot.u16(17) == 0 &&
           boot.u16(22) == 0 && boot.u32(36) != 0 && boot.u32(44) >= 2 && boot.u16(510) == 0xAA55;
}

}  // namespace

int32_t fat_type_of(const le_bytes& boot) {
    if (boot.equals(54, "FAT12")) return FILE_SYSTEM_FAT12;
    if (boot.equals(54, "FAT16")) return FILE_SYSTEM_FAT16;
    if (has_type_text(boot) || has_fat32_fields(boot)) return FILE_SYSTEM_FAT32;
    return FILE_SYSTEM_RAW;
}

int64_t fat_sector_count(const le_bytes& boot, int32_t fat_type, int64_t bytes_there) {
    if (boot.u16(19) != 0) return boot.u16(19);
    if (boot.u32(32) != 0) return boot.u32(32);
    if (fat_type != FILE_SYSTEM_FAT32 || has_type_text(boot) || boot.u16(11) == 0) return -1;
    const uint64_t wide = boot.u64(82);
    const uint64_t limit = bytes_there < 0 ? static_cast<uint64_t>(INT64_MAX)
                                           : static_cast<uint64_t>(bytes_there) / boot.u16(11);
    return wide != 0 && wide <= limit ? static_cast<int64_t>(wide) : -1;
}

}  // namespace kvl
