#pragma once

#include <cstdint>
#include <string>

#include "core/le_bytes.h"

namespace kvl {

// The fields of an exFAT main boot sector that place everything else; sizes in sectors of
// sector_size() bytes, positions from the volume's first byte.
struct exfat_boot {
    int32_t sector_shift = 0;
    int32_t cluster_shift = 0;  // sectors per cluster, as a power of two
    uint64_t volume_length = 0;
    uint32_t fat_offset = 0;
    uint32_t fat_length = 0;
    uint32_t heap_offset = 0;
    uint32_t cluster_count = 0;
    uint32_t root_cluster = 0;
    uint16_t flags = 0;
    uint8_t fat_count = 0;

    int32_t sector_size() const { return 1 << sector_shift; }
    int64_t cluster_size() const { return int64_t{1} << (sector_shift + cluster_shift); }
    // The FAT in use: the second one when the volume flags say so and there are two.
    int32_t active_fat() const { return (flags & 1) != 0 && fat_count == 2 ? 1 : 0; }

    // Takes the fields of a boot sector; an empty answer when they describe a volume, else what
    // is wrong with them.
    std::u16string read(const le_bytes& sector);
};

// The checksum of a boot region's first eleven sectors, as sector 11 repeats it; the volume flags
// and the percent-in-use byte are left out, since they change while the volume is used.
uint32_t exfat_boot_checksum(const le_bytes& region, int32_t sector_size);

}  // namespace kvl
