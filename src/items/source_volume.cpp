#include "items/source_volume.h"

#include <algorithm>

#include "config/config.h"
#include "core/message_log.h"
#include "core/text.h"
#include "fat/fat_directory.h"
#include "items/exfat_listing.h"
#include "items/fat_listing.h"
#include "items/kvl_file_item_manager.h"
#include "items/ntfs_listing.h"
#include "storage/extent_reader.h"

namespace kvl {

namespace {

// Folders nested deeper than this are not counted into: a damaged volume may nest them without end.
constexpr int max_depth = 256;

bool is_fat_type(int32_t fs) {
    return fs >= FILE_SYSTEM_FAT12 && fs <= FILE_SYSTEM_FAT32;
}

// Tells which bytes of the data lie in sectors that cannot be read (they were written as zeros);
// false when there are any.
bool report_zeros(const byte_ranges& zeros) {
    if (zeros.empty()) return true;
    const std::vector<byte_range> ranges = zeros.all();
    std::u16string list;
    for (size_t i = 0; i < ranges.size() && i < 8; ++i)
        list += (i ? u", " : u"") + decimal(ranges[i].position) + u" to " + decimal(ranges[i].end() - 1);
    if (ranges.size() > 8)
        list += u" and " + decimal(static_cast<int64_t>(ranges.size() - 8)) + u" more ranges";
    log_error("source_volume::read_data",
              decimal(zeros.total()) +
                  u" bytes of the data lie in sectors that cannot be read and are zeros: bytes " + list);
    return false;
}

}  // namespace

ntfs_tree_options ntfs_tree_settings() {
    ntfs_tree_options options;
    options.deleted_only = app_config().get(u"ntfs.show_only_deleted").as_bool();
    options.cache_size = app_config().get(u"ntfs.cache_size").as_int();
    options.buffer_records = app_config().get(u"ntfs.std_scan_buf_size").as_int();
    return options;
}

data_options data_options::from_settings(bool apply_cap) {
    data_options options;
    // Widened: a cap above 2047 MiB stays a cap.
    if (apply_cap) options.cap = int64_t{app_config().get(u"file_recovery_max_size_mb").as_int()} * 1048576;
    options.piece_size = app_config().get(u"file_recovery_buf_size").as_int();
    options.fat_algorithm = app_config().get(u"fat.recover_algorithm").as_int();
    return options;
}

bool source_volume::open(const std::u16string& source) {
    close();
    storage_.sector_retries = app_config().get(u"storage.sector_retries").as_int();
    if (!storage_.open(source)) return false;
    source_ = source;
    return true;
}

bool source_volume::lists_files() {
    const std::u16string unread = storage_.unread_file_system_text();
    if (!unread.empty()) report_error("source_volume::lists_files", unread);
    return unread.empty();
}

// The file system is read only when a folder or a file of it is asked for: hits and found records
// are read by position, and a volume whose MFT or FAT is damaged must not stand in their way.
void source_volume::bind_file_system() {
    if (bound_ || !is_open()) return;
    bound_ = true;
    if (storage_.fs_type == FILE_SYSTEM_NTFS) {
        ntfs_ = std::make_unique<disk_storage_ntfs>();
        if (ntfs_->assign_storage(storage_)) {
            ntfs_->tree = tree_;
            records_ = std::make_unique<ntfs_entry_reader>(*ntfs_);
        } else {
            ntfs_.reset();
        }
    } else if (is_fat_type(storage_.fs_type)) {
        fat_ = std::make_unique<disk_storage_fat>();
        if (!fat_->assign_storage(storage_) || !fat_->load_fat(300)) fat_.reset();
    } else if (storage_.fs_type == FILE_SYSTEM_EXFAT) {
        exfat_ = std::make_unique<exfat_volume>();
        if (!exfat_->assign_storage(storage_)) exfat_.reset();
    }
}

void source_volume::close() {
    records_.reset();
    ntfs_.reset();
    fat_.reset();
    exfat_.reset();
    bound_ = false;
    tree_ = nullptr;
    if (storage_.is_open()) storage_.close();
    source_.clear();
}

void source_volume::use_tree(ntfs_tree* tree) {
    tree_ = tree;
    if (ntfs_) ntfs_->tree = tree;
}

bool source_volume::build_tree(ntfs_tree& tree, bool rescan) {
    bind_file_system();
    use_tree(&tree);
    if (storage_.fs_type != FILE_SYSTEM_NTFS) return true;
    if (!ntfs_) return false;
    if (!tree.empty() && !rescan) return true;
    // The tree build shows its progress from the first step.
    storage_.progress.show_after_delay = false;
    return build_ntfs_tree(*ntfs_, tree, ntfs_tree_settings());
}

void source_volume::rows(const file_item& folder, const row_sink& sink) {
    bind_file_system();
    const bool root = folder.type == FILE_ITEM_TYPE_SRC_ITEM && folder.position == 0 &&
                      folder.subtype == FILE_ITEM_SUBTYPE_NONE;
    if (ntfs_ && tree_) {
        ntfs_rows(*ntfs_, *tree_, root ? NTFS_ROOT : folder.position, source_, icons_, sink);
    } else if (fat_) {
        fat_items entries;
        read_fat_directory(*fat_, root ? 0 : folder.position, fat_folder_of(folder), entries);
        fat_rows(entries, source_, icons_, sink);
    } else if (exfat_) {
        exfat_entry_sets sets;
        read_exfat_folder(*exfat_, folder, sets);
        exfat_rows(sets, source_, icons_, sink);
    }
}

std::vector<file_row> source_volume::sorted_rows(const file_item& folder) {
    std::vector<file_row> out;
    rows(folder, [&out](file_row& row) {
        out.push_back(std::move(row));
        return true;
    });
    sort_file_rows(out, COLUMN_TYPE);
    return out;
}

int64_t source_volume::count_files(const file_item& folder) {
    bind_file_system();
    if (ntfs_ && tree_) {
        std::vector<int64_t> passed;
        const bool root = folder.type == FILE_ITEM_TYPE_SRC_ITEM && folder.position == 0;
        return count_ntfs(root ? NTFS_ROOT : folder.position, 0, passed);
    }
    folder_trail passed;
    return fat_ || exfat_ ? count_listed(folder, 0, passed) : 0;
}

int64_t source_volume::count_ntfs(int64_t key, int depth, std::vector<int64_t>& passed) {
    const auto node = tree_->find(key);
    if (node == tree_->end() || depth > max_depth ||
        std::find(passed.begin(), passed.end(), key) != passed.end())
        return 0;
    passed.push_back(key);
    int64_t files = 0;
    for (const int64_t child : node->second.children) {
        const auto below = tree_->find(child);
        const bool folder =
            child == NTFS_LOST_FILES || (below != tree_->end() && child != 0 &&
                                         (below->second.is_directory || !below->second.children.empty()));
        files += folder ? count_ntfs(child, depth + 1, passed) : 1;
    }
    passed.pop_back();
    return files;
}

int64_t source_volume::count_listed(const file_item& folder, int depth, folder_trail& passed) {
    if (depth > max_depth) return 0;
    int64_t files = 0;
    rows(folder, [&](const file_row& row) {
        if (!row.is_folder()) {
            ++files;
        } else if (!passed.repeated(u"", folder.position, row.item.position)) {
            passed.enter(u"", folder.position, row.item.position, u"");
            files += count_listed(row.item, depth + 1, passed);
            passed.leave();
        }
        return true;
    });
    return files;
}

bool source_volume::ntfs_chunks(const file_item& item, data_chunks& chunks, bool& whole) {
    if (!ntfs_) return false;
    ntfs_record record;
    ntfs_attributes attributes;
    if (!records_->record(item.position, record)) {
        report_error("source_volume::ntfs_chunks",
                     u"MFT record " + decimal(item.position) + u" cannot be read");
        return false;
    }
    if (!le_bytes(record.data.bytes()).equals(0, "FILE")) {
        report_error("source_volume::ntfs_chunks", u"Not valid signature");
        return false;
    }
    if (!attributes.load(record, true)) return false;
    whole = attributes.get_data_chunks(chunks);
    return true;
}

// A found record is read at its offset; its attribute lists cannot be followed without the MFT.
bool source_volume::found_record_chunks(const file_item& item, data_chunks& chunks, bool& whole) {
    ntfs_record record;
    ntfs_attributes attributes;
    if (!record.assign_by_offset(storage_, item.position) || !attributes.load(record, false)) return false;
    whole = attributes.get_data_chunks(chunks);
    return true;
}

// A FAT file is exactly its entry's size: the size bounds the clusters taken (which lets the
// automatic algorithm take a deleted file's clusters) and cuts the last one.
bool source_volume::fat_chunks(const file_item& item, const data_options& options, data_chunks& chunks,
                               bool& whole) {
    if (!fat_) return false;
    if (item.value2 <= 0) return true;  // an empty file has no clusters
    uint32_t limit = NO_CLUSTER_LIMIT;
    if (options.cap >= 0)
        limit = static_cast<uint32_t>(
            std::min<int64_t>(options.cap / fat_->cluster_size(), NO_CLUSTER_LIMIT - 1));
    if (!fat_->get_item_chunks(static_cast<uint32_t>(item.position), chunks, item.value2, limit,
                               options.fat_algorithm, {}))
        return false;
    truncate_chunks(chunks, item.value2);
    const int64_t found = chunks.total_length();
    // A size cut to the volume's was junk: whatever the clusters give is all there is.
    if (limit == NO_CLUSTER_LIMIT && found < item.value2 && item.value2 < fat_->data_capacity()) {
        log_error("source_volume::fat_chunks", u"The cluster chain from cluster " + decimal(item.position) +
                                                   u" ends after " + decimal(found) + u" of the file's " +
                                                   decimal(item.value2) + u" bytes");
        whole = false;
    }
    return true;
}

// An exFAT file is its data up to the valid length, then zeros. A deleted one is the run of clusters
// its entry names, or its chain while that is whole and free; clusters the bitmap shows in use hold
// another file's data now.
bool source_volume::exfat_chunks(const file_item& item, data_chunks& chunks, bool& whole) {
    if (!exfat_) return false;
    const exfat_data data = exfat_data_of(item);
    std::u16string problem;
    if (!exfat_->data_extents(data, item.deleted, chunks, problem)) {
        log_error("source_volume::exfat_chunks",
                  u"The data from cluster " + decimal(item.position) + u": " + problem);
        whole = false;
    }
    if (!item.deleted || data.valid_length == 0 || !exfat_->is_cluster(data.first_cluster)) return true;
    const auto cs = static_cast<uint64_t>(exfat_->cluster_size());
    const int64_t clusters = static_cast<int64_t>((std::min(data.valid_length, data.length) + cs - 1) / cs);
    const int64_t used = exfat_->clusters_in_use(chunks);
    if (used > 0) {
        log_error("source_volume::exfat_chunks",
                  decimal(used) + u" of the " + decimal(clusters) +
                      u" clusters of the deleted file from cluster " + decimal(item.position) +
                      u" are in use by other data; what they hold is not the file's");
        whole = false;
    }
    return true;
}

// Extents that reach past the end of the volume read as zeros there: the data is not whole.
bool source_volume::within_volume(const data_chunks& chunks) {
    const int64_t end = storage_.size();
    for (const chunk_item& c : chunks.chunks) {
        const int64_t stored = c.stored_length > 0 ? c.stored_length : c.length;
        if (c.offset >= 0 && end >= 0 && (c.offset > end || stored > end - c.offset)) {
            log_error("source_volume::within_volume",
                      u"Part of the data lies beyond the end of the volume (at byte " + decimal(c.offset) +
                          u"); it reads as zeros");
            return false;
        }
    }
    return true;
}

bool source_volume::file_chunks(const file_item& item, const data_options& options, data_chunks& chunks,
                                bool& whole) {
    switch (item.subtype) {
        case FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER: {
            // A hit near the end of the source is cut there rather than padded with zeros.
            const int64_t end = storage_.size();
            chunks =
                data_chunks(item.position,
                            end < 0 ? item.value2 : std::clamp<int64_t>(end - item.position, 0, item.value2));
            return true;
        }
        case FILE_ITEM_SUBTYPE_NTFS_SECOND_SCAN_FOLDER:
            return found_record_chunks(item, chunks, whole);
        default:
            bind_file_system();
            if (ntfs_) return ntfs_chunks(item, chunks, whole);
            return exfat_ ? exfat_chunks(item, chunks, whole) : fat_chunks(item, options, chunks, whole);
    }
}

bool source_volume::read_data(const file_item& item, stream& destination, const data_options& options) {
    destination_failed_ = false;
    cancelled_ = false;
    delivered_bytes_ = 0;
    if (!has_data(item) || !is_open()) return false;
    data_chunks chunks;
    bool whole = true;
    if (!file_chunks(item, options, chunks, whole)) return false;
    if (options.cap >= 0) truncate_chunks(chunks, options.cap);
    if (item.subtype != FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER) whole = within_volume(chunks) && whole;
    if (options.piece_size <= 0) {
        report_error("source_volume::read_data", u"The setting file_recovery_buf_size must be at least 1");
        return false;
    }
    extent_reader reader(storage_, chunks);
    const bool read =
        reader.read_all(options.piece_size, [&](int64_t, int64_t, const uint8_t* data, int32_t length) {
            destination_failed_ = !destination.write(data, length);
            if (!destination_failed_) delivered_bytes_ += length;
            return !destination_failed_;
        });
    // A copy cancelled part-way, or a compressed unit given as zeros, is not the whole file.
    cancelled_ = reader.cancelled();
    bool delivered = read && whole && !cancelled_ && !reader.undecoded();
    if (storage_.has_unreadable()) delivered = report_zeros(storage_.unreadable_data(chunks)) && delivered;
    return delivered && !destination_failed_;
}

bool source_volume::data_extents(const file_item& item, data_chunks& chunks) {
    bool whole = true;
    return has_data(item) && is_open() &&
           file_chunks(item, data_options::from_settings(false), chunks, whole);
}

}  // namespace kvl
