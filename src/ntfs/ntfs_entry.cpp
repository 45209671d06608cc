#include "ntfs/ntfs_entry.h"

#include "storage/extent_reader.h"

namespace kvl {

namespace {

// A file's times are its $STANDARD_INFORMATION's, which the system keeps current; a $FILE_NAME's
// change only when the name does. The $FILE_NAME shown stands in for a record without one.
void take_times(const ntfs_attributes& attributes, const le_bytes& file_name, file_entry& entry) {
    le_bytes standard;
    for (const auto& item : attributes.items) {
        const le_bytes& a = item->header;
        if (a.empty() || attribute::type(a) != AT_STANDARD_INFORMATION || !attribute::is_resident(a))
            continue;
        standard = attribute::value(a);
        break;
    }
    if (standard.fits(0, 32)) {
        entry.created = disk_time::windows(standard.u64(0));
        entry.modified = disk_time::windows(standard.u64(8));
        entry.accessed = disk_time::windows(standard.u64(24));
    } else if (!file_name.empty()) {
        entry.created = disk_time::windows(file_name.u64(8));
        entry.modified = disk_time::windows(file_name.u64(16));
        entry.accessed = disk_time::windows(file_name.u64(32));
    }
}

file_entry entry_of(ntfs_record& record, ntfs_attributes& attributes, int64_t reference) {
    file_entry entry;
    const le_bytes name = choose_file_name(attributes);
    if (!name.empty()) entry.name = file_name_text(name);
    data_chunks chunks;
    entry.size = attributes.get_data_chunks(chunks) ? chunks.total_length() : 0;
    entry.deleted = (record.flags() & MFT_RECORD_IN_USE) == 0;
    entry.reference = reference;
    take_times(attributes, name, entry);
    return entry;
}

}  // namespace

std::optional<file_entry> read_ntfs_entry(disk_storage_ntfs& volume, int64_t index, bool folder) {
    ntfs_record record;
    record.storage = volume.storage;
    record.mft_chunks = volume.mft_chunks;
    record.data.resize(volume.record_size, 1);
    if (index < 0 || index > INT64_MAX / volume.record_size ||
        !extent_reader(*volume.storage, volume.mft_chunks)
             .read_range(index * volume.record_size, record.data.data(), volume.record_size))
        return std::nullopt;
    apply_fixups(record.data.bytes());
    record.offset = volume.mft_chunks.vcn_to_lcn(index * volume.record_size);
    record.record_index = index;
    ntfs_attributes attributes;
    attributes.load(record, true);
    if (choose_file_name(attributes).empty()) return std::nullopt;
    file_entry entry = entry_of(record, attributes, index);
    entry.folder = folder;
    return entry;
}

std::optional<file_entry> read_found_record(disk_storage& storage, int64_t offset) {
    ntfs_record record;
    ntfs_attributes attributes;
    if (!record.assign_by_offset(storage, offset) || !attributes.load(record, false)) return std::nullopt;
    return entry_of(record, attributes, offset);
}

}  // namespace kvl
