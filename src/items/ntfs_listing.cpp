#include "items/ntfs_listing.h"

#include "ntfs/ntfs_entry.h"

namespace kvl {

void ntfs_rows(disk_storage_ntfs& volume, const ntfs_tree& tree, const ntfs_tree_node& node,
               const std::u16string& source, icon_cache& icons, const row_sink& sink) {
    // The node may be the tree's own; the list of keys is taken first, since reading adds nothing.
    const std::vector<int64_t> keys = node.children;
    ntfs_entry_reader records(volume);
    for (const int64_t key : keys) {
        if (key == NTFS_LOST_FILES) {
            file_row lost = lost_files_row(source);
            if (!sink(lost)) return;
            continue;
        }
        const auto found = tree.find(key);
        if (found == tree.end()) continue;
        // A folder with nothing left in it is still a folder.
        const bool folder = (found->second.is_directory || !found->second.children.empty()) && key != 0;
        const std::optional<file_entry> entry = records.read(key, folder);
        if (!entry) continue;
        file_row row = entry_row(*entry, source, icons);
        if (!sink(row)) return;
    }
}

void list_ntfs_children(kvl_file_item_manager& manager, disk_storage_ntfs& volume, const ntfs_tree_node& node,
                        kvl_file_item_manager::handle parent) {
    manager.cancel_requested = false;
    if (!manager.list_view || !volume.storage || volume.record_size <= 0 || !volume.tree) return;
    ntfs_rows(volume, *volume.tree, node, parent->data.item.source, manager.icons,
              manager.listing_sink(parent));
    manager.finish_listing(parent);
}

}  // namespace kvl
