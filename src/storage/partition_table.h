#pragma once

#include <array>
#include <boost/function.hpp>
#include <cstdint>
#include <string>

#include "core/le_bytes.h"

namespace kvl {

// One entry of the MBR or of an extended boot record; first_sector is absolute from the start of
// the disk once the list is filled.
struct partition_entry {
    uint8_t boot_indicator = 0;
    uint8_t type = 0;
    uint64_t first_sector = 0;
    uint32_t sectors = 0;
};

// Entries 0-3 are the primary slots, 4 and up the logical partitions in chain order.
using partition_list = std::array<partition_entry, 20>;

inline constexpr uint8_t PARTITION_TYPE_EMPTY = 0x00;
// The one entry of the MBR that guards a GUID partition table.
inline constexpr uint8_t PARTITION_TYPE_GPT_PROTECTIVE = 0xEE;

// The extended partitions whose chain of boot records holds logical partitions.
bool is_container_type(uint8_t type);
// Whether a first sector can be a partition table: the 0x55 0xAA signature and four entries whose
// boot indicators are 0x00 or 0x80.
bool is_partition_table(const le_bytes& sector);
std::u16string partition_type_name(uint8_t type);

// Reads `length` bytes at a byte offset of a disk into data (zeros past its end); false on failure.
using disk_bytes_reader = boost::function<bool(uint64_t offset, uint8_t* data, size_t length)>;

// The logical sector size a disk image of `bytes` bytes is written in, which an image file does not
// otherwise say: 4096 when its GPT header lies at byte 4096 rather than 512 (or, the primary one
// damaged, its protective entry or its backup header at the end count in 4 KiB sectors), or when
// its MBR's partitions start at volumes only when counted in 4 KiB sectors; 512 otherwise.
int32_t table_sector_size(const le_bytes& head, const disk_bytes_reader& read, int64_t bytes);

}  // namespace kvl
