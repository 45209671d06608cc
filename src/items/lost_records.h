#pragma once

#include <string>

#include "items/file_row.h"
#include "items/kvl_file_item_manager.h"
#include "scan/scanner.h"
#include "storage/disk_storage.h"

namespace kvl {

// Files a record the lost-record search found under the folder of its extension below the command
// node, making the folder when it is the first of its extension.
void add_lost_record(kvl_file_item_manager& manager, disk_storage& storage,
                     kvl_file_item_manager::handle command_node, const found_item& hit);

// The rows of the records filed under one extension folder, in the order they were found.
void lost_record_rows(disk_storage& storage, const kvl_file_item_manager::tree_node& folder,
                      icon_cache& icons, const row_sink& sink);
// Lists the records of one extension folder.
void list_lost_records(kvl_file_item_manager& manager, disk_storage& storage,
                       kvl_file_item_manager::handle folder);

// "ext" of a caption "ext (n)".
std::u16string caption_before_count(const std::u16string& caption);

}  // namespace kvl
