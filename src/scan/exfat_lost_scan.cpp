/*
 * Records a cluster as a hit when an exFAT entry set with a matching checksum starts in its first
 * 19 entries; process_block tests each cluster it is handed and adds its offset and length.
 */
#include "scan/exfat_lost_scan.h"

#include "fat/exfat_entry_set.h"

namespace kvl {

namespace {
constexpr uint64_t entry_size = 32;
constexpr uint64_t longest_set = 19;
}  // namespace

bool holds_exfat_entry_sets(const le_bytes& cluster) {
    for (uint64_t e = 0; e < longest_set && cluster.fits(e * entry_size, entry_size); ++e) {
        // A zero type byte marks the end of the directory, so no set can begin at or after it.
        if (cluster.u8(e * entry_size) == 0) return false;
        if (exfat_whole_set_at(cluster, e * entry_size)) return true;
    }
    return false;
}

bool exfat_lost_scan::process_block(int64_t disk_position, int64_t, uint8_t* data, int32_t length) {
    if (length > 0 && holds_exfat_entry_sets(le_bytes(data, static_cast<size_t>(length))))
        add_hit({disk_position, length, 0});
    return true;
}

}  // namespace kvl
