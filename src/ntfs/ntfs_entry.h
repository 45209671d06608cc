#pragma once

#include <optional>
#include <vector>

#include "core/file_entry.h"
#include "ntfs/disk_storage_ntfs.h"

namespace kvl {

// Reads MFT records of a volume as entries, many records a read: a folder's children are mostly
// neighbours in the MFT, and a listing asks for them in the order of their numbers.
class ntfs_entry_reader {
  public:
    explicit ntfs_entry_reader(disk_storage_ntfs& volume) : volume_(volume) {}

    // Record `index` as the entries the folder `folder_key` shows of it, into `out`: one per name
    // the record has in that folder (hard links), else one under the name choose_file_name picks
    // (a file under "Lost files"); each with the size of the data, the times and whether it is
    // deleted; `folder` is what the folder tree says of it. None when the record cannot be read or
    // has no name.
    void read(int64_t index, bool folder, int64_t folder_key, std::vector<file_entry>& out);
    // Record `index` itself, fixups applied; false when it cannot be read or is not a record.
    bool record(int64_t index, ntfs_record& out);

  private:
    // Reads the records from index on into the block; false when not even that one can be read.
    bool load(int64_t index);

    disk_storage_ntfs& volume_;
    memory_block block_;
    int64_t first_ = -1;
    int64_t count_ = 0;
};

// The record found at a byte offset of the storage by the lost-record search. Its attribute lists
// are not followed (no volume is there to follow them through); its name is empty when it has none.
std::optional<file_entry> read_found_record(disk_storage& storage, int64_t offset);

}  // namespace kvl
