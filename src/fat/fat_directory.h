#pragma once

#include <cstdint>

#include "fat/disk_storage_fat.h"
#include "fat/fat_items.h"

namespace kvl {

// Directory clusters begin with a short entry or a long-name part, whose byte 12 is 0.
bool directory_check(const uint8_t* cluster, int32_t size);

// What a folder is to its reader: in use; deleted (its own entry, so its clusters may hold other
// data since); inside a deleted folder (its own entry and chain untouched); or found by the
// lost-entry search at a byte offset of the volume.
enum class fat_folder { live, deleted, in_deleted, found };

// Reads a directory and decodes its entries: the volume's root (position 0), a folder by its first
// cluster, or a found folder by its byte offset. A deleted folder, and one inside it, ends at its
// end-of-directory entry, and everything in it is deleted too; a deleted folder is read only from
// clusters no chain owns. An entry claiming more bytes than the volume holds is cut to that, and
// told once.
void read_fat_directory(disk_storage_fat& volume, int64_t position, fat_folder kind, fat_items& out);

}  // namespace kvl
