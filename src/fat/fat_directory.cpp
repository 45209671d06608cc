#include "fat/fat_directory.h"

#include <algorithm>

#include "storage/extent_reader.h"

namespace kvl {

namespace {
// A directory is read with at most this many clusters.
constexpr uint32_t max_directory_clusters = 600;
}  // namespace

bool directory_check(const uint8_t* cluster, int32_t size) {
    return size >= 32 && cluster[12] == 0;
}

void read_fat_directory(disk_storage_fat& volume, int64_t position, bool found_folder, fat_items& out) {
    disk_storage& storage = *volume.storage;
    data_chunks chunks;
    uint32_t entry_offset = 0;
    if (position == 0 && !found_folder && storage.fs_type != FILE_SYSTEM_FAT32) {
        const int64_t length = std::min(volume.root_region_length(),
                                        std::max<int64_t>(storage.size() - volume.root_region_offset(), 0));
        chunks = data_chunks(volume.root_region_offset(), length);
    } else {
        uint32_t start = static_cast<uint32_t>(position);
        if (position == 0 && !found_folder) start = volume.root_cluster();
        if (found_folder) {
            start = static_cast<uint32_t>(volume.offset_to_cluster(position));
            entry_offset = static_cast<uint32_t>(volume.offset_in_cluster(position));
        }
        volume.get_item_chunks(start, chunks, 0, max_directory_clusters, FAT_RECOVER_ALGORITHM_AUTO,
                               directory_check);
    }
    // A directory is read whole (no Cancel): entries left out would be files silently missing.
    std::vector<uint8_t> bytes(static_cast<size_t>(chunks.total_length()));
    if (!extent_reader(storage, chunks).read_range(0, bytes.data(), static_cast<int64_t>(bytes.size())))
        bytes.clear();
    memory_stream directory(1);
    if (!bytes.empty()) directory.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    out.parse(directory, entry_offset);
}

}  // namespace kvl
