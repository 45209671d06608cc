#include "items/fat_listing.h"

namespace kvl {

void fat_rows(const fat_items& items, const std::u16string& source, icon_cache& icons, const row_sink& sink) {
    for (const fat_node& node : items.nodes) {
        file_row row = entry_row(node.entry(), source, icons);
        if (!node.is_directory()) row.item.value2 = node.file_size();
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
