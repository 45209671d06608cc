#pragma once

#include <boost/function.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_entry.h"
#include "items/file_item.h"
#include "items/file_types.h"

namespace kvl {

// Tree and row images of the listings.
inline constexpr int IMAGE_FOLDER_SELECTED = 32;
inline constexpr int IMAGE_FOLDER = 33;
inline constexpr int IMAGE_DELETED_FOLDER = 34;
inline constexpr int IMAGE_DELETED_FILE = 35;
inline constexpr int IMAGE_FILE = 36;
// Image of a found file whose type has no icon.
inline constexpr int IMAGE_UNKNOWN_FOUND_FILE = 38;
// Image of the "Lost files" folder and of found folders, which sort after their siblings.
inline constexpr int IMAGE_LAST_IN_ORDER = 39;

// One row of the file list: the item that reads it again, what the row shows, and the raw values
// behind its texts (the byte count and the times as the file system keeps them). The window's list,
// the command line and recovery all work from rows, so they show and use the same values.
struct file_row {
    file_item item;
    std::u16string caption;
    int image = -1;
    std::u16string size_text;
    std::u16string type;
    disk_time created;
    disk_time modified;
    disk_time accessed;
    int64_t size = 0;
    // The "Lost files" row shows no byte count.
    bool shows_size = true;

    bool is_folder() const { return item.subtype == FILE_ITEM_SUBTYPE_FOLDER; }
};

// Receives rows one by one, and may take them (a listing hands out each row once); answers false
// to stop.
using row_sink = boost::function<bool(file_row& row)>;

// A column's text of a row, without copying what the row holds.
struct row_cell {
    const std::u16string* held = nullptr;
    std::u16string made;
};
inline std::u16string_view as_view(const row_cell& cell) {
    return cell.held ? std::u16string_view(*cell.held) : std::u16string_view(cell.made);
}
row_cell row_cell_of(const file_row& row, int column);

// The texts of a row's columns: 0 the caption, then "Size", "Type", the three dates and the hidden
// byte count; "" past the last one the row has.
std::u16string row_text(const file_row& row, int column);
// The sub-items (columns 1 and up) the list holds for a row, in order.
std::vector<std::u16string> row_sub_items(const file_row& row);

// The row of a file or folder a file system's listing found, on `source`.
file_row entry_row(const file_entry& entry, const std::u16string& source, icon_cache& icons);
// The row of an NTFS volume's "Lost files" folder.
file_row lost_files_row(const std::u16string& source);

}  // namespace kvl
