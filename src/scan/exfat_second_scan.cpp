#include "scan/exfat_second_scan.h"

#include "scan/free_clusters.h"

namespace kvl {

bool scan_free_clusters(exfat_volume& volume, const extent_sink& handler) {
    free_clusters clusters;
    clusters.end = volume.cluster_count() + 2;
    clusters.cluster_size = static_cast<int32_t>(volume.cluster_size());
    // One read takes a run of consecutive free clusters, up to 256 KiB or one cluster.
    clusters.run_bytes = 262144;
    clusters.use = [&volume](int64_t c) { return volume.is_free(c) ? cluster_use::free : cluster_use::used; };
    clusters.offset_of = [&volume](int64_t c) { return volume.cluster_to_offset(c); };
    return clusters.walk(*volume.storage, handler);
}

}  // namespace kvl
