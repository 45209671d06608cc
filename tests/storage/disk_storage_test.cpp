/*
 * Checks how disk_storage opens a source text and what it reads from the boot sector it finds
 * there. A source is a drive number, a drive number with a start sector, an image path, or a path
 * with "#sector". From the boot sector it sets the base offset, kind, file system, sector size,
 * alignment and sector count. Each test writes sparse images with hand-placed boot sectors or
 * partition tables and registers some as drives or volumes with fake_devices. It then opens a
 * source and reads the public fields and the log. parse_source is checked on bare texts, without
 * opening anything.
 */
#include "storage/disk_storage.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

// Boot sectors as the volumes' own formatters write them (only the fields the opening reads).
void fat32_boot(test::sparse_image& image, int64_t at, uint32_t total_sectors) {
    // Each put writes a field of the given byte width at that offset into the sector: bytes per
    // sector at 11, sectors per cluster at 13, the 32-bit count at 32, the type text at 82, the
    // signature at 510.
    image.write(at, {0xEB, 0x58, 0x90});
    image.put(at + 11, 512, 2);
    image.put(at + 13, 8, 1);
    image.put(at + 19, 0, 2);  // the 16-bit count is 0 on FAT32
    image.put(at + 32, total_sectors, 4);
    image.put_text(at + 82, "FAT32   ");
    image.put(at + 510, 0xAA55, 2);
}

// FAT12 and FAT16 keep their count in the 16-bit field at 19 and their type text at 54, not 82.
void fat_boot(test::sparse_image& image, int64_t at, const std::string& type, uint16_t total_sectors) {
    image.write(at, {0xEB, 0x3C, 0x90});
    image.put(at + 11, 512, 2);
    image.put(at + 19, total_sectors, 2);
    image.put_text(at + 54, type);
    image.put(at + 510, 0xAA55, 2);
}

// NTFS has its name at 3 and a 64-bit sector count at 40. The bytes per sector at 11 become the
// storage's sector size, as the 4096-byte test below shows.
void ntfs_boot(test::sparse_image& image, int64_t at, uint16_t bytes_per_sector, int64_t total_sectors) {
    image.write(at, {0xEB, 0x52, 0x90});
    image.put_text(at + 3, "NTFS    ");
    image.put(at + 11, bytes_per_sector, 2);
    image.put(at + 13, 8, 1);
    image.put(at + 40, static_cast<uint64_t>(total_sectors), 8);
    image.put(at + 510, 0xAA55, 2);
}

// Each test gets a fresh log, directory, set of fake drives and storage. TearDown closes the
// storage only when a test left it open, so a failed assertion mid-test needs no cleanup of its
// own.
class DiskStorageTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (storage.is_open()) storage.close();
    }
    std::u16string path(const std::string& name) const { return dir.u16(name); }

    test::test_ui ui;
    test::temp_dir dir;
    test::fake_devices devices;
    disk_storage storage;
};

TEST_F(DiskStorageTest, PartitionOfADriveStartsAtItsSectorAndTakesTheFat32Count) {
    test::sparse_image disk(dir.file("disk0"), 64 << 20);
    fat32_boot(disk, 63 * 512, 100000);
    devices.add_drive(disk.path());
    // "0 63" is drive 0 from sector 63, so base_offset is 63 * 512 = 32256. Sector 0 of the
    // storage is then the partition's boot sector, and size() is 100000 * 512.
    ASSERT_TRUE(storage.open(u"0 63"));
    EXPECT_EQ(storage.base_offset, 32256);
    EXPECT_EQ(storage.kind, STORAGE_KIND_DRIVE);
    EXPECT_EQ(storage.start_sector, 63);
    EXPECT_EQ(storage.fs_type, FILE_SYSTEM_FAT32);
    EXPECT_EQ(storage.sector_size, 512);
    EXPECT_EQ(storage.alignment, 512);
    EXPECT_EQ(storage.total_sectors, 100000);
    EXPECT_EQ(storage.size(), 100000 * 512);
    EXPECT_EQ(storage.fat_bpb[13], 8);
    EXPECT_EQ(storage.boot_copy[82], 'F');
    uint8_t sector[512];
    ASSERT_TRUE(storage.seek_sector(0));
    ASSERT_TRUE(storage.read(sector, 512));
    EXPECT_EQ(sector[1], 0x58);  // position 0 is the partition's boot sector
    EXPECT_TRUE(ui.log.lines.empty());
}

