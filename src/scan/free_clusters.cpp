/*
 * Walks a volume's clusters from 2 up to end, asking use() about each one. Each run of consecutive
 * free clusters is read in one read, and then its clusters are handed to the handler one at a
 * time.
 */
#include "scan/free_clusters.h"

#include <algorithm>
#include <vector>

namespace kvl {

bool free_clusters::walk(disk_storage& storage, const extent_sink& handler) const {
    const int64_t cs = cluster_size;
    storage.progress.start(u"Processing", end);
    // A cluster larger than run_bytes still gives a run of one. For example, 262144 bytes with
    // 4096-byte clusters reads up to 64 clusters at once.
    const int64_t run_limit = std::max<int64_t>(1, run_bytes / cs);
    std::vector<uint8_t> buffer(static_cast<size_t>(run_limit * cs));
    int64_t last = 0;
    for (int64_t c = 2; c < end && !storage.progress.cancelled;) {
        const cluster_use state = use(c);
        if (state == cluster_use::past_table) return true;
        if (state == cluster_use::used) {
            ++c;
            continue;
        }
        int64_t run = 1;
        while (run < run_limit && c + run < end && use(c + run) == cluster_use::free) ++run;
        const data_chunks chunks(offset_of(c), run * cs);
        if (!extent_reader(storage, chunks).read_range(0, buffer.data(), run * cs)) return false;
        for (int64_t i = 0; i < run; ++i) {
            // A handler that returns false stops the walk, which still counts as success.
            if (!handler(offset_of(c + i), 0, buffer.data() + i * cs, static_cast<int32_t>(cs))) return true;
            // Each step adds the clusters passed since the last one, including used ones that were
            // skipped.
            storage.progress.step(static_cast<int32_t>(c + i - last));
            last = c + i;
            if (storage.progress.cancelled) return true;
        }
        c += run;
    }
    return true;
}

}  // namespace kvl
