#pragma once

#include <optional>

#include "core/file_entry.h"
#include "ntfs/disk_storage_ntfs.h"

namespace kvl {

// MFT record `index` of the volume as an entry: the name its folder shows, the size of its data,
// its times and whether it is deleted; `folder` is what the folder tree says of it. Nothing when the
// record cannot be read or has no name.
std::optional<file_entry> read_ntfs_entry(disk_storage_ntfs& volume, int64_t index, bool folder);

// The record found at a byte offset of the storage by the lost-record search. Its attribute lists
// are not followed (no volume is there to follow them through); its name is empty when it has none.
std::optional<file_entry> read_found_record(disk_storage& storage, int64_t offset);

}  // namespace kvl
