#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/base.h"
#include "fat/exfat_boot.h"
#include "fat/exfat_entry_set.h"
#include "storage/data_chunks.h"
#include "storage/disk_storage.h"

namespace kvl {

// An exFAT volume over an open storage: its boot region (the backup's when the main one is
// damaged), the FAT in use and the allocation bitmap in memory, and the root folder's own entries.
// Every cluster number and length is bounded by the clusters the volume really has. It never
// writes to the storage.
class exfat_volume : public base {
  public:
    // False, reported, for a storage that is not exFAT or whose boot regions both fail.
    bool assign_storage(disk_storage& volume);

    int64_t cluster_size() const { return boot_.cluster_size(); }
    // The clusters that lie inside the volume, at most the boot sector's count.
    int64_t cluster_count() const { return clusters_; }
    bool is_cluster(int64_t cluster) const { return cluster >= 2 && cluster - 2 < clusters_; }
    int64_t cluster_to_offset(int64_t cluster) const;
    // The byte after the last cluster, from the volume's start.
    int64_t heap_end() const { return cluster_to_offset(clusters_ + 2); }
    uint32_t root_cluster() const { return boot_.root_cluster; }
    const std::u16string& label() const { return label_; }
    const exfat_boot& boot() const { return boot_; }

    // The FAT entry of a cluster; 0 past the table.
    uint32_t fat_entry(int64_t cluster) const;
    // Whether the allocation bitmap says the cluster is free; false where it cannot tell.
    bool is_free(int64_t cluster) const;

    // The extents of a file's or folder's data: its FAT chain, or one run when it has no chain or
    // is deleted (a deleted file's FAT entries are not its own any more); up to the valid length,
    // then a hole of zeros up to the length. False, with the reason in `problem`, when the data is
    // not all found (the chain ends early or loops, the run leaves the volume): what was found is in
    // out.
    bool data_extents(const exfat_data& data, bool deleted, data_chunks& out, std::u16string& problem) const;
    // The clusters of a chain without a known length (the root folder), at most `limit`.
    void chain_extents(uint32_t first, int64_t limit, data_chunks& out, std::u16string& problem) const;
    // The clusters of a deleted file's run that the bitmap does not show free (within the volume).
    int64_t clusters_in_use(uint32_t first, int64_t count) const;
    // The same for the clusters of extents.
    int64_t clusters_in_use(const data_chunks& chunks) const;

    // Logs a note once per volume: folders are read again and again.
    void note_once(const std::u16string& text);

    disk_storage* storage = nullptr;

  private:
    bool read_boot_region(int64_t sector, int32_t sector_size, exfat_boot& out, bool main);
    bool choose_boot_region();
    void bound_clusters();
    void load_fat();
    bool load_root_entries();
    void load_bitmap(const exfat_data& bitmap);
    void check_upcase(const exfat_data& upcase);
    bool read_bytes(int64_t offset, int64_t length, std::vector<uint8_t>& out);
    bool deleted_chain(uint32_t first, int64_t wanted, data_chunks& out) const;

    exfat_boot boot_;
    int64_t clusters_ = 0;
    std::vector<uint8_t> fat_;
    std::vector<uint8_t> bitmap_;
    std::u16string label_;
    std::set<std::u16string> told_;
};

}  // namespace kvl