TEST_F(DiskStorageTest, APartitionIsNeverLargerThanWhatTheDiskHolds) {
    test::sparse_image disk(dir.file("disk0"), 1 << 20);
    fat32_boot(disk, 63 * 512, 0xFFFFFFFF);
    devices.add_drive(disk.path());
    ASSERT_TRUE(storage.open(u"0 63"));
    // A 1 MiB disk holds 2048 sectors, and only 2048 - 63 = 1985 lie past sector 63. The boot
    // sector's 0xFFFFFFFF count is cut to that.
    EXPECT_EQ(storage.total_sectors, 2048 - 63);
}

TEST_F(DiskStorageTest, NtfsBootSectorOverridesTheSectorSize) {
    test::sparse_image disk(dir.file("disk0"), 8 << 20);
    ntfs_boot(disk, 64 * 512, 4096, 1500);
    devices.add_drive(disk.path());
    // The drive's 512-byte sectors give way to the 4096 in the NTFS boot sector, and alignment
    // follows the sector size.
    ASSERT_TRUE(storage.open(u"0 64"));
    EXPECT_EQ(storage.fs_type, FILE_SYSTEM_NTFS);
    EXPECT_EQ(storage.sector_size, 4096);
    EXPECT_EQ(storage.total_sectors, 1500);
    EXPECT_EQ(storage.alignment, 4096);
}

TEST_F(DiskStorageTest, DriveNumbersAreWholeNumbers) {
    for (int i = 0; i < 13; ++i) {
        test::sparse_image disk(dir.file("disk" + std::to_string(i)), (i + 1) * 4096);
        devices.add_drive(disk.path());
    }
    // With 13 drives, "12" must be read as the whole number twelve. Drive 12 is 13 * 4096 bytes,
    // that is 104 sectors of 512.
    ASSERT_TRUE(storage.open(u"12"));
    EXPECT_EQ(storage.path(), path("disk12"));
    EXPECT_EQ(storage.kind, STORAGE_KIND_DRIVE);
    EXPECT_EQ(storage.total_sectors, 13 * 8);  // a whole drive's size is the system's
}

TEST_F(DiskStorageTest, WholeDriveTakesTheDevicesSectorSize) {
    test::sparse_image disk(dir.file("disk0"), 1 << 20);
    devices.add_drive(disk.path(), 4096);
    // The drive was registered with 4096-byte sectors, so 1 MiB / 4096 = 256 sectors.
    ASSERT_TRUE(storage.open(u"0"));
    EXPECT_EQ(storage.sector_size, 4096);
    EXPECT_EQ(storage.total_sectors, 256);
    storage.close();
    // When the fake device refuses to give its size, open still succeeds. total_sectors and size()
    // are -1, and the cause is the last log line.
    devices.refuse_drive_size = true;
    EXPECT_TRUE(storage.open(u"0"));  // the failure value is not refused; its cause is reported
    EXPECT_EQ(storage.total_sectors, -1);
    EXPECT_EQ(storage.size(), -1);
    EXPECT_EQ(ui.log_texts().back(),
              u"disk_storage::detect_storage_size_sectors=> Cannot detect physical drive size");
}

TEST_F(DiskStorageTest, ImageFilesAndTheirPartitions) {
    test::sparse_image image(dir.file("volume.img"), 1 << 20);
    // The boot sector claims 60000 sectors, but the file is 1 MiB, so the count is 2048.
    fat_boot(image, 0, "FAT16   ", 60000);  // more sectors than the file: an image is the file's size
    ASSERT_TRUE(storage.open(path("volume.img")));
    EXPECT_EQ(storage.kind, STORAGE_KIND_FILE);
    EXPECT_EQ(storage.fs_type, FILE_SYSTEM_FAT16);
    EXPECT_EQ(storage.total_sectors, 2048);
    EXPECT_FALSE(storage.is_disk());
    storage.close();

    test::sparse_image disk(dir.file("disk.img"), 4 << 20);
    // The first sector holds only the signature, with an NTFS volume at sector 2048. The whole
    // file opens as a disk with no file system; "#2048" opens the volume.
    disk.put(510, 0xAA55, 2);
    ntfs_boot(disk, 2048 * 512, 512, 4000);
    ASSERT_TRUE(storage.open(path("disk.img")));
    EXPECT_EQ(storage.fs_type, FILE_SYSTEM_RAW);
    EXPECT_TRUE(storage.is_disk());
    storage.close();
    // The "#2048" suffix is split off the path, and base_offset becomes 2048 * 512 = 1048576.
    ASSERT_TRUE(storage.open(path("disk.img") + u"#2048"));
    EXPECT_EQ(storage.path(), path("disk.img"));
    EXPECT_EQ(storage.base_offset, 2048 * 512);
    EXPECT_EQ(storage.fs_type, FILE_SYSTEM_NTFS);
    EXPECT_EQ(storage.total_sectors, 4000);  // a partition's size is its boot sector's
    EXPECT_FALSE(storage.is_disk());
    EXPECT_TRUE(ui.log.lines.empty());
}

