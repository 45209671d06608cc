// An exFAT volume: the boot region (or its backup), the FAT, the allocation bitmap, the root folder
// and the folders below it, deleted ones too (bounded), and every file's data as it would be
// recovered. The input's bytes are also parsed as one folder's entry sets.
#include <vector>

#include "fat/exfat_directory.h"
#include "fuzz_support.h"
#include "storage/extent_reader.h"
#include "storage/memory_stream.h"

namespace {

constexpr int max_depth = 8;
constexpr int max_folders = 64;
constexpr int64_t max_read = 1 << 20;

void read_file(kvl::exfat_volume& volume, const kvl::exfat_entry& entry) {
    kvl::data_chunks chunks;
    std::u16string problem;
    volume.data_extents(entry.data, entry.deleted, chunks, problem);
    if (chunks.total_length() > max_read) return;
    volume.clusters_in_use(entry.data.first_cluster, 64);
    kvl::memory_stream out(1);
    kvl::extent_reader(*volume.storage, chunks)
        .read_all(65536,
                  [&out](int64_t, int64_t, const uint8_t* bytes, int32_t n) { return out.write(bytes, n); });
}

void read_folder(kvl::exfat_volume& volume, const kvl::exfat_data& folder, bool root, bool deleted, int depth,
                 int& folders) {
    kvl::exfat_entry_sets sets;
    kvl::read_exfat_directory(volume, folder, root, deleted, sets);
    for (const kvl::exfat_entry& entry : sets.entries) {
        if (!entry.is_directory())
            read_file(volume, entry);
        else if (depth < max_depth && ++folders < max_folders)
            read_folder(volume, entry.data, false, deleted || entry.deleted, depth + 1, folders);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl::fuzz::quiet_ui ui;
    kvl::exfat_entry_sets sets;
    sets.parse(kvl::le_bytes(data, size), false);
    const kvl::fuzz::memory_image image(data, size);
    kvl::disk_storage storage;
    if (!image.open(storage)) return 0;
    kvl::exfat_volume volume;
    if (!volume.assign_storage(storage)) return 0;
    int folders = 0;
    read_folder(volume, {}, true, false, 0, folders);
    return 0;
}
