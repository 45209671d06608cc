/*
 * Lists an NTFS volume the way the interface would, through the item manager and in-memory
 * controls. The constructor binds the manager, adds a source node and opens storage; build must
 * then succeed before listing. list_all walks depth first from NTFS_ROOT: each folder's children
 * are listed into the one shared list control and read back cell by cell. read_file reads a
 * record's data through its extents without the listing.
 */
#include "support/ntfs_walk.h"

#include "core/text.h"
#include "items/ntfs_listing.h"
#include "items/source_volume.h"
#include "ntfs/ntfs_tree.h"
#include "storage/extent_reader.h"

namespace kvl::test {

ntfs_volume_view::ntfs_volume_view(const std::u16string& source) {
    manager.bind(&tree_control, &list, &status);
    volume_node = manager.add_source_item(source, u"volume", nullptr);
    // If open fails the volume gets no storage and build returns false.
    if (storage.open(source)) volume.assign_storage(storage);
}

ntfs_volume_view::~ntfs_volume_view() {
    // Closes only when open, since opening in the constructor may have failed.
    if (storage.is_open()) storage.close();
}

bool ntfs_volume_view::build() {
    return storage.is_open() && build_ntfs_tree(volume, tree, ntfs_tree_settings());
}

std::vector<listed_entry> ntfs_volume_view::list_all() {
    std::vector<listed_entry> out;
    walk(NTFS_ROOT, volume_node, "", 0, out);
    return out;
}

void ntfs_volume_view::walk(int64_t key, kvl_file_item_manager::handle node, const std::string& prefix,
                            int depth, std::vector<listed_entry>& out) {
    // The depth cap stops endless recursion through folders that lead back to themselves; keys
    // absent from the tree are skipped.
    if (depth > 64 || !tree.count(key)) return;
    // The list control is shared across folders, so it is emptied before each listing.
    manager.empty_list();
    list_ntfs_children(manager, volume, key, node);
    // Rows are copied out first because recursing refills the same list control.
    std::vector<listed_entry> rows;
    for (int i = 0; i < list.count(); ++i) {
        platform::list_row* row = list.row(i);
        listed_entry entry;
        entry.path = prefix + "/" + utf16_to_utf8(list.caption(row));
        entry.item = static_cast<const file_row*>(list.data(row))->item;
        entry.size_text = list.sub_item(row, 0);
        entry.type = list.sub_item(row, 1);
        entry.created = list.sub_item(row, 2);
        entry.modified = list.sub_item(row, 3);
        entry.accessed = list.sub_item(row, 4);
        // A leading "0" lets an empty size cell parse as 0; "1234" becomes "01234", which gives
        // 1234.
        entry.size = std::stoll(std::string("0").append(utf16_to_utf8(list.sub_item(row, 5))));
        entry.image = list.image(row);
        rows.push_back(entry);
    }
    for (const listed_entry& entry : rows) {
        out.push_back(entry);
        // Recursion uses the item's position as the child folder's key and its tree node as the
        // parent.
        if (entry.item.subtype == FILE_ITEM_SUBTYPE_FOLDER && entry.item.tree_node)
            walk(entry.item.position, static_cast<kvl_file_item_manager::handle>(entry.item.tree_node),
                 entry.path, depth + 1, out);
    }
}

bool ntfs_volume_view::read_file(int64_t record_index, std::vector<uint8_t>& data) {
    ntfs_record record;
    if (!record.assign_by_index(storage, record_index, volume.mft_chunks)) return false;
    ntfs_attributes attributes;
    data_chunks chunks;
    if (!attributes.load(record, true) || !attributes.get_data_chunks(chunks)) return false;
    data.clear();
    return extent_reader(storage, chunks)
        .read_all(65536, [&data](int64_t, int64_t, const uint8_t* bytes, int32_t n) {
            data.insert(data.end(), bytes, bytes + n);
            return true;
        });
}

}  // namespace kvl::test
