#include "fat/exfat_volume.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>

#include "core/message_log.h"
#include "core/text.h"
#include "storage/extent_reader.h"

namespace kvl {

namespace {

constexpr uint32_t end_of_chain = 0xFFFFFFFF;
constexpr uint32_t bad_cluster = 0xFFFFFFF7;
// The FAT is held in memory; a larger one (a damaged length) is cut, and chains past it end.
constexpr int64_t max_fat_bytes = std::numeric_limits<int32_t>::max() / 2;
// A folder holds at most 256 MiB of entries.
constexpr int64_t max_directory_bytes = int64_t{256} << 20;

std::u16string cluster_text(int64_t cluster) {
    return u"cluster " + decimal(cluster);
}

}  // namespace

bool exfat_volume::assign_storage(disk_storage& volume) {
    if (volume.fs_type != FILE_SYSTEM_EXFAT) return false;
    storage = &volume;
    if (!choose_boot_region()) {
        storage = nullptr;
        return false;
    }
    bound_clusters();
    load_fat();
    if (!load_root_entries()) {
        storage = nullptr;
        return false;
    }
    return true;
}

// The main boot region is used when its fields describe a volume, even when its checksum fails
// (told): the backup is older at best. The backup at sector 12 stands in when the main one fails.
bool exfat_volume::choose_boot_region() {
    const int32_t shift = le_bytes(storage->boot_sector).u8(108);
    const int32_t stated = shift >= 9 && shift <= 12 ? 1 << shift : 512;
    exfat_boot main;
    if (read_boot_region(0, stated, main, true)) {
        boot_ = main;
        return true;
    }
    for (const int32_t size : {stated, 512, 1024, 2048, 4096}) {
        exfat_boot backup;
        if (read_boot_region(12, size, backup, false)) {
            log_note(u"The exFAT main boot region is damaged; the backup boot region at sector 12 is used");
            boot_ = backup;
            return true;
        }
    }
    report_error("exfat_volume::assign_storage",
                 u"Neither the main nor the backup exFAT boot region describes a volume");
    return false;
}

bool exfat_volume::read_boot_region(int64_t sector, int32_t sector_size, exfat_boot& out, bool main) {
    std::vector<uint8_t> region;
    if (!read_bytes(sector * sector_size, int64_t{12} * sector_size, region)) return false;
    const le_bytes bytes(region.data(), region.size());
    const std::u16string wrong = out.read(bytes);
    const std::u16string name = main ? u"main" : u"backup";
    if (!wrong.empty() || out.sector_size() != sector_size) {
        if (main) note_once(u"The exFAT main boot sector cannot be used: " + wrong);
        return false;
    }
    if (exfat_boot_checksum(bytes, sector_size) != bytes.u32(int64_t{11} * sector_size))
        note_once(u"The checksum of the exFAT " + name +
                  u" boot region does not match its sectors; its fields are used as they are");
    return true;
}

// Clusters past the end of the storage hold nothing to read: the count is cut to those inside.
void exfat_volume::bound_clusters() {
    clusters_ = boot_.cluster_count;
    const int64_t size = storage->size();
    if (size < 0) return;
    const int64_t heap = int64_t{boot_.heap_offset} * boot_.sector_size();
    const int64_t inside = size > heap ? (size - heap) / cluster_size() : 0;
    if (inside >= clusters_) return;
    note_once(u"The exFAT boot sector counts " + decimal(clusters_) + u" clusters; " + decimal(inside) +
              u" lie inside the volume, and only those are read");
    clusters_ = inside;
}

int64_t exfat_volume::cluster_to_offset(int64_t cluster) const {
    return int64_t{boot_.heap_offset} * boot_.sector_size() + (cluster - 2) * cluster_size();
}

// Only the entries of clusters the volume has are read, whatever the FAT's stated length.
void exfat_volume::load_fat() {
    const int64_t first =
        (int64_t{boot_.fat_offset} + int64_t{boot_.active_fat()} * boot_.fat_length) * boot_.sector_size();
    const int64_t size = storage->size();
    const int64_t room = size < 0 ? max_fat_bytes : std::max<int64_t>(size - first, 0);
    const int64_t bytes =
        std::min({int64_t{boot_.fat_length} * boot_.sector_size(), (clusters_ + 2) * 4, max_fat_bytes, room});
    if (!read_bytes(first, bytes, fat_)) {
        fat_.clear();
        note_once(u"The exFAT FAT cannot be read; files stored in cluster chains cannot be read");
    }
}

bool exfat_volume::load_root_entries() {
    data_chunks chunks;
    std::u16string problem;
    chain_extents(boot_.root_cluster, max_directory_bytes / cluster_size() + 1, chunks, problem);
    if (!problem.empty()) note_once(u"The root folder: " + problem);
    std::vector<uint8_t> bytes(static_cast<size_t>(chunks.total_length()));
    if (!extent_reader(*storage, chunks).read_range(0, bytes.data(), static_cast<int64_t>(bytes.size()))) {
        report_error("exfat_volume::assign_storage", u"The exFAT root folder cannot be read");
        return false;
    }
    exfat_entry_sets root;
    root.parse(le_bytes(bytes.data(), bytes.size()), false);
    label_ = root.label;
    load_bitmap(root.bitmaps[static_cast<size_t>(boot_.active_fat())]);
    check_upcase(root.upcase);
    return true;
}

// A bitmap shorter than the cluster count leaves the clusters past it unknown: taken as in use.
void exfat_volume::load_bitmap(const exfat_data& bitmap) {
    bitmap_.clear();
    const int64_t needed = (clusters_ + 7) / 8;
    if (!is_cluster(bitmap.first_cluster)) {
        note_once(u"The exFAT allocation bitmap's first " + cluster_text(bitmap.first_cluster) +
                  u" is not a cluster of the volume; no deleted file can be checked against it");
        return;
    }
    data_chunks chunks;
    std::u16string problem;
    const exfat_data bounded{bitmap.first_cluster, std::min<uint64_t>(bitmap.length, needed),
                             std::min<uint64_t>(bitmap.length, needed), false};
    data_extents(bounded, false, chunks, problem);
    if (!problem.empty()) note_once(u"The exFAT allocation bitmap: " + problem);
    // What the chain did not give is a hole, which would read as free clusters: it is left out.
    while (!chunks.chunks.empty() && chunks.chunks.back().offset < 0) chunks.chunks.pop_back();
    bitmap_.assign(static_cast<size_t>(chunks.total_length()), 0);
    if (!extent_reader(*storage, chunks)
             .read_range(0, bitmap_.data(), static_cast<int64_t>(bitmap_.size()))) {
        bitmap_.clear();
        note_once(u"The exFAT allocation bitmap cannot be read; no deleted file can be checked against it");
    } else if (static_cast<int64_t>(bitmap_.size()) < needed) {
        note_once(u"The exFAT allocation bitmap covers " + decimal(static_cast<int64_t>(bitmap_.size()) * 8) +
                  u" of the volume's " + decimal(clusters_) + u" clusters; the others are taken as in use");
    }
}

void exfat_volume::check_upcase(const exfat_data& upcase) {
    const int64_t clusters = static_cast<int64_t>(
        std::min<uint64_t>(upcase.length / static_cast<uint64_t>(cluster_size()) + 1, clusters_ + 1));
    if (!is_cluster(upcase.first_cluster) || !is_cluster(upcase.first_cluster + clusters - 1))
        note_once(u"The exFAT up-case table at " + cluster_text(upcase.first_cluster) +
                  u" lies outside the volume; it is not used");
}

bool exfat_volume::data_extents(const exfat_data& data, bool deleted, data_chunks& out,
                                std::u16string& problem) const {
    out.chunks.clear();
    problem.clear();
    const int64_t cs = cluster_size();
    const uint64_t capacity = static_cast<uint64_t>(clusters_ * cs);
    const auto length = static_cast<int64_t>(std::min(data.length, capacity));
    const auto valid = static_cast<int64_t>(std::min<uint64_t>(data.valid_length, length));
    if (data.length > capacity)
        problem = u"it claims " + decimal(static_cast<int64_t>(std::min<uint64_t>(data.length, INT64_MAX))) +
                  u" bytes, more than the volume's " + decimal(static_cast<int64_t>(capacity));
    if (valid > 0 && !is_cluster(data.first_cluster)) {
        problem = u"its first " + cluster_text(data.first_cluster) + u" is not a cluster of the volume";
    } else if (valid > 0) {
        const int64_t wanted = (valid + cs - 1) / cs;
        // A deleted file's FAT chain may outlive it: every cluster free, as many as its length needs.
        const bool chain_kept =
            deleted && !data.no_fat_chain && deleted_chain(data.first_cluster, wanted, out);
        if (!deleted && !data.no_fat_chain) {
            chain_extents(data.first_cluster, wanted, out, problem);
        } else if (!chain_kept) {
            const int64_t run = std::min(wanted, clusters_ + 2 - data.first_cluster);
            out.add_chunk({cluster_to_offset(data.first_cluster), run * cs, 0});
            if (run < wanted) problem = u"its clusters run past the end of the volume";
            if (!data.no_fat_chain && wanted > 1 && problem.empty())
                problem =
                    u"it was stored in pieces and its FAT chain is gone; its data is taken as one run "
                    u"from its first cluster and may not all be its own";
        }
        truncate_chunks(out, valid);
    }
    const int64_t found = out.total_length();
    if (found < valid && problem.empty())
        problem = u"its FAT chain from " + cluster_text(data.first_cluster) + u" ends after " +
                  decimal(found) + u" of its " + decimal(valid) + u" bytes";
    // Past the valid length the data reads as zeros; so does what was not found, so that the bytes
    // found keep their places.
    if (length > found) out.add_chunk({-1, length - found, 0});
    return problem.empty();
}

// The chain ends at its end mark, at the limit, at an entry that names no cluster of the volume, or
// before a cluster it passed already (a loop).
void exfat_volume::chain_extents(uint32_t first, int64_t limit, data_chunks& out,
                                 std::u16string& problem) const {
    std::map<int64_t, int64_t> runs;  // first cluster -> count, to find a chain that comes back
    int64_t last_run = -1;
    int64_t c = first;
    for (int64_t steps = 0; steps < limit; ++steps) {
        if (!is_cluster(c)) {
            problem = u"its FAT chain from " + cluster_text(first) + u" leads to " + cluster_text(c) +
                      u", which is not a cluster of the volume";
            break;
        }
        auto after = runs.upper_bound(c);
        if (after != runs.begin() && std::prev(after)->first + std::prev(after)->second > c) {
            problem = u"its FAT chain from " + cluster_text(first) + u" comes back to " + cluster_text(c) +
                      u"; it is cut there";
            break;
        }
        if (!out.chunks.empty() &&
            out.chunks.back().offset + out.chunks.back().length == cluster_to_offset(c)) {
            out.chunks.back().length += cluster_size();
            runs[last_run] += 1;
        } else {
            out.add_chunk({cluster_to_offset(c), cluster_size(), 0});
            runs[c] = 1;
            last_run = c;
        }
        const uint32_t next = fat_entry(c);
        if (next == end_of_chain) break;
        if (next == bad_cluster) {
            problem = u"its FAT chain from " + cluster_text(first) + u" meets a bad cluster";
            break;
        }
        c = next;
    }
}

uint32_t exfat_volume::fat_entry(int64_t cluster) const {
    const le_bytes table(fat_.data(), fat_.size());
    return cluster < 0 ? 0 : table.u32(static_cast<uint64_t>(cluster) * 4);
}

bool exfat_volume::is_free(int64_t cluster) const {
    if (!is_cluster(cluster)) return false;
    const uint64_t index = static_cast<uint64_t>(cluster - 2);
    return index / 8 < bitmap_.size() && ((bitmap_[index / 8] >> (index % 8)) & 1) == 0;
}

// A deleted file stored in pieces is read by its chain only when the chain is whole and every
// cluster of it is free: a chain that was taken over since leads into another file's data.
bool exfat_volume::deleted_chain(uint32_t first, int64_t wanted, data_chunks& out) const {
    data_chunks chain;
    std::u16string problem;
    chain_extents(first, wanted, chain, problem);
    if (!problem.empty() || chain.total_length() != wanted * cluster_size() || clusters_in_use(chain) > 0)
        return false;
    out = chain;
    return true;
}

int64_t exfat_volume::clusters_in_use(const data_chunks& chunks) const {
    int64_t used = 0;
    for (const chunk_item& c : chunks.chunks) {
        if (c.offset < 0) continue;
        const int64_t first = (c.offset - cluster_to_offset(2)) / cluster_size() + 2;
        used +=
            clusters_in_use(static_cast<uint32_t>(first), (c.length + cluster_size() - 1) / cluster_size());
    }
    return used;
}

int64_t exfat_volume::clusters_in_use(uint32_t first, int64_t count) const {
    int64_t used = 0;
    const int64_t end = std::min(int64_t{first} + count, clusters_ + 2);
    for (int64_t c = first; c < end; ++c) used += is_free(c) ? 0 : 1;
    return used;
}

void exfat_volume::note_once(const std::u16string& text) {
    if (told_.insert(text).second) log_note(text);
}

bool exfat_volume::read_bytes(int64_t offset, int64_t length, std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(std::max<int64_t>(length, 0)), 0);
    const int64_t size = storage->size();
    if (length <= 0 || offset < 0 || (size >= 0 && (offset > size || length > size - offset))) return false;
    return extent_reader(*storage, data_chunks(offset, length)).read_range(0, out.data(), length);
}

}  // namespace kvl
