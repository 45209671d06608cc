/*
 * Turns activation of a tree node into work. A source node opens the context's shared disk_storage
 * and then either shows a disk's partitions or lists a volume's folder by its file system; a
 * command node runs what it names, mostly a search. activate routes nodes that have a control node
 * through the control's selection and activate_selected. activate_node holds running_ around the
 * work, so a click during a listing cannot start another. open_source_item closes the storage
 * again once the listing is made.
 */
#include "items/item_activation.h"

#include "config/config.h"
#include "core/message_log.h"
#include "fat/exfat_directory.h"
#include "fat/fat_directory.h"
#include "items/exfat_listing.h"
#include "items/fat_listing.h"
#include "items/lost_records.h"
#include "items/ntfs_listing.h"
#include "items/source_volume.h"
#include "ntfs/disk_storage_ntfs.h"

// The dispatcher behind every click in the tree.
namespace kvl {

namespace {

// A volume root tells what it is when this version cannot list it, and where its size came from
// when no boot sector gave it; it still opens, for the low-level search.
void tell_what_is_not_read(const disk_storage& storage) {
    const std::u16string unread = storage.unread_file_system_text();
    const std::u16string size = storage.size_origin_text();
    if (!unread.empty()) log_note(unread);
    if (!size.empty()) log_note(size);
}

}  // namespace

void item_activation::activate(kvl_file_item_manager::handle node) {
    platform::tree_control* view = context_.tree.view();
    // A shown node is first selected in the control, so the control's selection and the activated
    // node stay the same; a hidden node, or a tree with no control, is activated directly.
    if (view && node && node->data.view_node) {
        view->select(node->data.view_node);
        activate_selected();
        return;
    }
    activate_node(node);
}

void item_activation::activate_selected() {
    platform::tree_control* view = context_.tree.view();
    platform::tree_item* selected = view ? view->selected() : nullptr;
    // A placeholder child carries no node data: get_node_data reports an error and gives null,
    // which activate_node ignores.
    activate_node(selected ? context_.tree.get_node_data(selected) : nullptr);
}

void item_activation::activate_node(kvl_file_item_manager::handle node) {
    if (running_) {
        // A click while a listing pumps messages: only a low-level folder's list is refilled.
        if (node && node->data.item.subtype == FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER &&
            node->data.item.type == FILE_ITEM_TYPE_SRC_ITEM) {
            context_.tree.empty_list();
            context_.tree.list_found_files(node, searches_.formats());
        }
        return;
    }
    if (!node) return;
    // Only this path sets running_; open_source_item and run_command called directly, as the
    // manager does, leave it as it is.
    running_ = true;
    if (node->data.item.type == FILE_ITEM_TYPE_SRC_ITEM)
        open_source_item(node, false);
    else if (node->data.item.type == FILE_ITEM_TYPE_COMMAND)
        run_command(node, false);
    running_ = false;
}

void item_activation::open_source_item(kvl_file_item_manager::handle node, bool rescan) {
    disk_storage& storage = context_.storage;
    storage.progress.show_after_delay = true;
    const int32_t subtype = node->data.item.subtype;
    // Scan folders keep their child nodes, the results of their scans, and lose only their control
    // children; any other node drops its children, which the listing below rebuilds.
    context_.tree.delete_children(node, subtype != FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER &&
                                            subtype != FILE_ITEM_SUBTYPE_NTFS_SECOND_SCAN_FOLDER);
    context_.tree.empty_list();
    // The setting is read at every open, so a changed value applies from the next activation.
    storage.sector_retries = app_config().get(u"storage.sector_retries").as_int();
    // A drive the user may not read is asked of the system's disk service, where there is one.
    storage.on_denied = denied_access::ask;
    const bool opened = storage.open(node->data.item.source);
    storage.on_denied = denied_access::report;
    // On failure the node is already emptied, and current_source keeps the previous source.
    if (!opened) return;
    context_.current_source = node->data.item.source;
    // A whole drive, or an image of one, shows its partitions.
    if (storage.is_disk()) {
        context_.tree.add_command_item(COMMAND_PARTITION_SEARCH, node);
        sources_.add_partitions_of_open_storage(node);
        // A disk lists no files: it gets the partition search command and its partition nodes,
        // then the storage is closed.
        storage.close();
        return;
    }
    open_volume_node(node, rescan);
    storage.close();
}

void item_activation::open_volume_node(kvl_file_item_manager::handle node, bool rescan) {
    disk_storage& storage = context_.storage;
    kvl_file_item_manager& tree = context_.tree;
    const file_item& item = node->data.item;
    const bool scan_folder = item.subtype == FILE_ITEM_SUBTYPE_FAT_SECOND_SCAN_FOLDER ||
                             item.subtype == FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER ||
                             item.subtype == FILE_ITEM_SUBTYPE_NTFS_SECOND_SCAN_FOLDER;
    const bool fat = storage.fs_type >= FILE_SYSTEM_FAT12 && storage.fs_type <= FILE_SYSTEM_FAT32;
    const bool exfat = storage.fs_type == FILE_SYSTEM_EXFAT;
    // A volume's root that is not a scan folder regains its command nodes on each open, because
    // its children were deleted above; they are added before the listing runs.
    if (!scan_folder && item.position == 0) {
        tell_what_is_not_read(storage);
        // An image with neither a table nor a file system may be a disk whose table was wiped.
        if (storage.fs_type == FILE_SYSTEM_RAW && storage.kind == STORAGE_KIND_FILE &&
            storage.start_sector == 0 && !storage.names_sector)
            tree.add_command_item(COMMAND_PARTITION_SEARCH, node);
        if (storage.fs_type == FILE_SYSTEM_NTFS) tree.add_command_item(COMMAND_NTFS_LOST_RECORDS, node);
        if (fat || exfat) tree.add_command_item(COMMAND_FAT_LOST_ENTRIES, node);
        tree.add_command_item(COMMAND_LOW_LEVEL_SEARCH, node);
    }
    if (item.subtype == FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER) {
        tree.list_found_files(node, searches_.formats());
    } else if (fat) {
        disk_storage_fat volume;
        // If the volume cannot be bound or its FAT loaded, the node keeps its command items and
        // the list stays empty.
        if (!volume.assign_storage(storage) || !volume.load_fat(300)) return;
        fat_items entries;
        read_fat_directory(volume, item.position, fat_folder_of(item), entries);
        list_fat_items(tree, entries, node);
    } else if (exfat && (!scan_folder || item.subtype == FILE_ITEM_SUBTYPE_FAT_SECOND_SCAN_FOLDER)) {
        exfat_volume volume;
        if (!volume.assign_storage(storage)) return;
        exfat_entry_sets sets;
        read_exfat_folder(volume, item, sets);
        list_exfat_items(tree, sets, node);
    } else if (storage.fs_type == FILE_SYSTEM_NTFS) {
        open_ntfs_node(node, rescan);
    }
}

void item_activation::open_ntfs_node(kvl_file_item_manager::handle node, bool rescan) {
    disk_storage& storage = context_.storage;
    const file_item& item = node->data.item;
    disk_storage_ntfs volume;
    // The volume is bound before the subtype test because the second-scan listing below works from
    // storage and runs even when binding failed.
    const bool bound = volume.assign_storage(storage);
    if (item.subtype == FILE_ITEM_SUBTYPE_NTFS_SECOND_SCAN_FOLDER) {
        list_lost_records(context_.tree, storage, node);
        return;
    }
    if (!bound) return;
    ntfs_tree& folders = context_.scan_results.get(item.source).tree;
    const bool volume_root = item.position == 0;
    if (volume_root) {
        context_.tree.add_command_item(COMMAND_RESCAN, node);
        // The folder tree is cached per source in scan_results: it is built on the root's first
        // open or on Rescan, and reused by every folder below the root.
        if (folders.empty() || rescan) {
            // The tree build shows its progress from the first step.
            storage.progress.show_after_delay = false;
            build_ntfs_tree(volume, folders, ntfs_tree_settings());
        }
    }
    volume.tree = &folders;
    list_ntfs_children(context_.tree, volume, volume_root ? NTFS_ROOT : item.position, node);
}

void item_activation::run_command(kvl_file_item_manager::handle node, bool rescan) {
    context_.storage.progress.show_after_delay = true;
    searches_.set_command_node(node);
    // The command's previous results, its child nodes, are dropped before it runs again.
    context_.tree.delete_children(node, true);
    switch (node->data.item.position) {
        case COMMAND_MOUNT_IMAGE:
            sources_.mount_image();
            break;
        case COMMAND_NTFS_LOST_RECORDS:
            searches_.run_ntfs_lost_search(node, rescan);
            break;
        case COMMAND_FAT_LOST_ENTRIES:
            searches_.run_fat_lost_search(node, rescan);
            break;
        case COMMAND_LOW_LEVEL_SEARCH:
            searches_.run_low_level_search(node, rescan);
            break;
        case COMMAND_PARTITION_SEARCH:
            searches_.run_partition_search(node, rescan);
            break;
        case COMMAND_RESCAN: {
            // Rescan reopens its parent with rescan true; under an NTFS volume root, that rebuilds
            // the cached folder tree.
            const kvl_file_item_manager::handle parent = node->parent;
            if (!parent) break;
            if (parent->data.item.type == FILE_ITEM_TYPE_SRC_ITEM)
                open_source_item(parent, true);
            else if (parent->data.item.type == FILE_ITEM_TYPE_COMMAND)
                run_command(parent, true);
            break;
        }
        default:
            break;
    }
}

}  // namespace kvl
