#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/le_bytes.h"

namespace kvl {

class disk_storage;

using disk_guid = std::array<uint8_t, 16>;

// One used entry of a GUID partition table; sectors are the disk's logical sectors.
struct gpt_partition {
    uint32_t slot = 0;  // its index in the entry array
    disk_guid type{};
    uint64_t first_sector = 0;
    uint64_t last_sector = 0;
    uint64_t attributes = 0;
    std::u16string name;

    uint64_t sectors() const { return last_sector - first_sector + 1; }
};

// The fields of a GPT header that lead to its partitions.
struct gpt_header {
    uint64_t own_sector = 0;
    uint64_t other_sector = 0;
    uint64_t entries_sector = 0;
    uint32_t entry_count = 0;
    uint32_t entry_size = 0;
    uint32_t entries_crc = 0;

    // Checks the header in a sector read at sector `at` of a disk of `disk_sectors`: its signature,
    // size, CRC32, own position and an entry array that fits the disk. Empty when it is sound,
    // otherwise what is wrong, as a phrase ("its header CRC32 does not match").
    std::u16string parse(const le_bytes& sector, uint64_t at, int64_t disk_sectors);
    int64_t entries_bytes() const { return int64_t{entry_count} * entry_size; }
};

// The used entries of an entry array, checked against its CRC32 first; empty phrase when sound.
// Entries whose sectors no disk has (ending before they start, or past 2^48) are left out, their
// slots in left_out.
std::u16string parse_gpt_entries(const le_bytes& array, const gpt_header& header,
                                 std::vector<gpt_partition>& out, std::vector<uint32_t>& left_out);

// The partitions of a GPT disk, from its primary header at sector 1 or, when that header or its
// entries are damaged, from the backup at the disk's last sector. It only reads.
class gpt_table : public base {
  public:
    // False, reported, when neither copy can be read.
    bool read(disk_storage& disk);
    // The table whose header lies at a sector, as a search found it; false (quietly) when that
    // header or its entries are not sound.
    bool read_at(disk_storage& disk, uint64_t header_sector);

    std::vector<gpt_partition> partitions;
    uint64_t header_sector = 0;
    bool from_backup = false;

  private:
    std::u16string load(disk_storage& disk, uint64_t at, gpt_header& header);
};

// Whether a disk whose first sectors these are (in sectors of sector_size) holds a GPT: an MBR with
// a protective entry (a hybrid MBR too), or a GPT signature at sector 1 behind an MBR that is wiped
// or lists no partition.
bool leads_to_gpt(const le_bytes& first_sectors, int32_t sector_size);

// "Microsoft basic data", "EFI system", "Linux filesystem", …; "Unknown" + the GUID for the rest.
std::u16string gpt_type_name(const disk_guid& type);
// The GUID as it is written: "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7".
std::u16string guid_text(const disk_guid& guid);

}  // namespace kvl
