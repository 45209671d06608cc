#pragma once

#include "items/file_row.h"
#include "items/kvl_file_item_manager.h"
#include "ntfs/disk_storage_ntfs.h"
#include "ntfs/ntfs_tree.h"

namespace kvl {

// The rows of the children of one folder of a volume's folder tree (its key: an MFT index, or
// "Lost files"), in the tree's order, handed to the sink one by one (it answers false to stop):
// "Lost files", and every child whose record can be read and has a name, once per name it has in
// that folder.
void ntfs_rows(disk_storage_ntfs& volume, const ntfs_tree& tree, int64_t folder, const std::u16string& source,
               icon_cache& icons, const row_sink& sink);

// Lists the children of one folder of the tree into the file list, folders also as tree nodes
// under parent.
void list_ntfs_children(kvl_file_item_manager& manager, disk_storage_ntfs& volume, int64_t folder,
                        kvl_file_item_manager::handle parent);

}  // namespace kvl