// A disk is a whole drive or an image whose first sector holds a partition table; a source that
// names a sector, sector 0 too, is the volume there, and a first sector that is a volume's boot
// sector makes the drive or image that volume, whatever its last two bytes.
TEST_F(DiskStorageTest, WhatIsADiskAndWhatIsAVolume) {
    // disk.img has an active flag in the first partition entry at 446, plus the signature, so it
    // opens as a disk.
    test::sparse_image disk(dir.file("disk.img"), 1 << 20);
    disk.put(446, 0x80, 1);  // an active, empty entry
    disk.put(510, 0xAA55, 2);
    test::sparse_image noise(dir.file("noise.img"), 1 << 20);
    // noise.img holds bytes at 446 that no entry holds, so despite its signature it is neither a
    // disk nor a known volume.
    noise.put(446, 0xF4F4F4F4, 4);  // boot code where the entries would be
    noise.put(510, 0xAA55, 2);
    test::sparse_image superfloppy(dir.file("superfloppy"), 1 << 20);
    fat_boot(superfloppy, 0, "FAT12   ", 2048);
    // The FAT12 boot sector at sector 0 decides, even beside an entry starting there. Drive 0 and
    // "0 0" both open as a FAT12 volume, not a disk.
    superfloppy.put(446 + 8, 0, 4);  // a table entry starting at the volume itself, as mkfs.fat --mbr writes
    devices.add_drive(superfloppy.path());
    test::sparse_image blank(dir.file("blank"), 1 << 20);
    devices.add_drive(blank.path());
    const struct {
        std::u16string source;
        bool disk;
        int32_t fs;
    } cases[] = {
        {path("disk.img"), true, FILE_SYSTEM_RAW},
        {path("disk.img") + u"#0", false, FILE_SYSTEM_RAW},
        {path("noise.img"), false, FILE_SYSTEM_RAW},
        {u"0", false, FILE_SYSTEM_FAT12},
        {u"0 0", false, FILE_SYSTEM_FAT12},
        {u"1", true, FILE_SYSTEM_RAW},
        {u"1 0", false, FILE_SYSTEM_RAW},
    };
    // Each case is opened and closed on the same storage. A whole blank drive ("1") is a disk even
    // without a table, while "1 0" names a volume there.
    for (const auto& c : cases) {
        ASSERT_TRUE(storage.open(c.source)) << utf16_to_utf8(c.source);
        EXPECT_EQ(storage.is_disk(), c.disk) << utf16_to_utf8(c.source);
        EXPECT_EQ(storage.fs_type, c.fs) << utf16_to_utf8(c.source);
        storage.close();
    }
}

TEST_F(DiskStorageTest, AFileWhoseNameEndsInHashDigitsIsThatFile) {
    test::sparse_image odd(dir.file("scan#12"), 4096);
    fat_boot(odd, 0, "FAT12   ", 8);
    // The file "scan#12" exists, so "#12" is part of its name and not a sector. start_sector stays
    // 0 and the FAT12 boot sector is read from the file's start.
    ASSERT_TRUE(storage.open(path("scan#12")));
    EXPECT_EQ(storage.start_sector, 0);
    EXPECT_EQ(storage.fs_type, FILE_SYSTEM_FAT12);
}

TEST_F(DiskStorageTest, RelativePathStartingWithADigitIsAPath) {
    test::sparse_image image(dir.file("2024 backup.img"), 4096);
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The text after the space is no number, so this is no drive text; it is opened as a path
    // relative to the working directory. The directory is restored before any assertion, so a
    // failure cannot leave it changed for later tests.
    const bool opened = storage.open(u"2024 backup.img");
    std::filesystem::current_path(saved);
    ASSERT_TRUE(opened);
    EXPECT_EQ(storage.kind, STORAGE_KIND_FILE);
    EXPECT_EQ(storage.total_sectors, 8);
}

