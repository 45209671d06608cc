#pragma once

#include <cstdint>
#include <string>

#include "core/disk_time.h"

namespace kvl {

// One file or folder as a reader of a file system found it, before anything shows it: what the
// lists, the command line and recovery need, and the reference that reads it again.
struct file_entry {
    std::u16string name;
    bool folder = false;
    bool deleted = false;
    // The bytes of its data as the reader counts them (NTFS: what its extents map; FAT: the entry's
    // size field, folders included).
    int64_t size = 0;
    disk_time created;
    disk_time modified;
    disk_time accessed;
    // NTFS: the MFT record number, or the byte offset of a record found by the lost-record search;
    // FAT: the first cluster.
    int64_t reference = -1;
};

}  // namespace kvl
