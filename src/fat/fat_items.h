#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_entry.h"
#include "core/le_bytes.h"
#include "storage/memory_stream.h"

namespace kvl {

// One directory entry as read, and its name once decoded.
struct fat_node {
    std::array<uint8_t, 32> raw{};
    std::u16string name;

    le_bytes bytes() const { return le_bytes(raw.data(), raw.size()); }
    bool is_directory() const { return (raw[11] & 0x10) != 0; }
    bool is_deleted() const { return raw[0] == 0xE5; }
    // The first cluster, signed as the items carry it.
    int32_t first_cluster() const {
        return static_cast<int32_t>(uint32_t{bytes().u16(20)} << 16 | bytes().u16(26));
    }
    uint32_t file_size() const { return bytes().u32(28); }
    // The size the lists and recovery take: the stored one, or the volume's size where the stored
    // one is more than the volume holds.
    int64_t size() const { return cut_size >= 0 ? cut_size : file_size(); }
    // The entry as the lists and recovery take it: the first cluster is its reference.
    file_entry entry() const;

    int64_t cut_size = -1;
};

// The entries of one directory, long names assembled, deleted entries kept, dot and free entries
// dropped; with stop_at_end, nothing after the end-of-directory entry (a deleted folder's
// clusters hold leftovers there).
class fat_items {
  public:
    void parse(memory_stream& directory, uint32_t entry_offset, bool stop_at_end = false);
    std::vector<fat_node> nodes;
    // Read through a deleted folder: every entry is deleted, whatever its own first byte says.
    bool in_deleted_folder = false;
};

}  // namespace kvl
