/*
 * Turns a folder into the byte runs it occupies and reads them whole. The root is followed by its
 * FAT chain, a folder in use by its stream data, and a deleted folder by a run of free clusters.
 * The entry sets are parsed from those bytes, and each problem is logged once per volume with
 * where it was found. Any entry whose length passes the volume's capacity is cut to it.
 */
#include "fat/exfat_directory.h"

#include <algorithm>

#include "core/text.h"
#include "storage/extent_reader.h"

namespace kvl {

namespace {

// A folder holds at most 256 MiB of entries.
constexpr uint64_t max_directory_bytes = uint64_t{256} << 20;

// A deleted folder's run, up to its first cluster that is not free.
bool deleted_folder_chunks(exfat_volume& volume, const exfat_data& folder, data_chunks& chunks) {
    // Only a free first cluster can still hold the deleted folder's entries; otherwise nothing is
    // read and the caller returns empty entries.
    if (!volume.is_free(folder.first_cluster)) {
        volume.note_once(u"Cluster " + decimal(folder.first_cluster) +
                         u", where a deleted folder began, is not free: the folder's entries are lost");
        return false;
    }
    const int64_t cs = volume.cluster_size();
    // Clusters needed, rounded up: a length of 10000 bytes with 4096-byte clusters needs 3; a
    // length of 0 needs none, which gives an empty run.
    const int64_t wanted =
        static_cast<int64_t>((std::min(folder.length, max_directory_bytes) + static_cast<uint64_t>(cs) - 1) /
                             static_cast<uint64_t>(cs));
    int64_t run = 0;
    while (run < wanted && volume.is_free(folder.first_cluster + run)) ++run;
    chunks = data_chunks(volume.cluster_to_offset(folder.first_cluster), run * cs);
    return true;
}

bool folder_chunks(exfat_volume& volume, const exfat_data& folder, bool root, bool deleted,
                   data_chunks& chunks) {
    std::u16string problem;
    const std::u16string where =
        root ? u"The root folder" : u"The folder at cluster " + decimal(folder.first_cluster);
    if (root) {
        // The chain is followed for at most this many clusters: with 32 KiB clusters, 8193.
        const int64_t limit = static_cast<int64_t>(max_directory_bytes) / volume.cluster_size() + 1;
        volume.chain_extents(volume.root_cluster(), limit, chunks, problem);
    } else if (deleted) {
        // Only this branch can fail: a deleted folder whose first cluster is in use has nothing to
        // read.
        return deleted_folder_chunks(volume, folder, chunks);
    } else {
        exfat_data bounded = folder;
        bounded.length = std::min(folder.length, max_directory_bytes);
        // A folder is valid to its length: a smaller valid length is damage, not the end of its entries.
        bounded.valid_length = bounded.length;
        // Called as not deleted, so the FAT chain is followed unless the folder's entry says it is
        // one run.
        volume.data_extents(bounded, false, chunks, problem);
    }
    if (!problem.empty()) volume.note_once(where + u": " + problem);
    // Problems found along a chain do not stop the read: whatever runs were found are still
    // parsed.
    return true;
}

// Sizes past what the volume can hold are damage: the entry is listed with the volume's size.
void cut_oversized(exfat_volume& volume, exfat_entry_sets& sets) {
    // The cluster count times the cluster size: no entry can hold more bytes than this.
    const auto capacity = static_cast<uint64_t>(volume.cluster_count() * volume.cluster_size());
    for (exfat_entry& entry : sets.entries) {
        if (entry.data.length <= capacity) continue;
        volume.note_once(u"\"" + entry.name + u"\" (from cluster " + decimal(entry.data.first_cluster) +
                         u") claims " +
                         decimal(static_cast<int64_t>(std::min<uint64_t>(entry.data.length, INT64_MAX))) +
                         u" bytes, more than the volume holds; it is taken as " +
                         decimal(static_cast<int64_t>(capacity)) + u" bytes");
        entry.data.length = capacity;
        // The valid length is cut as well, so it never exceeds the new length.
        entry.data.valid_length = std::min(entry.data.valid_length, capacity);
    }
}

}  // namespace

void read_found_exfat_directory(exfat_volume& volume, int64_t offset, exfat_entry_sets& out) {
    out = {};
    const int64_t cs = volume.cluster_size();
    const int64_t first = volume.cluster_to_offset(2);
    // The offset must fall on a cluster boundary from cluster 2 up to the last whole cluster. With
    // the heap at 1048576 and 4096-byte clusters, 1056768 passes, and 1056868 fails.
    if (offset < first || offset > volume.heap_end() - cs || (offset - first) % cs != 0) {
        volume.note_once(u"Byte " + decimal(offset) + u" is not where a cluster of the volume begins");
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(cs));
    // A failed read leaves out empty and logs nothing.
    if (!extent_reader(*volume.storage, data_chunks(offset, cs)).read_range(0, bytes.data(), cs)) return;
    // Parsed as lying in a deleted folder: every set is taken as deleted, and the bitmap, up-case
    // and label entries are not read.
    out.parse(le_bytes(bytes.data(), bytes.size()), true);
    for (const std::u16string& problem : out.problems)
        volume.note_once(u"In the folder found at byte " + decimal(offset) + u": " + problem);
    cut_oversized(volume, out);
}

void read_exfat_directory(exfat_volume& volume, const exfat_data& folder, bool root, bool deleted,
                          exfat_entry_sets& out) {
    out = {};
    data_chunks chunks;
    // A root is never treated as deleted, so it is always read by its chain.
    if (!folder_chunks(volume, folder, root, deleted && !root, chunks)) return;
    // A folder is read whole (no Cancel): entries left out would be files silently missing.
    std::vector<uint8_t> bytes(static_cast<size_t>(chunks.total_length()));
    if (!extent_reader(*volume.storage, chunks)
             .read_range(0, bytes.data(), static_cast<int64_t>(bytes.size())))
        bytes.clear();
    out.parse(le_bytes(bytes.data(), bytes.size()), deleted && !root);
    const std::u16string where =
        root ? u"In the root folder: " : u"In the folder at cluster " + decimal(folder.first_cluster) + u": ";
    for (const std::u16string& problem : out.problems) volume.note_once(where + problem);
    cut_oversized(volume, out);
}

}  // namespace kvl
