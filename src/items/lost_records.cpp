/*
 * Files the NTFS records found by the lost-record search into folders by extension under the
 * search's command node, and lists one folder's records in the file list. Each hit is read again
 * from storage at its position, both when it is filed and when it is listed, and a record that
 * cannot be read is skipped. Folder captions carry their count as "ext (n)", and
 * caption_before_count strips the count to find the folder again.
 */
#include "items/lost_records.h"

#include "core/format.h"
#include "core/text.h"
#include "ntfs/ntfs_entry.h"
#include "platform/ui.h"

namespace kvl {

std::u16string caption_before_count(const std::u16string& caption) {
    // The caption is cut at the first " (", so "jpg (12)" gives "jpg"; a caption without " ("
    // comes back whole.
    const size_t at = caption.find(u" (");
    return at == std::u16string::npos ? caption : caption.substr(0, at);
}

void add_lost_record(kvl_file_item_manager& manager, disk_storage& storage,
                     kvl_file_item_manager::handle command_node, const found_item& hit) {
    const std::optional<file_entry> entry = read_found_record(storage, hit.position);
    if (!entry) return;
    const std::u16string ext = extension_of(entry->name);
    kvl_file_item_manager::handle folder = nullptr;
    // Only source-item children are matched, and by their caption before the count, because the
    // caption changes with each record added.
    for (const auto& child : command_node->children) {
        if (child->data.item.type == FILE_ITEM_TYPE_SRC_ITEM &&
            caption_before_count(child->data.caption) == ext) {
            folder = child.get();
            break;
        }
    }
    if (!folder) {
        // A new folder is marked as a second-scan folder, so its records are read by offset, and
        // it takes the icon of its extension.
        folder = manager.add_source_item(command_node->data.item.source, ext, command_node);
        folder->data.item.subtype = FILE_ITEM_SUBTYPE_NTFS_SECOND_SCAN_FOLDER;
        manager.icons.deleted_look = false;
        const int image = manager.icons.icon_index(ext);
        manager.set_images(folder, image == -1 ? IMAGE_UNKNOWN_FOUND_FILE : image,
                           image == -1 ? IMAGE_UNKNOWN_FOUND_FILE : image);
    }
    file_item item;
    item.type = FILE_ITEM_TYPE_FILE;
    item.subtype = FILE_ITEM_SUBTYPE_NTFS_SECOND_SCAN_FOLDER;
    item.position = hit.position;
    item.source = command_node->data.item.source;
    // The child's number is the count before this record is added. The first record, for example,
    // becomes "ext 0" and its folder becomes "ext (1)".
    manager.add_node(ext + u" " + decimal(static_cast<int64_t>(folder->children.size())), item, folder, true);
    manager.set_caption(folder, ext + u" (" + decimal(static_cast<int64_t>(folder->children.size())) + u")");
}

void lost_record_rows(disk_storage& storage, const kvl_file_item_manager::tree_node& folder,
                      icon_cache& icons, const row_sink& sink) {
    for (const auto& child : folder.children) {
        const std::optional<file_entry> entry = read_found_record(storage, child->data.item.position);
        if (!entry) continue;
        file_row row;
        row.item = child->data.item;
        // The deleted flag comes from the record as read now, not from the stored item.
        row.item.deleted = entry->deleted;
        row.caption = entry->name;
        row.size = entry->size;
        row.size_text = format_size_kb(entry->size);
        icons.deleted_look = false;
        const int image = icons.icon_index(extension_of(entry->name));
        row.image = image == -1 ? IMAGE_UNKNOWN_FOUND_FILE : image;
        row.type = file_type_text(entry->name, false);
        row.created = entry->created;
        row.modified = entry->modified;
        row.accessed = entry->accessed;
        // A false from the sink stops the listing at once.
        if (!sink(row)) return;
    }
}

void list_lost_records(kvl_file_item_manager& manager, disk_storage& storage,
                       kvl_file_item_manager::handle folder) {
    // The flag is reset even when no list is bound.
    manager.cancel_requested = false;
    if (!manager.list_view) return;
    lost_record_rows(storage, *folder, manager.icons, [&](const file_row& row) {
        manager.add_list_row(row);
        platform::ui().pump->process_pending();
        return !manager.cancel_requested;
    });
}

}  // namespace kvl
