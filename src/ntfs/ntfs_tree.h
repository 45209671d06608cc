#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/le_bytes.h"

namespace kvl {

class disk_storage_ntfs;
class ntfs_attributes;

// One record of a volume's folder tree, keyed by its MFT index (or -3 for "Lost files").
struct ntfs_tree_node {
    int64_t parent = -1;
    bool is_directory = false;
    bool is_deleted = false;
    std::vector<int64_t> children;
    // Whether a record (or one of the two fixed nodes) made this node, rather than being named as
    // a parent only.
    bool has_record = false;
    // The record's own sequence number, and the one its name's parent reference expects the parent
    // to have: a parent record freed and reused since holds another file.
    uint16_t sequence = 0;
    uint16_t parent_sequence = 0;
};

using ntfs_tree = std::map<int64_t, ntfs_tree_node>;

inline constexpr int64_t NTFS_LOST_FILES = -3;
inline constexpr int64_t NTFS_ROOT = 5;

// How a tree is built: from every record, or only from deleted files and the folders leading to
// them; with a record cache of how many slots (the deleted-only build walks up through it); reading
// the MFT in buffers of how many records.
struct ntfs_tree_options {
    bool deleted_only = false;
    int32_t cache_size = 0;
    int32_t buffer_records = 0;
};

// Rebuilds the volume's folder tree from one pass over the MFT.
bool build_ntfs_tree(disk_storage_ntfs& volume, ntfs_tree& tree, const ntfs_tree_options& options);

// The $FILE_NAME value to show: the first Win32 name, else the last other one; empty when none.
le_bytes choose_file_name(const ntfs_attributes& attributes);
// The $FILE_NAME values that name the record in a folder, one per name: hard links in one folder
// give several; a DOS name beside its long name is none of its own.
std::vector<le_bytes> file_names_in(const ntfs_attributes& attributes, int64_t folder);
std::u16string file_name_text(const le_bytes& file_name);
// The record's parent through the cache; 0 when it cannot be told or the parent's record has been
// reused since.
int64_t parent_of(disk_storage_ntfs& volume, int64_t index, bool& parent_is_folder);

// Whether a parent reference's sequence number still fits the parent's record: the same number, or
// for a record freed since, the one before it (freeing a record advances its number). A reference
// without a number (0) fits any record.
bool parent_sequence_fits(uint16_t expected, uint16_t parent_sequence, bool parent_deleted);

}  // namespace kvl
