/*
 * Builds directory listing entries from MFT records. `ntfs_entry_reader` reads 64 records at a
 * time from the MFT extents and copies one out with fixups applied. `read` then loads that
 * record's attributes, following lists, and emits one entry per name. Each entry takes its size
 * from the unnamed $DATA, its deleted flag from the in-use bit, and its times from the attributes.
 * `read_found_record` builds one entry from a record at a raw storage offset, without following
 * lists.
 */
#include "ntfs/ntfs_entry.h"

#include <algorithm>

#include "storage/extent_reader.h"

namespace kvl {

namespace {

// Records read at once: 64 KiB of 1 KiB records.
constexpr int64_t block_records = 64;

// A file's times are its $STANDARD_INFORMATION's, which the system keeps current; a $FILE_NAME's
// change only when the name does. The $FILE_NAME shown stands in for a record without one.
void take_times(const ntfs_attributes& attributes, const le_bytes& file_name, file_entry& entry) {
    // The first resident $STANDARD_INFORMATION gives created (0), modified (8) and accessed (24);
    // a $FILE_NAME value gives them at 8, 16 and 32.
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

file_entry entry_of(ntfs_record& record, ntfs_attributes& attributes, int64_t reference,
                    const le_bytes& name) {
    file_entry entry;
    if (!name.empty()) entry.name = file_name_text(name);
    data_chunks chunks;
    // A data mapping that fails, including one that maps less than the file's size, shows as size
    // 0.
    entry.size = attributes.get_data_chunks(chunks) ? chunks.total_length() : 0;
    entry.deleted = (record.flags() & MFT_RECORD_IN_USE) == 0;
    entry.reference = reference;
    take_times(attributes, name, entry);
    return entry;
}

}  // namespace

bool ntfs_entry_reader::load(int64_t index) {
    const int64_t size = volume_.record_size;
    if (index < 0 || size <= 0 || index >= volume_.record_count) return false;
    // The block is clipped at the record count; for example, 100 records and index 90 read 10.
    const int64_t count = std::min<int64_t>(block_records, volume_.record_count - index);
    if (block_.size() != count * size) block_.resize(static_cast<int32_t>(count * size), 1);
    // Cleared before reading, so a failed read leaves no stale block that `record` would serve.
    first_ = -1;
    if (block_.size() != count * size || !extent_reader(*volume_.storage, volume_.mft_chunks)
                                              .read_range(index * size, block_.data(), count * size))
        return false;
    first_ = index;
    count_ = count;
    return true;
}

bool ntfs_entry_reader::record(int64_t index, ntfs_record& out) {
    disk_storage_ntfs& volume = volume_;
    // A record already in the cached block is copied without reading again.
    if ((first_ < 0 || index < first_ || index >= first_ + count_) && !load(index)) return false;
    out.storage = volume.storage;
    out.mft_chunks = volume.mft_chunks;
    out.data.resize(volume.record_size, 1);
    if (out.data.size() != volume.record_size) return false;
    std::copy_n(block_.data() + (index - first_) * volume.record_size, volume.record_size, out.data.data());
    // Fixups are applied to the copy, so the cached block keeps the raw bytes.
    apply_fixups(out.data.bytes());
    // The record's place on the storage, which resident value chunks are built from.
    out.offset = volume.mft_chunks.vcn_to_lcn(index * volume.record_size);
    out.record_index = index;
    return true;
}

void ntfs_entry_reader::read(int64_t index, bool folder, int64_t folder_key, std::vector<file_entry>& out) {
    out.clear();
    ntfs_record found;
    if (!record(index, found)) return;
    ntfs_attributes attributes;
    attributes.load(found, true);
    const std::vector<le_bytes> names = file_names_in(attributes, folder_key);
    // Without a name matching the folder key, one is chosen from the attributes; a record with no
    // name gives no entry.
    const le_bytes shown = names.empty() ? choose_file_name(attributes) : names.front();
    if (shown.empty()) return;
    out.push_back(entry_of(found, attributes, index, shown));
    out.back().folder = folder;
    // Further names are further entries of the same file: they differ in the name only, and in
    // the times where the file has no $STANDARD_INFORMATION.
    for (size_t i = 1; i < names.size(); ++i) {
        out.push_back(out.front());
        out.back().name = file_name_text(names[i]);
        take_times(attributes, names[i], out.back());
    }
}

std::optional<file_entry> read_found_record(disk_storage& storage, int64_t offset) {
    ntfs_record record;
    ntfs_attributes attributes;
    if (!record.assign_by_offset(storage, offset) || !attributes.load(record, false)) return std::nullopt;
    // The offset stands as the entry's reference, since a record found by offset has no known
    // index.
    return entry_of(record, attributes, offset, choose_file_name(attributes));
}

}  // namespace kvl
