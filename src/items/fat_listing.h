#pragma once

#include "fat/fat_directory.h"
#include "fat/fat_items.h"
#include "items/file_row.h"
#include "items/kvl_file_item_manager.h"

namespace kvl {

// The rows of a directory's entries in their order on disk, handed to the sink one by one (it
// answers false to stop). A file's item carries its size, which bounds its clusters when read.
void fat_rows(const fat_items& items, const std::u16string& source, icon_cache& icons, const row_sink& sink);

// What a folder's item makes of it for the reader: found by the search, deleted, or in use.
fat_folder fat_folder_of(const file_item& folder);

// Lists the entries into the file list, folders also as tree nodes under parent.
void list_fat_items(kvl_file_item_manager& manager, const fat_items& items,
                    kvl_file_item_manager::handle parent);

}  // namespace kvl
