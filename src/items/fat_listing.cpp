/*
 * Tells the FAT reader what kind of folder an item is, and turns the decoded entries of a
 * directory into list rows. list_fat_items feeds them to the manager's listing sink, then finishes
 * the parent's listing.
 */
#include "items/fat_listing.h"

namespace kvl {

fat_folder fat_folder_of(const file_item& folder) {
    // A found folder is read by offset, whether or not it is deleted.
    if (folder.subtype == FILE_ITEM_SUBTYPE_FAT_SECOND_SCAN_FOLDER) return fat_folder::found;
    if (!folder.deleted) return fat_folder::live;
    return folder.in_deleted_folder ? fat_folder::in_deleted : fat_folder::deleted;
}

void fat_rows(const fat_items& items, const std::u16string& source, icon_cache& icons, const row_sink& sink) {
    for (const fat_node& node : items.nodes) {
        file_entry entry = node.entry();
        // Everything read through a deleted folder is shown as deleted.
        entry.deleted = entry.deleted || items.in_deleted_folder;
        file_row row = entry_row(entry, source, icons);
        // Only entries whose own first byte is not 0xE5 are marked, so a marked folder opens later
        // as in_deleted.
        row.item.in_deleted_folder = items.in_deleted_folder && !node.is_deleted();
        // Folders get no size.
        if (!node.is_directory()) row.item.value2 = node.size();
        if (!sink(row)) return;
    }
}

void list_fat_items(kvl_file_item_manager& manager, const fat_items& items,
                    kvl_file_item_manager::handle parent) {
    manager.cancel_requested = false;
    if (!manager.list_view || !parent) return;
    fat_rows(items, parent->data.item.source, manager.icons, manager.listing_sink(parent));
    manager.finish_listing(parent);
}

}  // namespace kvl
