/*
 * Carries an exFAT entry's data description in a file_item's numeric fields and reads it back,
 * sends each folder item to the matching directory reader, and hands decoded entry sets to the
 * list as rows. put_exfat_data and exfat_data_of undo each other for lengths below 2^62.
 * list_exfat_items feeds exfat_rows through the manager's listing sink, then finishes the parent's
 * listing.
 */
#include "items/exfat_listing.h"

#include <algorithm>

namespace kvl {

namespace {
// Lengths are kept below 2^62 so that twice the valid length fits value3.
constexpr uint64_t max_length = uint64_t{1} << 62;
}  // namespace

void put_exfat_data(const exfat_data& data, file_item& item) {
    item.position = data.first_cluster;
    // Larger lengths are stored as 2^62, so the length does not wrap to a negative number.
    item.value2 = static_cast<int64_t>(std::min(data.length, max_length));
    // Example: a valid length of 1000 with NoFatChain gives 2001, which reads back as 1000 and
    // true.
    item.value3 =
        static_cast<int64_t>(std::min(data.valid_length, max_length) * 2 + (data.no_fat_chain ? 1 : 0));
}

exfat_data exfat_data_of(const file_item& item) {
    exfat_data data;
    // position is 64-bit, so it is clamped into the cluster range; a negative value becomes 0.
    data.first_cluster = static_cast<uint32_t>(std::clamp<int64_t>(item.position, 0, UINT32_MAX));
    data.length = static_cast<uint64_t>(std::max<int64_t>(item.value2, 0));
    data.valid_length = static_cast<uint64_t>(std::max<int64_t>(item.value3, 0) / 2);
    data.no_fat_chain = (item.value3 & 1) != 0;
    return data;
}

void read_exfat_folder(exfat_volume& volume, const file_item& folder, exfat_entry_sets& out) {
    const bool source_item = folder.type == FILE_ITEM_TYPE_SRC_ITEM;
    // A found folder's position is a byte offset, not a cluster, so it goes to the reader for
    // found directories.
    if (source_item && folder.subtype == FILE_ITEM_SUBTYPE_FAT_SECOND_SCAN_FOLDER) {
        read_found_exfat_directory(volume, folder.position, out);
        return;
    }
    // A folder node whose entry names cluster 0 (damage) is not the root again.
    const bool root = source_item && folder.position == 0 && folder.subtype == FILE_ITEM_SUBTYPE_NONE;
    read_exfat_directory(volume, exfat_data_of(folder), root, folder.deleted, out);
}

void exfat_rows(const exfat_entry_sets& sets, const std::u16string& source, icon_cache& icons,
                const row_sink& sink) {
    for (const exfat_entry& entry : sets.entries) {
        file_row row = entry_row(entry.entry(), source, icons);
        row.item.in_deleted_folder = entry.in_deleted_folder;
        put_exfat_data(entry.data, row.item);
        if (!sink(row)) return;
    }
}

void list_exfat_items(kvl_file_item_manager& manager, const exfat_entry_sets& sets,
                      kvl_file_item_manager::handle parent) {
    // The cancel flag is reset even when there is nowhere to list into.
    manager.cancel_requested = false;
    if (!manager.list_view || !parent) return;
    exfat_rows(sets, parent->data.item.source, manager.icons, manager.listing_sink(parent));
    manager.finish_listing(parent);
}

}  // namespace kvl
