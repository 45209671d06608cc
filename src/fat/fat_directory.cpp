#include "fat/fat_directory.h"

#include <algorithm>

#include "core/message_log.h"
#include "core/text.h"
#include "storage/extent_reader.h"

namespace kvl {

namespace {
// A directory is read with at most this many clusters, and no more than the 65536 entries a
// directory can have.
constexpr uint32_t max_directory_clusters = 600;
constexpr int64_t max_directory_bytes = 65536 * 32;

uint32_t directory_cluster_limit(const disk_storage_fat& volume) {
    const int64_t clusters = max_directory_bytes / std::max(volume.cluster_size(), 1);
    return static_cast<uint32_t>(std::clamp<int64_t>(clusters, 1, max_directory_clusters));
}
}  // namespace

bool directory_check(const uint8_t* cluster, int32_t size) {
    return size >= 32 && cluster[12] == 0;
}

namespace {

bool has_end_entry(const uint8_t* cluster, int32_t size) {
    for (int32_t at = 0; at + 32 <= size; at += 32)
        if (cluster[at] == 0) return true;
    return false;
}

// The clusters of a folder; a deleted one ends with the cluster holding its end-of-directory entry.
bool folder_chunks(disk_storage_fat& volume, uint32_t start, bool deleted, data_chunks& chunks) {
    if (!deleted)
        return volume.get_item_chunks(start, chunks, 0, directory_cluster_limit(volume),
                                      FAT_RECOVER_ALGORITHM_AUTO, directory_check);
    // A chain in use owns the first cluster now: what it holds is another folder's or file's.
    if (volume.get_fat_entry(start) != 0) {
        volume.note_once(
            u"Cluster " + decimal(start) +
            u", where a deleted folder began, now belongs to other data: the folder's entries are lost");
        return false;
    }
    bool ended = false;
    return volume.get_item_chunks(start, chunks, 0, directory_cluster_limit(volume),
                                  FAT_RECOVER_ALGORITHM_USE_FAT_0_ITERATION,
                                  [&ended](const uint8_t* cluster, int32_t size) {
                                      if (ended || !directory_check(cluster, size)) return false;
                                      ended = has_end_entry(cluster, size);
                                      return true;
                                  });
}

// Sizes past what the volume can hold are damage (a deleted entry of junk): the entry is listed
// with the volume's size, and the cut is told once per volume.
void cut_oversized(disk_storage_fat& volume, fat_items& items) {
    const int64_t capacity = volume.data_capacity();
    for (fat_node& node : items.nodes) {
        if (node.is_directory() || node.file_size() <= capacity) continue;
        node.cut_size = capacity;
        volume.note_once(u"\"" + node.name + u"\" (from cluster " + decimal(node.first_cluster()) +
                         u") claims " + decimal(int64_t{node.file_size()}) +
                         u" bytes, more than the volume holds; it is taken as " + decimal(capacity) +
                         u" bytes");
    }
}

}  // namespace

void read_fat_directory(disk_storage_fat& volume, int64_t position, fat_folder kind, fat_items& out) {
    disk_storage& storage = *volume.storage;
    data_chunks chunks;
    uint32_t entry_offset = 0;
    const bool deleted = (kind == fat_folder::deleted || kind == fat_folder::in_deleted) && position != 0;
    out.nodes.clear();
    out.in_deleted_folder = deleted;
    if (position == 0 && kind != fat_folder::found && storage.fs_type != FILE_SYSTEM_FAT32) {
        const int64_t length = std::min(volume.root_region_length(),
                                        std::max<int64_t>(storage.size() - volume.root_region_offset(), 0));
        chunks = data_chunks(volume.root_region_offset(), length);
    } else {
        uint32_t start = static_cast<uint32_t>(position);
        if (position == 0 && kind != fat_folder::found) start = volume.root_cluster();
        if (kind == fat_folder::found) {
            start = static_cast<uint32_t>(volume.offset_to_cluster(position));
            entry_offset = static_cast<uint32_t>(volume.offset_in_cluster(position));
        }
        if (!folder_chunks(volume, start, kind == fat_folder::deleted, chunks)) return;
    }
    // A directory is read whole (no Cancel): entries left out would be files silently missing.
    std::vector<uint8_t> bytes(static_cast<size_t>(chunks.total_length()));
    if (!extent_reader(storage, chunks).read_range(0, bytes.data(), static_cast<int64_t>(bytes.size())))
        bytes.clear();
    memory_stream directory(1);
    if (!bytes.empty()) directory.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    out.parse(directory, entry_offset, deleted);
    cut_oversized(volume, out);
}

}  // namespace kvl
