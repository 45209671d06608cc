#include "items/file_item_manager.h"

#include "items/item_info.h"
#include "ntfs/ntfs_tree.h"
#include "platform/ui.h"

namespace kvl {

bool file_item_manager::get_item_data(const file_item& item, stream& destination, bool apply_cap) {
    destination.flush();
    if (!has_data(item)) return false;
    source_volume volume(context_.tree.icons);
    if (!volume.open(item.source)) return false;
    volume.use_tree(&context_.scan_results.get(item.source).tree);
    const bool delivered = volume.read_data(item, destination, data_options::from_settings(apply_cap));
    volume.close();
    return delivered;
}

// The row is copied: reading the file and decoding it let the window handle events meanwhile.
std::optional<file_row> file_item_manager::preview_selected() {
    if (busy()) return std::nullopt;
    previewing_ = true;
    const file_row* selected = context_.tree.first_selected();
    const std::optional<file_row> row = selected ? std::optional(*selected) : std::nullopt;
    if (row && pages_) pages_->show_page(1);
    preview_.reset_all();
    if (row && get_item_data(row->item, preview_buffer_, true))
        preview_.show_stream(row->caption, preview_buffer_);
    previewing_ = false;
    return row;
}

// A record that cannot be read leaves the summary, rather than nothing at all.
void file_item_manager::show_item_info(const std::u16string& caption, const file_item& item) {
    const bool listed_ntfs_entry =
        (item.subtype == FILE_ITEM_SUBTYPE_NONE || item.subtype == FILE_ITEM_SUBTYPE_FOLDER) &&
        item.position != NTFS_LOST_FILES;
    std::optional<record_texts> texts;
    if (listed_ntfs_entry && info_window_ && !context_.scan_results.get(item.source).tree.empty()) {
        // A storage of its own: the one the listing holds may be in the middle of a search.
        disk_storage storage;
        if (storage.open(item.source)) texts = read_record_texts(storage, item);
        storage.close();
    }
    if (texts)
        info_window_->show(caption, item_info_text(item, false), texts->header, texts->attributes);
    else
        platform::ui().boxes->show(u"Korvalen", item_info_text(item, true), platform::box_icon::information);
}

}  // namespace kvl
