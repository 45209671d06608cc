/*
 * Finds FAT directory records in free clusters. process_block reports sector-aligned records that
 * begin like a "." entry, and scan_free_clusters feeds free_clusters with the FAT's answer for
 * each cluster.
 */
#include "scan/fat_second_scan.h"

#include "scan/free_clusters.h"

namespace kvl {

bool fat_second_scan::process_block(int64_t disk_position, int64_t, uint8_t* data, int32_t length) {
    hit_records_beginning(". \x20\x20", disk_position, data, length);
    return true;
}

bool scan_free_clusters(disk_storage_fat& volume, const extent_sink& handler) {
    free_clusters clusters;
    clusters.end = volume.fat_entry_count();
    clusters.cluster_size = volume.cluster_size();
    // One read takes a run of consecutive free clusters, up to the scan buffer of 512 sectors.
    clusters.run_bytes = int64_t{volume.storage->sector_size} * 512;
    clusters.use = [&volume](int64_t c) {
        const int32_t entry = volume.get_fat_entry(static_cast<uint32_t>(c));
        // A FAT entry of -1 means the cluster lies past the table and ends the walk, 0 means free,
        // and any other value means in use.
        return entry == -1 ? cluster_use::past_table : entry == 0 ? cluster_use::free : cluster_use::used;
    };
    clusters.offset_of = [&volume](int64_t c) { return volume.cluster_to_offset(c); };
    return clusters.walk(*volume.storage, handler);
}

}  // namespace kvl
