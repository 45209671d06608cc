/*
 * Turns listing entries into file-list rows and a row's fields into column texts. row_text is the
 * one mapping from column number to text; row_cell_of and row_sub_items both go through it, and
 * row_cell_of points at the row's own strings for columns 0 to 2 instead of copying them.
 */
#include "items/file_row.h"

#include "core/format.h"
#include "core/text.h"
#include "ntfs/ntfs_tree.h"

namespace kvl {

std::u16string row_text(const file_row& row, int column) {
    switch (column) {
        case 0:
            return row.caption;
        case 1:
            return row.size_text;
        case 2:
            return row.type;
        case 3:
            return disk_time_text(row.created);
        case 4:
            return disk_time_text(row.modified);
        case 5:
            return disk_time_text(row.accessed);
        case 6:
            // Column 6 holds the exact byte count; a row with shows_size false, such as "Lost
            // files", gives an empty text here.
            return row.shows_size ? decimal(row.size) : u"";
        default:
            return {};
    }
}

row_cell row_cell_of(const file_row& row, int column) {
    switch (column) {
        case 0:
            return {&row.caption, {}};
        case 1:
            return {&row.size_text, {}};
        case 2:
            return {&row.type, {}};
        default:
            return {nullptr, row_text(row, column)};
    }
}

std::vector<std::u16string> row_sub_items(const file_row& row) {
    std::vector<std::u16string> texts;
    // A usual row yields six texts (columns 1 to 6); a "Lost files" row yields five, without the
    // byte count.
    for (int column = 1; column <= (row.shows_size ? 6 : 5); ++column) texts.push_back(row_text(row, column));
    return texts;
}

file_row entry_row(const file_entry& entry, const std::u16string& source, icon_cache& icons) {
    file_row row;
    row.item.type = FILE_ITEM_TYPE_FILE;
    row.item.subtype = entry.folder ? FILE_ITEM_SUBTYPE_FOLDER : FILE_ITEM_SUBTYPE_NONE;
    row.item.position = entry.reference;
    row.item.source = source;
    row.item.deleted = entry.deleted;
    row.caption = entry.name;
    row.size = entry.size;
    row.created = entry.created;
    row.modified = entry.modified;
    row.accessed = entry.accessed;
    row.type = file_type_text(entry.name, entry.folder);
    // Folders get no size text and no icon lookup, so their Size column stays empty.
    if (entry.folder) {
        row.image = entry.deleted ? IMAGE_DELETED_FOLDER : IMAGE_FOLDER;
        return row;
    }
    row.size_text = format_size_kb(entry.size);
    // The cache keys images by extension and this flag, so the flag must be set before icon_index;
    // -1 (no image list or no icon) falls back to the plain file images.
    icons.deleted_look = entry.deleted;
    const int image = icons.icon_index(extension_of(entry.name));
    row.image = image != -1 ? image : (entry.deleted ? IMAGE_DELETED_FILE : IMAGE_FILE);
    return row;
}

file_row lost_files_row(const std::u16string& source) {
    file_row row;
    row.item.type = FILE_ITEM_TYPE_FILE;
    row.item.subtype = FILE_ITEM_SUBTYPE_FOLDER;
    row.item.position = NTFS_LOST_FILES;
    row.item.source = source;
    row.caption = u"Lost files";
    row.type = u"Folder";
    row.image = IMAGE_LAST_IN_ORDER;
    row.shows_size = false;
    return row;
}

}  // namespace kvl
