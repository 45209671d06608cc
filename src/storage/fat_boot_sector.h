#pragma once

#include <cstdint>

#include "core/le_bytes.h"

namespace kvl {

// The FAT kind a boot sector starts (FILE_SYSTEM_FAT12, _FAT16, _FAT32), or FILE_SYSTEM_RAW. The
// type text formatters write decides; a FAT32 volume whose text is gone, because its sector count
// lies over it as 64 bits, is known by the fields only FAT32 sets.
int32_t fat_type_of(const le_bytes& boot);

// The sectors a FAT boot sector gives its volume: the 16-bit count, else the 32-bit one, else on
// FAT32 the 64-bit one at byte 82 that formatters write for volumes past 2 TiB, taken only when it
// fits the `bytes_there` from the boot sector to the end of the device (-1: unknown), since bytes
// there that are no count rarely do; -1 when none gives one.
int64_t fat_sector_count(const le_bytes& boot, int32_t fat_type, int64_t bytes_there);

}  // namespace kvl
