#include "storage/fat_boot_sector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "core/text.h"
#include "storage/disk_storage.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

constexpr int64_t volume_sector = 2048;
constexpr int64_t volume_sectors = 67584;

// The boot sector of the fixture's FAT32 volume, whose sector count is only in the 64-bit field.
std::vector<uint8_t> size64_boot_sector() {
    std::ifstream in(test::fixture_image("fat32-size64"), std::ios::binary);
    in.seekg(volume_sector * 512);
    std::vector<uint8_t> boot(512);
    in.read(reinterpret_cast<char*>(boot.data()), static_cast<std::streamsize>(boot.size()));
    return boot;
}

void put(std::vector<uint8_t>& boot, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) boot[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Each field the FAT32 test leans on, spoiled alone, makes the sector raw data; the type text or
// a 32-bit count make the 64-bit field no count.
TEST(FatBootSector, AFat32VolumeWithoutItsTypeTextIsKnownByItsFields) {
    struct spoiled {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        int32_t type;
        int64_t sectors;
    };
    const std::vector<spoiled> cases = {
        {"as formatted", [](auto&) {}, FILE_SYSTEM_FAT32, volume_sectors},
        {"no jump", [](auto& b) { put(b, 0, 0, 3); }, FILE_SYSTEM_RAW, -1},
        {"no signature", [](auto& b) { put(b, 510, 0, 2); }, FILE_SYSTEM_RAW, -1},
        {"odd sector size", [](auto& b) { put(b, 11, 520, 2); }, FILE_SYSTEM_RAW, -1},
        {"no reserved sectors", [](auto& b) { put(b, 14, 0, 2); }, FILE_SYSTEM_RAW, -1},
        {"a fixed root folder", [](auto& b) { put(b, 17, 512, 2); }, FILE_SYSTEM_RAW, -1},
        {"a 16-bit table size", [](auto& b) { put(b, 22, 9, 2); }, FILE_SYSTEM_RAW, -1},
        {"no 32-bit table size", [](auto& b) { put(b, 36, 0, 4); }, FILE_SYSTEM_RAW, -1},
        {"a 32-bit count", [](auto& b) { put(b, 32, 60000, 4); }, FILE_SYSTEM_FAT32, 60000},
        {"the type text back", [](auto& b) { std::copy_n("FAT32   ", 8, b.begin() + 82); }, FILE_SYSTEM_FAT32,
         -1},
    };
    for (const spoiled& c : cases) {
        std::vector<uint8_t> boot = size64_boot_sector();
        c.change(boot);
        const le_bytes bytes(boot.data(), boot.size());
        const int32_t type = fat_type_of(bytes);
        EXPECT_EQ(type, c.type) << c.what;
        if (type != FILE_SYSTEM_RAW) {
            EXPECT_EQ(fat_sector_count(bytes, type, -1), c.sectors) << c.what;
        }
    }
}

// On a FAT12 or FAT16 volume byte 82 is boot code, never a count.
TEST(FatBootSector, OnlyFat32TakesTheSixtyFourBitCount) {
    std::vector<uint8_t> boot(512);
    std::copy_n("FAT16   ", 8, boot.begin() + 54);
    put(boot, 82, 12345, 8);
    const le_bytes bytes(boot.data(), boot.size());
    EXPECT_EQ(fat_type_of(bytes), FILE_SYSTEM_FAT16);
    EXPECT_EQ(fat_sector_count(bytes, FILE_SYSTEM_FAT16, -1), -1);
}

// Past the end of the device the 64-bit field is no count: the volume is then sized as one whose
// boot sector gives none (here by its partition-table entry).
TEST(FatBootSector, TheSixtyFourBitCountIsTakenOnlyWhereItFits) {
    std::vector<uint8_t> boot = size64_boot_sector();
    const le_bytes bytes(boot.data(), boot.size());
    EXPECT_EQ(fat_sector_count(bytes, FILE_SYSTEM_FAT32, volume_sectors * 512), volume_sectors);
    EXPECT_EQ(fat_sector_count(bytes, FILE_SYSTEM_FAT32, volume_sectors * 512 - 1), -1);

    test::test_ui ui;
    const fs::path fixture = test::fixture_image("fat32-size64");
    struct opened {
        uint64_t wide;
        size_origin origin;
    };
    for (const opened c : {opened{volume_sectors, size_origin::boot_sector},
                           opened{uint64_t{1} << 40, size_origin::partition_entry}}) {
        test::temp_dir dir;
        const fs::path image = dir.path() / "disk.img";
        fs::copy_file(fixture, image);
        {
            std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
            std::vector<uint8_t> field(8);
            put(field, 0, c.wide, 8);
            out.seekp(volume_sector * 512 + 82);
            out.write(reinterpret_cast<const char*>(field.data()), 8);
        }
        disk_storage storage;
        ASSERT_TRUE(storage.open(utf8_to_utf16(image.string()) + u"#" + decimal(volume_sector)));
        EXPECT_EQ(storage.fs_type, FILE_SYSTEM_FAT32);
        EXPECT_EQ(storage.total_sectors, volume_sectors);
        EXPECT_EQ(storage.sized_by, c.origin);
    }
}

}  // namespace
}  // namespace kvl
