#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/byte_ranges.h"
#include "platform/image_output.h"
#include "storage/data_chunks.h"
#include "storage/file_stream.h"
#include "storage/partition_table.h"

namespace kvl {

inline constexpr int32_t FILE_SYSTEM_RAW = 0;
inline constexpr int32_t FILE_SYSTEM_FAT12 = 1;
inline constexpr int32_t FILE_SYSTEM_FAT16 = 2;
inline constexpr int32_t FILE_SYSTEM_FAT32 = 3;
inline constexpr int32_t FILE_SYSTEM_NTFS = 4;
inline constexpr int32_t FILE_SYSTEM_EXFAT = 5;
// Recognised so that it is told apart from raw data and from a partition table, but not read.
inline constexpr int32_t FILE_SYSTEM_EXT = 6;

inline constexpr int32_t STORAGE_KIND_FILE = 0;
inline constexpr int32_t STORAGE_KIND_VOLUME = 1;
inline constexpr int32_t STORAGE_KIND_DRIVE = 2;

// What a source text names before anything is opened.
struct source_name {
    bool valid = false;
    std::u16string device;  // the file or device to open
    int32_t kind = STORAGE_KIND_FILE;
    int64_t start_sector = 0;
    // The text names a start sector ("N S", "path#S", sector 0 too): a volume there, never a disk.
    bool names_sector = false;
    // The source text of the disk such a volume lies on ("N", "path").
    std::u16string disk;
};

// Where the size of an opened source came from.
enum class size_origin {
    whole_source,     // a whole drive or image file: the system's size of it
    boot_sector,      // the volume's boot sector
    partition_entry,  // the entry of the disk's partition table that starts at the volume
    kernel,           // the system's size of a partition device
    source_end,       // the rest of the drive or image from the volume's first sector
};

// Source texts: "C:" (a drive letter, which Linux does not have), "N" (physical drive N) or
// "N S" (drive N from sector S), a path of an image or block device, or such a path + "#" + S
// (the partition at sector S of a disk image).
source_name parse_source(const std::u16string& source);

// The source text of the volume at a sector of a drive ("N S") or of a disk image ("path#S").
std::u16string partition_source(const std::u16string& disk_source, uint64_t first_sector);

// How a message names a source: a drive as the tree captions it ("Hard Drive 1"), a partition of
// one by its sector, anything else by its text in quotes.
std::u16string source_title(const std::u16string& source);

// What opening a drive the process may not read does: tell the user plainly; keep quiet (while the
// sources are listed, the drive still shows); or first ask the system's disk service for access.
enum class denied_access { report, quiet, ask };

// A source opened for reading: its alignment is the sector size and position 0 is the first byte
// of the partition or volume. It is opened read-only and never written.
//
// Reads go on through bad sectors: a read that fails is tried again in smaller pieces down to
// single sectors, and what stays unreadable reads as zeros, is reported once and is remembered, so
// that a sector that failed is not read again while the source is open.
class disk_storage : public file_stream {
  public:
    bool open(const std::u16string& source);
    void close();
    // total_sectors x sector_size; -1 when the size is unknown.
    int64_t size() override;
    // Every byte of the source: for an image file its whole length, a last part sector included.
    int64_t byte_size();
    bool read(uint8_t* data, int32_t size) override;
    bool seek(int64_t offset) override;
    int64_t get_pos() override { return position_; }
    // One attempt at the bytes at a position, with no retries and no zeros put in: false when the
    // read fails. For copying a failing disk, which chooses itself what to read again.
    bool read_once(int64_t position, uint8_t* data, int32_t size);

    // The parts of [position, position + length) found unreadable so far.
    std::vector<byte_range> unreadable_in(int64_t position, int64_t length) const;
    bool has_unreadable() const { return !unreadable_.empty(); }
    // The positions in the data of chunks that lie on unreadable bytes (a compressed unit counts
    // whole: it cannot be decoded without all of its bytes).
    byte_ranges unreadable_data(const data_chunks& chunks) const;
    // The size of the sectors the device reads, the smallest piece that can fail.
    int32_t device_sector_size() const { return device_sector_; }

    bool seek_sector(int64_t sector);
    int32_t detect_file_system() const;
    int64_t detect_storage_size_sectors();
    bool get_partition_list(partition_list& list);
    // A whole drive, or an image whose first sector holds a partition table; never a source that
    // names a start sector, nor one whose first sector is a volume's boot sector (a volume without a
    // partition table, whose boot sector may end in 0x55 0xAA as a partition table does).
    bool is_disk() const;
    // A disk whose partitions are in a GUID partition table (see leads_to_gpt): a hybrid MBR's
    // entries are not its partitions.
    bool has_gpt() const;
    // The file system as users know it ("NTFS", "FAT16", "exFAT", "ext4"); "RAW" for none.
    std::u16string file_system_name() const;
    // For a file system this version recognises but does not read, what the source is, said
    // plainly ("... is an ext4 volume; this version does not read ext2, ext3 or ext4"); empty otherwise.
    std::u16string unread_file_system_text() const;
    // Where the size came from, when no boot sector gave it (empty when one did, or for a whole
    // drive or image).
    std::u16string size_origin_text() const;
    // Copies the whole storage into an image file (see image_copy), through bad sectors.
    bool save_image(const std::u16string& file_name, platform::output_mode mode);

    int64_t start_sector = 0;
    std::vector<uint8_t> boot_sector;
    std::array<uint8_t, 52> fat_bpb{};
    std::array<uint8_t, 84> boot_copy{};
    std::u16string source;
    int32_t kind = STORAGE_KIND_FILE;
    int32_t fs_type = -1;
    int32_t sector_size = 0;
    int64_t total_sectors = 0;
    bool names_sector = false;
    size_origin sized_by = size_origin::whole_source;
    // How many more times a sector that failed is read before it is given up.
    int32_t sector_retries = 1;
    denied_access on_denied = denied_access::report;
    // Whether the last open failed because the system refused access to the device.
    bool access_denied() const { return access_denied_; }

  private:
    void read_salvaging(int64_t at, uint8_t* data, int64_t length, byte_ranges& lost);
    void read_sector(int64_t at, uint8_t* data, int64_t length, byte_ranges& lost);
    void report_unreadable(const byte_ranges& lost);
    int32_t probe_sector_size();
    int32_t image_sector_size();
    int64_t drive_geometry_sectors();
    bool fail_open(const char16_t* message);
    bool open_device(const source_name& name, const std::u16string& text);
    void read_logical_partitions(uint64_t extended_start, partition_list& list);
    int64_t bytes_to_end();
    int64_t sectors_to_end();
    int64_t size_without_boot_sector();
    int64_t partition_entry_sectors() const;
    int64_t listed_sectors(uint64_t first_sector);

    bool access_denied_ = false;

    byte_ranges unreadable_;  // absolute offsets on the device
    int64_t position_ = 0;    // of the next read, from base_offset
    int32_t device_sector_ = 512;
    std::u16string disk_source_;  // the disk a volume named by its sector lies on
};

}  // namespace kvl
