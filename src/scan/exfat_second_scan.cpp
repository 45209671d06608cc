#include "scan/exfat_second_scan.h"

#include <algorithm>
#include <vector>

namespace kvl {

bool scan_free_clusters(exfat_volume& volume, const extent_sink& handler) {
    disk_storage& storage = *volume.storage;
    const int64_t end = volume.cluster_count() + 2;
    const auto cs = static_cast<int32_t>(volume.cluster_size());
    storage.progress.start(u"Processing", end);
    // One read takes a run of consecutive free clusters, up to 256 KiB or one cluster.
    const int64_t run_limit = std::max<int64_t>(1, int64_t{262144} / cs);
    std::vector<uint8_t> buffer(static_cast<size_t>(run_limit * cs));
    int64_t last = 0;
    for (int64_t c = 2; c < end && !storage.progress.cancelled;) {
        if (!volume.is_free(c)) {
            ++c;
            continue;
        }
        int64_t run = 1;
        while (run < run_limit && c + run < end && volume.is_free(c + run)) ++run;
        const data_chunks chunks(volume.cluster_to_offset(c), run * cs);
        if (!extent_reader(storage, chunks).read_range(0, buffer.data(), run * cs)) return false;
        for (int64_t i = 0; i < run; ++i) {
            if (!handler(volume.cluster_to_offset(c + i), 0, buffer.data() + i * cs, cs)) return true;
            storage.progress.step(static_cast<int32_t>(c + i - last));
            last = c + i;
            if (storage.progress.cancelled) return true;
        }
        c += run;
    }
    return true;
}

}  // namespace kvl
