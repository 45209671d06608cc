// The GUID partition table: the bytes as a disk image, its table read from the primary or the
// backup header, every partition it lists opened as a volume, and a header read where a search
// would find one (the last sector).
#include "fuzz_support.h"
#include "storage/disk_storage.h"
#include "storage/gpt_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl::fuzz::quiet_ui ui;
    const kvl::fuzz::memory_image image(data, size);
    kvl::disk_storage disk;
    if (!image.open(disk)) return 0;
    kvl::gpt_table table;
    if (disk.has_gpt() && table.read(disk)) {
        for (const kvl::gpt_partition& partition : table.partitions) {
            kvl::disk_storage volume;
            if (volume.open(kvl::partition_source(image.path(), partition.first_sector))) {
                volume.size();
                volume.close();
            }
        }
    }
    kvl::gpt_table found;
    if (disk.total_sectors > 0) found.read_at(disk, static_cast<uint64_t>(disk.total_sectors - 1));
    disk.close();
    return 0;
}
