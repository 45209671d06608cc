/*
 * Opens an NTFS volume over a disk_storage: assign_storage takes cluster and record sizes from the
 * boot sector copy, reads MFT record 0 and keeps its data extents as mft_chunks, trimmed to the
 * volume, with record_count derived from them. open_record_ locates a record from the MFT cluster
 * in the boot sector, takes the $MFTMirr copy when its sectors cannot be read, then checks the
 * signature and applies fixups. ntfs_volume_at separately tests whether a boot sector at a given
 * position leads to a readable MFT record.
 */
#include "ntfs/disk_storage_ntfs.h"

#include <vector>

#include "core/message_log.h"
#include "core/text.h"

namespace kvl {

bool disk_storage_ntfs::assign_storage(disk_storage& volume) {
    // Set before the type check, so storage points at volume even when assigning fails.
    storage = &volume;
    if (volume.fs_type != FILE_SYSTEM_NTFS) return false;
    cluster_size = ntfs_cluster_size(volume);
    const le_bytes boot(volume.boot_copy.data(), volume.boot_copy.size());
    record_size = cluster_size > 0 ? record_size_from_boot(boot.i8(64), cluster_size) : 0;
    // A boot sector that gives no cluster or record size cannot be read as a volume.
    if (cluster_size == 0 || record_size == 0 || mft_record_size(volume) == 0) {
        report_error("disk_storage_ntfs::assign_storage",
                     u"The boot sector gives no usable cluster or MFT record size");
        return false;
    }
    // Needs cluster_size and record_size set above, since open_record_ computes its offset from
    // them.
    if (!open_record_(0, mft_record)) {
        report_error("disk_storage_ntfs::assign_storage", u"Cannot open $mft record");
        return false;
    }
    mft_attributes.load(mft_record, false);
    const size_t data = mft_attributes.find(AT_DATA, 0, u"dont_care");
    if (data == ntfs_attributes::npos) {
        report_error("disk_storage_ntfs::assign_storage", u"$mft::data attribute is not found");
        return false;
    }
    if (!mft_attributes.get_chunks(*mft_attributes.items[data], mft_chunks, cluster_size)) {
        report_error("disk_storage_ntfs::assign_storage", u"Cannot determine $mft::data chunks");
        return false;
    }
    // The MFT ends where its extents leave the volume or fall into a hole: a damaged run list
    // cannot make it longer than the volume.
    const int64_t end = volume.size();
    for (size_t i = 0; i < mft_chunks.chunks.size(); ++i) {
        const chunk_item& c = mft_chunks.chunks[i];
        // The first extent that has a stored length, starts outside the volume or runs past its
        // end drops itself and every extent after it: with a volume of 1000 bytes, extents (100,
        // 200) and (900, 200) leave only the first.
        if (c.offset < 0 || c.stored_length != 0 || end < 0 || c.offset > end || c.length > end - c.offset) {
            mft_chunks.chunks.resize(i);
            break;
        }
    }
    // Only whole records count: 10,500 bytes of extents with 1024-byte records give 10.
    record_count = mft_chunks.total_length() / record_size;
    return true;
}

bool disk_storage_ntfs::open_record_(int32_t index, ntfs_record& record) {
    const le_bytes boot(storage->boot_copy.data(), storage->boot_copy.size());
    int64_t offset = 0;
    // Offset is the MFT cluster times the cluster size plus index times record size: cluster
    // 786432 at 4096 bytes, record 5 at 1024 bytes, gives 3,221,230,592. Any overflow or a
    // negative product fails the read.
    if (__builtin_mul_overflow(boot.i64(48), static_cast<int64_t>(cluster_size), &offset) || offset < 0 ||
        __builtin_add_overflow(offset, static_cast<int64_t>(index) * record_size, &offset))
        return false;
    record.offset = offset;
    record.storage = storage;
    record.mft_chunks = data_chunks();
    record.data.resize(record_size, 1);
    if (!storage->read_unaligned(offset, record.data.data(), record_size)) return false;
    // When any byte of the record lies in an unreadable sector, the whole record is taken from the
    // mirror instead; failing that, the read fails.
    if (!storage->unreadable_in(offset, record_size).empty() && !read_mirror_record(index, record))
        return false;
    // Checked on whichever copy was read, before fixups are applied to it.
    if (!le_bytes(record.data.bytes()).equals(0, "FILE")) {
        report_error("disk_storage_ntfs::open_record_", u"Not valid signature");
        return false;
    }
    apply_fixups(record.data.bytes());
    return true;
}

// The first records of the MFT have a copy in $MFTMirr, which is where a damaged disk's $MFT record
// is taken from.
bool disk_storage_ntfs::read_mirror_record(int32_t index, ntfs_record& record) {
    const le_bytes boot(storage->boot_copy.data(), storage->boot_copy.size());
    int64_t offset = 0;
    // The mirror's cluster comes from boot offset 56 instead of 48; the offset is computed the
    // same way.
    if (__builtin_mul_overflow(boot.i64(56), static_cast<int64_t>(cluster_size), &offset) || offset < 0 ||
        __builtin_add_overflow(offset, static_cast<int64_t>(index) * record_size, &offset) ||
        !storage->read_unaligned(offset, record.data.data(), record_size) ||
        !storage->unreadable_in(offset, record_size).empty()) {
        report_error("disk_storage_ntfs::read_mirror_record",
                     u"MFT record " + decimal(index) + u" and its copy in $MFTMirr cannot be read");
        return false;
    }
    log_note(u"MFT record " + decimal(index) + u" cannot be read; its copy in $MFTMirr is used");
    return true;
}

bool ntfs_volume_at(disk_storage& disk, const le_bytes& boot, int64_t boot_position) {
    const int32_t cluster = ntfs_cluster_size(boot);
    const int32_t record = cluster > 0 ? record_size_from_boot(boot.i8(64), cluster) : 0;
    int64_t mft = 0;
    // Positions here are relative to boot_position, and the boot sector must carry "NTFS" at byte
    // 3 and give a record size. Only the first record's signature is checked, with no fixups and
    // no storage assigned.
    if (!boot.equals(3, "NTFS") || record == 0 ||
        __builtin_mul_overflow(boot.i64(48), int64_t{cluster}, &mft) || mft < 0 ||
        __builtin_add_overflow(mft, boot_position, &mft))
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(record));
    return disk.read_unaligned(mft, bytes.data(), record) && le_bytes(bytes).equals(0, "FILE");
}

}  // namespace kvl
