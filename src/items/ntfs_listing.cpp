/*
 * Turns one folder of a volume's folder tree into file rows. ntfs_rows looks the folder up, walks
 * its child keys in the tree's order, reads each child's record into entries and hands one row per
 * entry to the sink, returning as soon as the sink answers false. list_ntfs_children clears the
 * manager's cancel flag, checks that the list, the storage, the record size and the tree are
 * there, streams the rows into the manager's listing sink for parent and then finishes the
 * listing.
 */
#include "items/ntfs_listing.h"

#include "ntfs/ntfs_entry.h"

namespace kvl {

void ntfs_rows(disk_storage_ntfs& volume, const ntfs_tree& tree, int64_t folder, const std::u16string& source,
               icon_cache& icons, const row_sink& sink) {
    const auto node = tree.find(folder);
    if (node == tree.end()) return;
    const std::vector<int64_t> keys = node->second.children;
    ntfs_entry_reader records(volume);
    std::vector<file_entry> entries;
    for (const int64_t key : keys) {
        // The lost-files key has no record to read; it gets a row built from the source alone.
        if (key == NTFS_LOST_FILES) {
            file_row lost = lost_files_row(source);
            if (!sink(lost)) return;
            continue;
        }
        const auto found = tree.find(key);
        if (found == tree.end()) continue;
        // A folder with nothing left in it is still a folder.
        const bool is_folder = (found->second.is_directory || !found->second.children.empty()) && key != 0;
        // One record may give several entries, one for each name it has in this folder, so one key
        // can yield several rows.
        records.read(key, is_folder, folder, entries);
        for (const file_entry& entry : entries) {
            file_row row = entry_row(entry, source, icons);
            if (!sink(row)) return;
        }
    }
}

void list_ntfs_children(kvl_file_item_manager& manager, disk_storage_ntfs& volume, int64_t folder,
                        kvl_file_item_manager::handle parent) {
    manager.cancel_requested = false;
    // On any of these early returns the listing is never finished for parent.
    if (!manager.list_view || !volume.storage || volume.record_size <= 0 || !volume.tree) return;
    ntfs_rows(volume, *volume.tree, folder, parent->data.item.source, manager.icons,
              manager.listing_sink(parent));
    manager.finish_listing(parent);
}

}  // namespace kvl
