#pragma once

#include <string>

#include "core/le_bytes.h"

#include "scan/scanner.h"
#include "storage/disk_storage.h"

namespace kvl {

// Kinds of file system a partition search reports (not the FILE_SYSTEM_* ids).
inline constexpr int32_t FOUND_NTFS = 0;
inline constexpr int32_t FOUND_FAT12 = 1;
inline constexpr int32_t FOUND_FAT16 = 2;
inline constexpr int32_t FOUND_FAT32 = 3;
inline constexpr int32_t FOUND_EXFAT = 4;
// A sound GPT header (its CRC32s match and it lies where it says) and the partitions of its table:
// the primary one, or the backup at the end of the disk.
inline constexpr int32_t FOUND_GPT = 5;
inline constexpr int32_t FOUND_GPT_BACKUP = 6;

// Looks at every sector of a disk for the boot sector of an NTFS, FAT or exFAT volume, and for GPT
// headers. An NTFS candidate counts only when its MFT's first record is where the boot sector says;
// an exFAT one when its FAT is where it says; a GPT header only when its table reads (the hit's size
// is the number of its partitions).
class partition_scan : public scanner {
  public:
    partition_scan() : scanner(SCANNER_PARTITION_SCAN) {}
    bool process_block(int64_t disk_position, int64_t data_position, uint8_t* data, int32_t length) override;

    // The disk being searched; NTFS candidates are checked through a second storage on its source.
    disk_storage* disk = nullptr;

  private:
    bool check_ntfs(const le_bytes& record, int64_t disk_offset);
    bool check_gpt(int64_t disk_offset);
    bool check_exfat(const le_bytes& record, int64_t disk_offset);
};

// The start of the search from the dialog's text: the percentage x 100 (0 to 9999), or -1 when the
// text is not a number from 0 to below 100. A comma and a point both separate the decimals.
int32_t partition_scan_start(const std::u16string& text);

}  // namespace kvl
