#pragma once

#include "fat/exfat_directory.h"
#include "items/file_row.h"
#include "items/kvl_file_item_manager.h"

namespace kvl {

// An exFAT file or folder as an item carries it: position is the first cluster, value2 the data
// length (a folder's too, which bounds the clusters it is read from), value3 the valid data length
// times two, plus one when the data is one run of clusters with no FAT chain (NoFatChain).
void put_exfat_data(const exfat_data& data, file_item& item);
// The data an item names; the root folder (a source item at position 0) has none.
exfat_data exfat_data_of(const file_item& item);

// Reads the entry sets of the folder an item names: the volume's root (a source item at position
// 0), a folder of a listing, or a cluster the lost-folder search found (a source item at its byte
// offset).
void read_exfat_folder(exfat_volume& volume, const file_item& folder, exfat_entry_sets& out);

// The rows of a folder's entry sets in their order on disk, handed to the sink one by one (it
// answers false to stop).
void exfat_rows(const exfat_entry_sets& sets, const std::u16string& source, icon_cache& icons,
                const row_sink& sink);

// Lists the entries into the file list, folders also as tree nodes under parent.
void list_exfat_items(kvl_file_item_manager& manager, const exfat_entry_sets& sets,
                      kvl_file_item_manager::handle parent);

}  // namespace kvl
