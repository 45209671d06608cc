// A FAT volume: the boot sector's geometry, the table, the root directory and the folders below it,
// deleted ones too (bounded), and every file's clusters by each of the four ways of choosing them.
#include <vector>

#include "fat/disk_storage_fat.h"
#include "fat/fat_directory.h"
#include "fuzz_support.h"
#include "storage/extent_reader.h"
#include "storage/memory_stream.h"

namespace {

// These bounds keep a hostile volume's run short: the nesting depth, the number of folders listed
// and the bytes read for each file.
constexpr int max_depth = 8;
constexpr int max_folders = 64;
constexpr int64_t max_read = 1 << 20;

void read_file(kvl::disk_storage_fat& volume, const kvl::fat_node& node) {
    // Each algorithm from AUTO through FOLLOW_CHAIN is tried on the same node, each with its own
    // chunks.
    for (int32_t algorithm = kvl::FAT_RECOVER_ALGORITHM_AUTO;
         algorithm <= kvl::FAT_RECOVER_ALGORITHM_FOLLOW_CHAIN; ++algorithm) {
        kvl::data_chunks chunks;
        // When an algorithm fails or its chunks exceed 1 MiB, it is skipped and the next algorithm
        // is tried.
        if (!volume.get_item_chunks(static_cast<uint32_t>(node.first_cluster()), chunks, node.size(),
                                    kvl::NO_CLUSTER_LIMIT, algorithm, {}) ||
            chunks.total_length() > max_read)
            continue;
        kvl::memory_stream out(1);
        // Reads in pieces of 64 sectors, which is 32 KiB with 512-byte sectors.
        kvl::extent_reader(*volume.storage, chunks)
            .read_all(volume.storage->sector_size * 64, [&out](int64_t, int64_t, const uint8_t* bytes,
                                                               int32_t n) { return out.write(bytes, n); });
    }
}

void read_folder(kvl::disk_storage_fat& volume, int64_t folder, kvl::fat_folder kind, int depth,
                 int& folders) {
    kvl::fat_items items;
    kvl::read_fat_directory(volume, folder, kind, items);
    for (const kvl::fat_node& node : items.nodes) {
        if (!node.is_directory()) {
            read_file(volume, node);
        } else if (depth < max_depth && ++folders < max_folders && node.first_cluster() != 0) {
            // Everything below a non-live folder is in_deleted. A deleted folder inside a live one
            // becomes deleted, and a live one stays live.
            const kvl::fat_folder below = kind != kvl::fat_folder::live ? kvl::fat_folder::in_deleted
                                          : node.is_deleted()           ? kvl::fat_folder::deleted
                                                                        : kvl::fat_folder::live;
            read_folder(volume, node.first_cluster(), below, depth + 1, folders);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl::fuzz::quiet_ui ui;
    const kvl::fuzz::memory_image image(data, size);
    kvl::disk_storage storage;
    if (!image.open(storage)) return 0;
    kvl::disk_storage_fat volume;
    if (!volume.assign_storage(storage) || !volume.load_fat(300)) return 0;
    int folders = 0;
    // The walk starts at the root, with folder 0 read as live at depth 0.
    read_folder(volume, 0, kvl::fat_folder::live, 0, folders);
    return 0;
}
