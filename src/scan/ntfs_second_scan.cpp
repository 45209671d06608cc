/*
 * Finds MFT records in the free clusters of an NTFS volume. process_block reports sector starts
 * that hold "FILE0". scan_free_clusters loads $Bitmap through MFT record 6, reads each run of free
 * clusters in one read, and hands the clusters to the handler one at a time.
 */
#include "scan/ntfs_second_scan.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "storage/extent_reader.h"

namespace kvl {

bool ntfs_second_scan::process_block(int64_t disk_position, int64_t, uint8_t* data, int32_t length) {
    hit_records_beginning("FILE0", disk_position, data, length);
    return true;
}

bool scan_free_clusters(disk_storage_ntfs& volume, const extent_sink& handler) {
    disk_storage& storage = *volume.storage;
    ntfs_record bitmap_record;
    ntfs_attributes attributes;
    data_chunks chunks;
    const int64_t cs = volume.cluster_size;
    // Only whole clusters of the storage are counted, so a partial cluster at its end is never
    // scanned.
    const int64_t clusters = storage.size() / cs;
    if (!bitmap_record.assign_by_index(storage, 6, volume.mft_chunks) ||
        !attributes.load(bitmap_record, true) || !attributes.get_data_chunks(chunks))
        return false;
    // One bit per cluster of the volume is all that is read, whatever $Bitmap's size claims.
    truncate_chunks(chunks, (clusters + 7) / 8);
    // The bitmap is read whole (no Cancel): clusters in use must never pass for free ones.
    std::vector<uint8_t> bits(static_cast<size_t>(chunks.total_length()));
    if (!extent_reader(storage, chunks).read_range(0, bits.data(), static_cast<int64_t>(bits.size())))
        return false;
    // Cluster c is bit c % 8 of byte c / 8, starting from the least significant bit; a clear bit
    // means free.
    const auto is_free = [&](int64_t c) { return (bits[static_cast<size_t>(c / 8)] & (1u << (c % 8))) == 0; };
    // When $Bitmap holds fewer bits than the volume has clusters, the walk stops at the last bit
    // read.
    const int64_t end = std::min<int64_t>(clusters, static_cast<int64_t>(bits.size()) * 8);
    // Progress is counted in bitmap bytes, that is, clusters / 8.
    storage.progress.start(u"Processing", static_cast<int64_t>(bits.size()));
    const int64_t run_limit = std::max<int64_t>(1, int64_t{storage.sector_size} * 512 / cs);
    std::vector<uint8_t> buffer(static_cast<size_t>(run_limit * cs));
    int64_t stepped = 0;
    for (int64_t c = 0; c < end && !storage.progress.cancelled;) {
        if (!is_free(c)) {
            ++c;
            continue;
        }
        int64_t run = 1;
        while (run < run_limit && c + run < end && is_free(c + run)) ++run;
        // The read starts at c * cs from the storage's start, so cluster 0 is taken to begin at
        // byte 0.
        if (!storage.seek(c * cs) || !storage.read(buffer.data(), static_cast<int32_t>(run * cs)))
            return false;
        for (int64_t i = 0; i < run; ++i)
            if (!handler((c + i) * cs, 0, buffer.data() + i * cs, static_cast<int32_t>(cs))) return true;
        c += run;
        // Each step adds the bitmap bytes passed since the last one. For example, going from
        // cluster 0 to 20 adds 2, and stepped becomes 2.
        storage.progress.step(static_cast<int32_t>(c / 8 - stepped));
        stepped = c / 8;
    }
    return true;
}

}  // namespace kvl
