#pragma once

#include <boost/function.hpp>
#include <cstdint>

#include "storage/disk_storage.h"
#include "storage/extent_reader.h"

namespace kvl {

// What a volume's allocation table says of a cluster; past_table ends the walk (the table holds no
// more entries).
enum class cluster_use { free, used, past_table };

// The clusters of a FAT or exFAT volume as a walk over its free ones needs them.
struct free_clusters {
    int64_t end = 0;           // one past the highest cluster
    int32_t cluster_size = 0;  // bytes
    int64_t run_bytes = 0;     // the most one read takes
    boost::function<cluster_use(int64_t cluster)> use;
    boost::function<int64_t(int64_t cluster)> offset_of;

    // Hands every free cluster to the handler, one at a time in cluster order, reading runs of
    // free clusters with large reads; false when a read fails. The storage shows the progress, and
    // its cancel ends the walk.
    bool walk(disk_storage& storage, const extent_sink& handler) const;
};

}  // namespace kvl
