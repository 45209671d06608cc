#pragma once

#include <cstdint>

#include "fat/disk_storage_fat.h"
#include "fat/fat_items.h"

namespace kvl {

// Directory clusters begin with a short entry or a long-name part, whose byte 12 is 0.
bool directory_check(const uint8_t* cluster, int32_t size);

// Reads a directory and decodes its entries: the volume's root (position 0), a folder by its first
// cluster, or a folder the lost-entry search found at a byte offset of the volume (found_folder).
void read_fat_directory(disk_storage_fat& volume, int64_t position, bool found_folder, fat_items& out);

}  // namespace kvl
