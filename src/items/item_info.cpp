/*
 * Builds the header and attribute texts of the NTFS record behind a file item, reading the record
 * either by its offset or by its MFT record index.
 */
#include "items/item_info.h"

#include "ntfs/disk_storage_ntfs.h"
#include "ntfs/ntfs_info_text.h"

namespace kvl {

std::optional<record_texts> read_record_texts(disk_storage& storage, const file_item& item) {
    if (item.position < 0 || storage.fs_type != FILE_SYSTEM_NTFS) return std::nullopt;
    // A damaged MFT record 0 still leaves the records found in free space readable by offset.
    disk_storage_ntfs ntfs;
    // The NTFS view of the storage supplies the MFT chunks that an index read needs and the
    // cluster size that the attribute text uses.
    ntfs.assign_storage(storage);
    ntfs_record record;
    const bool by_offset = item.subtype == FILE_ITEM_SUBTYPE_NTFS_SECOND_SCAN_FOLDER;
    const bool read = by_offset ? record.assign_by_offset(storage, item.position)
                                : record.assign_by_index(storage, item.position, ntfs.mft_chunks);
    if (!read) return std::nullopt;
    ntfs_attributes attributes;
    attributes.load(record, !by_offset);
    return record_texts{record_header_text(record), attributes_text(attributes, ntfs.cluster_size)};
}

}  // namespace kvl
