#include "items/file_item_manager.h"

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

}  // namespace kvl
