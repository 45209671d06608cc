#pragma once

#include "core/le_bytes.h"
#include "scan/scanner.h"

namespace kvl {

// Looks in free clusters for clusters that hold exFAT entry sets: folders whose own entry set is
// lost (their parent overwritten, the volume formatted again). Each hit is a cluster's byte offset
// from the volume's start.
class exfat_lost_scan : public scanner {
  public:
    exfat_lost_scan() : scanner(SCANNER_EXFAT_LOST_SCAN) {}
    // The block is one cluster, as scan_free_clusters hands it.
    bool process_block(int64_t disk_position, int64_t data_position, uint8_t* data, int32_t length) override;
};

// Whether a cluster's bytes are a folder's: a whole entry set with a matching checksum begins in
// its first 19 entries, before any end-of-directory entry. A set is at most 19 entries long, so a
// folder's cluster that begins inside a set from the cluster before still has one there; random
// bytes pass the type, count and checksum tests about once in 2^40 tries.
bool holds_exfat_entry_sets(const le_bytes& cluster);

}  // namespace kvl