TEST_F(DiskStorageTest, RefusalsLeaveTheStorageClosed) {
    test::sparse_image empty(dir.file("empty.img"), 0);
    test::sparse_image blank(dir.file("blank"), 1 << 20);
    devices.add_drive(blank.path());
    const struct {
        std::u16string source;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"", {u"disk_storage::open=> Invalid source"}},
        {path("missing.img"),
         {u"file_stream::open=> No such file or directory", u"disk_storage::open=> Cannot open partition"}},
        {u"7", {u"disk_storage::open=> Cannot open partition"}},
        {path("empty.img"), {u"disk_storage::open=> Storage is too small"}},
        {u"0 2048", {u"disk_storage::open=> Storage is too small"}},  // at the drive's very end
    };
    // Only drive 0 exists, so "7" names none. The blank drive holds 2048 sectors, so "0 2048"
    // starts at its end with nothing left. Every refusal must leave the storage closed with
    // fs_type -1.
    for (const auto& c : cases) {
        // Each case compares only the lines it produced.
        ui.log.clear();
        EXPECT_FALSE(storage.open(c.source));
        EXPECT_EQ(ui.log_texts(), c.lines);
        EXPECT_FALSE(storage.is_open());
        EXPECT_EQ(storage.fs_type, -1);
    }
}

// A volume whose boot sector gives no size (wiped, or of a file system this version does not read)
// takes the size of its partition-table entry, primary or logical, or the kernel's for a partition
// device, else the rest of the drive or image; never more than there is.
TEST_F(DiskStorageTest, AVolumeWhoseBootSectorGivesNoSizeTakesItFromOutside) {
    test::sparse_image disk(dir.file("disk0"), 8 << 20);  // 16384 sectors
    // Writes one 16-byte slot of the table in the sector at record, starting at 446: type at +4,
    // first sector at +8, count at +12, plus the signature.
    const auto entry = [&](int64_t record, int slot, uint8_t type, uint32_t first, uint32_t count) {
        disk.put(record * 512 + 446 + slot * 16 + 4, type, 1);
        disk.put(record * 512 + 446 + slot * 16 + 8, first, 4);
        disk.put(record * 512 + 446 + slot * 16 + 12, count, 4);
        disk.put(record * 512 + 510, 0xAA55, 2);
    };
    // Slot 1 is the container whose own table, at sector 8192, lists a logical volume 2048 further
    // on, at 10240, with 3000 sectors.
    entry(0, 0, 0x07, 2048, 4000);
    entry(0, 1, 0x0F, 8192, 8192);
    entry(8192, 0, 0x0C, 2048, 3000);  // logical at 10240
    // Slot 2 claims 9999 sectors from 14336, but the drive ends at 16384, so only 2048 are taken.
    entry(0, 2, 0x83, 14336, 9999);    // past the end of the drive
    disk.put_text(12288 * 512 + 3, "EXFAT   ");
    disk.put(12288 * 512 + 510, 0xAA55, 2);
    // Slot 3 points at an exFAT boot sector whose size is not read, so its entry's 1024 is used.
    // Sector 3000 starts no entry, so it runs to the end: 16384 - 3000 = 13384. sdb1 takes the
    // kernel's 1 MiB, 2048 sectors.
    entry(0, 3, 0x07, 12288, 1024);  // an exFAT volume: its boot sector's size is not read
    devices.add_drive(disk.path());
    test::sparse_image partition(dir.file("sdb1"), 1 << 20);
    devices.add_volume(partition.path(), u"sdb1", u"");
    const std::u16string image = path("disk0");
    const struct {
        std::u16string source;
        int64_t sectors;
        size_origin origin;
        std::u16string told;
    } cases[] = {
        {u"0 2048", 4000, size_origin::partition_entry,
         u"No boot sector gives the size of The partition at sector 2048 of Hard Drive 1; it is taken from "
         u"its partition-table entry: 4000 sectors"},
        {u"0 10240", 3000, size_origin::partition_entry, u""},
        {image + u"#10240", 3000, size_origin::partition_entry,
         u"No boot sector gives the size of \"" + image +
             u"#10240\"; it is taken from its partition-table entry: 3000 sectors"},
        {u"0 14336", 2048, size_origin::partition_entry, u""},
        {u"0 12288", 1024, size_origin::partition_entry, u""},
        {u"0 3000", 16384 - 3000, size_origin::source_end,
         u"No boot sector gives the size of The partition at sector 3000 of Hard Drive 1; it is taken to "
         u"run to the end of the drive: 13384 sectors"},
        {image + u"#0", 16384, size_origin::source_end, u""},
        {path("sdb1"), 2048, size_origin::kernel,
         u"No boot sector gives the size of \"" + path("sdb1") +
             u"\"; it is the size the system gives for the partition: 2048 sectors"},
    };
    // Each case checks where the size came from and, where given, the sentence size_origin_text
    // builds. The log stays empty, since a size taken from outside is no failure.
    for (const auto& c : cases) {
        ASSERT_TRUE(storage.open(c.source)) << utf16_to_utf8(c.source);
        EXPECT_EQ(storage.total_sectors, c.sectors) << utf16_to_utf8(c.source);
        EXPECT_EQ(storage.sized_by, c.origin) << utf16_to_utf8(c.source);
        if (!c.told.empty()) {
            EXPECT_EQ(storage.size_origin_text(), c.told);
        }
        storage.close();
    }
    EXPECT_TRUE(ui.log.lines.empty());
}

