#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_entry.h"
#include "core/le_bytes.h"

namespace kvl {

// Where an exFAT file's or folder's data lies, as its stream extension (or a root entry) says:
// valid_length bytes of data, then zeros up to length.
struct exfat_data {
    uint32_t first_cluster = 0;
    uint64_t length = 0;
    uint64_t valid_length = 0;
    // One run of clusters from the first, with no FAT chain to follow.
    bool no_fat_chain = false;
};

// A time as an entry set keeps it: a DOS date and time, the 10 ms count beyond it, and the offset
// from UTC (bit 7 set when it is given).
struct exfat_time {
    uint32_t stamp = 0;
    uint8_t centiseconds = 0;
    uint8_t utc_offset = 0;
};

// One file or folder: a file entry with its stream extension and name entries.
struct exfat_entry {
    std::u16string name;
    uint16_t attributes = 0;
    // Its own entries have the in-use bits clear, or it lies in a deleted folder.
    bool deleted = false;
    // Deleted only because the folder it lies in is: its own entries are in use.
    bool in_deleted_folder = false;
    exfat_data data;
    exfat_time created;
    exfat_time modified;
    exfat_time accessed;

    bool is_directory() const { return (attributes & 0x10) != 0; }
    // The entry as the lists and recovery take it: the first cluster is its reference, the size is
    // the data length.
    file_entry entry() const;
};

// The entry sets of a directory's bytes, deleted ones kept, with the volume's own entries of the
// root (allocation bitmaps, up-case table, label). Damage found is described in `problems`, for
// the caller to tell: a set cut by the end of the bytes or by an entry of another kind, a set
// whose checksum does not match.
class exfat_entry_sets {
  public:
    // With in_deleted_folder, every set is deleted and nothing after the end-of-directory entry is
    // read: a deleted folder's clusters may hold anything past it.
    void parse(const le_bytes& directory, bool in_deleted_folder);

    std::vector<exfat_entry> entries;
    std::vector<std::u16string> problems;
    // The bitmaps by the FAT they go with (a volume with two FATs has two), and the up-case table.
    std::array<exfat_data, 2> bitmaps{};
    exfat_data upcase;
    std::u16string label;

  private:
    // Reads the set at a byte offset; returns the number of entries it took (at least 1).
    uint64_t read_set(const le_bytes& directory, uint64_t at, bool in_deleted_folder);
    void read_volume_entry(const le_bytes& entry);
};

// The checksum of an entry set, over its bytes with the in-use bits as a live set has them:
// deleting a set clears the bits but leaves the checksum made over them.
uint16_t exfat_set_checksum(const le_bytes& set);

// Whether a whole file entry set, in use or deleted, begins at a byte offset: a file entry whose
// secondary count (2 to 18) fits the bytes, its stream extension, name entries enough for the
// name's length, all with the file entry's in-use bit, and a checksum that matches.
bool exfat_whole_set_at(const le_bytes& directory, uint64_t at);

}  // namespace kvl