TEST_F(DiskStorageTest, OpeningAnOpenStorageIsRefused) {
    test::sparse_image image(dir.file("a.img"), 4096);
    ASSERT_TRUE(storage.open(path("a.img")));
    // A second open without a close is refused first by the file stream, then by disk_storage.
    EXPECT_FALSE(storage.open(path("a.img")));
    EXPECT_EQ(ui.log_texts(),
              (std::vector<std::u16string>{u"file_stream::open=> Please close previous handle first",
                                           u"disk_storage::open=> Cannot open partition"}));
}

TEST_F(DiskStorageTest, ABootSectorClaimingAnImpossibleSectorSizeKeepsTheDevicesOne) {
    test::sparse_image disk(dir.file("disk0"), 8 << 20);
    // A claimed 0 bytes per sector is ignored, and the drive's 512 stays for both size and
    // alignment.
    ntfs_boot(disk, 64 * 512, 0, 1500);
    devices.add_drive(disk.path());
    ASSERT_TRUE(storage.open(u"0 64"));
    EXPECT_EQ(storage.sector_size, 512);
    EXPECT_EQ(storage.alignment, 512);
}

TEST_F(DiskStorageTest, ReusedStorageOpensAnImageAfterA4096ByteDrive) {
    test::sparse_image disk(dir.file("disk0"), 1 << 20);
    devices.add_drive(disk.path(), 4096);
    test::sparse_image image(dir.file("small.img"), 512 * 3);
    fat_boot(image, 0, "FAT12   ", 3);
    ASSERT_TRUE(storage.open(u"0"));
    storage.close();
    // The sector size must not carry over from the closed 4096-byte drive: 3 * 512 bytes give the
    // image 3 sectors.
    ASSERT_TRUE(storage.open(path("small.img")));
    EXPECT_EQ(storage.sector_size, 512);
    EXPECT_EQ(storage.fs_type, FILE_SYSTEM_FAT12);
    EXPECT_EQ(storage.total_sectors, 3);
}

TEST(ParseSource, FormsOfTheSourceText) {
    test::fake_devices devices;
    // parse_source only classifies the text. "3 2048" is drive 3 from sector 2048, and "#x" is no
    // number, so the whole text stays the device path.
    EXPECT_FALSE(parse_source(u"").valid);
    EXPECT_EQ(parse_source(u"C:").kind, STORAGE_KIND_VOLUME);
    EXPECT_EQ(parse_source(u"3 2048").start_sector, 2048);
    EXPECT_EQ(parse_source(u"3 2048").kind, STORAGE_KIND_DRIVE);
    EXPECT_EQ(parse_source(u"3 -5").kind, STORAGE_KIND_FILE);  // not a drive text: taken as a path
    EXPECT_EQ(parse_source(u"/images/disk.img#63").start_sector, 63);
    EXPECT_EQ(parse_source(u"/images/disk.img#63").device, u"/images/disk.img");
    EXPECT_EQ(parse_source(u"/images/disk.img#x").device, u"/images/disk.img#x");
}

}  // namespace
}  // namespace kvl
