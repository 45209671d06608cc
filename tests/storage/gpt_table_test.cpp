/*
 * Tests GPT reading on disk images. Fixture disks come with JSON fact files from sfdisk and blkid,
 * and copies of one fixture are damaged byte by byte to force the backup table or a failure.
 * gpt_header::parse and parse_gpt_entries are fed hand-built sectors, and the CRC32 and GUID text
 * helpers are checked. gpt_table::read takes an opened disk_storage and fills partitions and
 * from_backup. Each case also checks the exact log text, which is where a reader learns why a
 * table was refused. Two last tests cover a 4 KiB-sector disk without its primary header and an
 * MBR written over an old GPT.
 */
#include "storage/gpt_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/crc32.h"
#include "core/text.h"
#include "storage/disk_storage.h"
#include "storage/partition_table.h"
#include "support/byte_builder.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

nlohmann::json facts_of(const std::string& name) {
    // The facts for each fixture are in name.source.json. nlohmann::json::parse throws on a
    // missing or malformed file, which fails the test.
    std::ifstream in(test::fixture_source_dir() / (name + ".source.json"));
    return nlohmann::json::parse(in);
}

std::u16string fixture(const std::string& name) {
    return utf8_to_utf16(test::fixture_image(name).string());
}

// The used entries as sfdisk wrote them, in the disk's own sectors; each volume opens by its sector
// with the file system blkid found there.
TEST(GptTable, FixturesListEveryEntryWithItsNameTypeAndVolume) {
    for (const std::string name : {"gpt-three", "part-gpt", "disk4k-gpt"}) {
        // A fresh test_ui per fixture, so the loop at the end sees only that disk's log lines.
        test::test_ui ui;
        const nlohmann::json facts = facts_of(name);
        disk_storage disk;
        ASSERT_TRUE(disk.open(fixture(name))) << name;
        EXPECT_TRUE(disk.is_disk() && disk.has_gpt()) << name;
        EXPECT_EQ(disk.sector_size, facts.at("sector_size").get<int32_t>()) << name;
        gpt_table table;
        ASSERT_TRUE(table.read(disk)) << name;
        EXPECT_FALSE(table.from_backup);
        const auto& expected = facts.at("gpt_partitions");
        ASSERT_EQ(table.partitions.size(), expected.size()) << name;
        for (size_t i = 0; i < expected.size(); ++i) {
            const gpt_partition& got = table.partitions[i];
            EXPECT_EQ(got.first_sector, expected[i].at("first_sector").get<uint64_t>()) << name;
            EXPECT_EQ(got.sectors(), expected[i].at("sectors").get<uint64_t>()) << name;
            EXPECT_EQ(guid_text(got.type), utf8_to_utf16(expected[i].at("type").get<std::string>())) << name;
            // All three fixtures' entries are expected to carry this type; this line alone is not
            // tagged with the fixture name.
            EXPECT_EQ(gpt_type_name(got.type), u"Microsoft basic data");
            EXPECT_EQ(got.name, utf8_to_utf16(expected[i].value("name", ""))) << name;
            disk_storage volume;
            // Each partition is opened as its own volume from the image and its first sector. Its
            // base_offset must equal the facts' bytes_at.
            ASSERT_TRUE(volume.open(partition_source(fixture(name), got.first_sector))) << name;
            EXPECT_EQ(volume.file_system_name(), utf8_to_utf16(expected[i].at("fs").get<std::string>()))
                << name;
            EXPECT_EQ(volume.base_offset, expected[i].at("bytes_at").get<int64_t>()) << name;
            volume.close();
        }
        disk.close();
        // Any log line counts as a failure, because reading the healthy fixtures must be silent.
        for (const auto& line : ui.log_texts()) ADD_FAILURE() << name << ": " << utf16_to_utf8(line);
    }
}

// A copy of the small GPT disk, damaged at a byte offset by the bytes given.
struct damage {
    const char* what;
    // Each pair is a byte offset and the bytes written there, applied in order.
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes;
    // What read() must return, that is, whether any table could be listed.
    bool lists;
    bool from_backup;
    const char16_t* told;  // a phrase of the log, or nothing
};

void apply(const std::filesystem::path& file, const damage& d) {
    // Opening with in|out keeps the existing file instead of truncating it, so only the listed
    // bytes change.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [at, bytes] : d.writes) {
        out.seekp(at);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

std::vector<uint8_t> zeros(size_t n) {
    return std::vector<uint8_t>(n, 0);
}

// The hybrid's second entry: a FAT32 partition over the GPT one, as some dual-boot tools write it.
std::vector<uint8_t> hybrid_entry() {
    std::vector<uint8_t> entry(16);
    // Type byte at 4, starting sector at 8 and sector count at 12 of a 16-byte MBR partition
    // entry; 2048 + 12288 ends at sector 14336.
    test::put(entry, 4, 0x0C, 1);
    test::put(entry, 8, 2048, 4);
    test::put(entry, 12, 12288, 4);
    return entry;
}

TEST(GptTable, DamageLeadsToTheBackupAndTheLogSaysWhy) {
    // The backup header is in the disk's last sector, so last * 512 is its byte offset on this
    // 512-byte-sector fixture.
    const int64_t last = facts_of("part-gpt").at("disk_sectors").get<int64_t>() - 1;
    // Offsets on a 512-byte-sector disk: 512 is the primary header, 512 + 40 a byte inside its
    // checksummed part, 1024 the first 128-byte entry of the primary array, 0 the MBR, and 446 +
    // 16 the MBR's second slot. The first three fall back to the backup with a reason. MBR damage
    // leaves the primary GPT in use with no log line. Wiping both headers lists nothing.
    const std::vector<damage> cases = {
        {"primary header wiped", {{512, zeros(512)}}, true, true, u"(it has no GPT signature)"},
        {"primary header bit flip", {{512 + 40, {0x23}}}, true, true, u"(its header CRC32 does not match)"},
        {"primary entries overwritten",
         {{1024, zeros(128)}},
         true,
         true,
         u"(its entries' CRC32 does not match)"},
        {"protective MBR wiped", {{0, zeros(512)}}, true, false, nullptr},
        {"hybrid MBR", {{446 + 16, hybrid_entry()}}, true, false, nullptr},
        {"both headers wiped",
         {{512, zeros(512)}, {last * 512, zeros(512)}},
         false,
         false,
         u"Neither GPT of"},
    };
    const nlohmann::json expected = facts_of("part-gpt").at("gpt_partitions");
    for (const damage& d : cases) {
        test::test_ui ui;
        test::temp_dir dir;
        std::filesystem::copy_file(test::fixture_image("part-gpt"), dir.file("disk.img"));
        apply(dir.file("disk.img"), d);
        disk_storage disk;
        ASSERT_TRUE(disk.open(dir.u16("disk.img"))) << d.what;
        // has_gpt still holds in every case, even with the protective MBR wiped, so the outcome
        // rests on gpt_table::read.
        ASSERT_TRUE(disk.has_gpt()) << d.what;
        gpt_table table;
        EXPECT_EQ(table.read(disk), d.lists) << d.what;
        EXPECT_EQ(table.from_backup, d.from_backup) << d.what;
        disk.close();
        if (d.lists) {
            // part-gpt has one partition, found at the same sector whether the primary or the
            // backup was read.
            ASSERT_EQ(table.partitions.size(), 1u) << d.what;
            EXPECT_EQ(table.partitions[0].first_sector, expected[0].at("first_sector").get<uint64_t>());
        }
        const std::vector<std::u16string> log = ui.log_texts();
        if (!d.told) {
            EXPECT_TRUE(log.empty()) << d.what;
            continue;
        }
        // Exactly one line: a fallback or a failure is reported once.
        ASSERT_EQ(log.size(), 1u) << d.what;
        EXPECT_NE(log[0].find(d.told), std::u16string::npos) << d.what << ": " << utf16_to_utf8(log[0]);
        if (d.from_backup) {
            // The fallback line names the backup's sector, the disk's last.
            EXPECT_NE(log[0].find(u"backup GPT at sector " + decimal(last)), std::u16string::npos);
        }
    }
}

// A sound header in a 512-byte sector at sector 1 of a 1000-sector disk, its array at sector 2.
std::vector<uint8_t> header(uint32_t count, uint32_t size, uint64_t entries_at = 2,
                            uint32_t header_size = 92) {
    // Fields at their header offsets: signature at 0, header size at 12, CRC at 16, own sector at
    // 24, array sector at 72, entry count at 80 and entry size at 84.
    std::vector<uint8_t> s(512);
    test::put_text(s, 0, "EFI PART");
    test::put(s, 12, header_size, 4);
    test::put(s, 24, 1, 8);
    test::put(s, 32, 999, 8);
    test::put(s, 72, entries_at, 8);
    test::put(s, 80, count, 4);
    test::put(s, 84, size, 4);
    // Written last, so the CRC covers the first header_size bytes while its own field is still
    // zero. The size is clamped to the 512-byte sector so that 600 does not read past the vector.
    test::put(s, 16, crc32(le_bytes(s.data(), std::min<size_t>(header_size, s.size()))), 4);
    return s;
}

TEST(GptTable, HeadersThatLeadNowhereSayWhy) {
    struct bad {
        std::vector<uint8_t> sector;
        uint64_t at;
        const char16_t* fault;
    };
    // A 128 × 128 array is 16384 bytes, 32 sectors, so from sector 990 it would end at 1021, past
    // a 1000-sector disk. At 2^63, multiplying by 512 overflows 64 bits, and that array must still
    // be refused. Reading at sector 5 fails because the header records sector 1. Header size 20 is
    // smaller than the 92-byte header built here and 600 is larger than its sector. Entry sizes 0,
    // 100 and 1 MiB are refused while 128 is accepted.
    const std::vector<bad> cases = {
        {header(128, 128), 1, u""},
        {header(128, 128), 5, u"it says it lies at sector 1"},
        {header(128, 128, 2, 20), 1, u"its header size 20 is not valid"},
        {header(128, 128, 2, 600), 1, u"its header size 600 is not valid"},
        {header(128, 0), 1, u"its entry size 0 is not valid"},
        {header(128, 100), 1, u"its entry size 100 is not valid"},
        {header(128, 1u << 20), 1, u"its entry size 1048576 is not valid"},
        {header(0, 128), 1, u"its entry count 0 is not valid"},
        {header(0xFFFFFFFF, 128), 1, u"its entry count 4294967295 is not valid"},
        {header(128, 128, 990), 1, u"its entry array lies past the end of the disk"},
        {header(128, 128, uint64_t{1} << 63), 1, u"its entry array lies past the end of the disk"},
    };
    for (const bad& c : cases) {
        gpt_header parsed;
        // An empty string means the header was accepted; otherwise the result is the reason, in
        // the words the log uses.
        EXPECT_EQ(parsed.parse(le_bytes(c.sector.data(), c.sector.size()), c.at, 1000), c.fault);
    }
    std::vector<uint8_t> flipped = header(128, 128);
    flipped[100] = 1;  // past the header's 92 bytes: not summed
    gpt_header parsed;
    EXPECT_EQ(parsed.parse(le_bytes(flipped.data(), flipped.size()), 1, 1000), u"");
    // Byte 40 lies inside the summed 92 bytes, so one flipped bit breaks the header CRC.
    flipped[40] ^= 1;
    EXPECT_EQ(parsed.parse(le_bytes(flipped.data(), flipped.size()), 1, 1000),
              u"its header CRC32 does not match");
}

TEST(GptTable, EntriesAreCheckedWhole) {
    std::vector<uint8_t> array(4 * 128);
    // Writes one 128-byte entry: the type's first four bytes at 0, first and last sector at 32 and
    // 40, and the UTF-16 name from 56.
    const auto entry = [&](size_t slot, uint64_t first, uint64_t last, const std::u16string& name) {
        test::put(array, slot * 128, 0xEBD0A0A2, 4);
        test::put(array, slot * 128 + 32, first, 8);
        test::put(array, slot * 128 + 40, last, 8);
        for (size_t i = 0; i < name.size(); ++i) test::put(array, slot * 128 + 56 + 2 * i, name[i], 2);
    };
    // Sectors 34 to 99 inclusive are 66 sectors; the newline and the tab come back as '?'.
    entry(0, 34, 99, u"Data\nfor\tyou");
    // Slot 1 stays all zeros and appears in neither list. Slot 2 ends before it starts and slot 3
    // lies near 2^60; both end up in left_out.
    entry(2, 200, 100, u"backwards");
    entry(3, uint64_t{1} << 60, (uint64_t{1} << 60) + 5, u"far away");
    // Only count, size and the array CRC are set. The CRC is summed over all four slots, unused
    // ones included.
    gpt_header h;
    h.entry_count = 4;
    h.entry_size = 128;
    h.entries_crc = crc32(le_bytes(array.data(), array.size()));
    std::vector<gpt_partition> out;
    std::vector<uint32_t> left_out;
    EXPECT_EQ(parse_gpt_entries(le_bytes(array.data(), array.size()), h, out, left_out), u"");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].slot, 0u);
    EXPECT_EQ(out[0].sectors(), 66u);
    EXPECT_EQ(out[0].name, u"Data?for?you");
    EXPECT_EQ(left_out, (std::vector<uint32_t>{2, 3}));
    // Byte 300 is in slot 2, already left out, yet the CRC of the whole array now fails.
    array[300] ^= 0x10;
    EXPECT_EQ(parse_gpt_entries(le_bytes(array.data(), array.size()), h, out, left_out),
              u"its entries' CRC32 does not match");
    // An array shorter than the header says is no array.
    EXPECT_EQ(parse_gpt_entries(le_bytes(array.data(), 256), h, out, left_out),
              u"its entries' CRC32 does not match");
}

TEST(GptTable, GuidsAndTheCheckSum) {
    const std::string check = "123456789";
    // 0xCBF43926 is the well-known CRC-32 check value of these nine digits.
    EXPECT_EQ(crc32(le_bytes(reinterpret_cast<const uint8_t*>(check.data()), check.size())), 0xCBF43926u);
    const disk_guid esp = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                           0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
    // The first three fields are stored little-endian and printed reversed (28 73 2A C1 becomes
    // C12A7328); the last eight bytes print in stored order.
    EXPECT_EQ(guid_text(esp), u"C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
    EXPECT_EQ(gpt_type_name(esp), u"EFI system");
    disk_guid other = esp;
    other[15] = 0;
    // A type not in the table is named Unknown followed by its GUID text.
    EXPECT_EQ(gpt_type_name(other), u"Unknown C12A7328-F81F-11D2-BA4B-00A0C93EC900");
}

}  // namespace
}  // namespace kvl

namespace kvl {
namespace {

// A 4 KiB-sector GPT disk whose primary header is gone is still read in 4 KiB sectors (its
// protective entry and its backup say so), from the backup.
TEST(GptTable, AFourKibibyteDiskWithoutItsPrimaryHeaderIsReadFromItsBackup) {
    test::test_ui ui;
    test::temp_dir dir;
    std::filesystem::copy_file(test::fixture_image("disk4k-gpt"), dir.file("disk.img"));
    {
        std::fstream out(dir.file("disk.img"), std::ios::in | std::ios::out | std::ios::binary);
        // Offset 4096 is sector 1 with 4 KiB sectors, where the primary header lies.
        out.seekp(4096);
        const std::vector<uint8_t> wiped(4096, 0);
        out.write(reinterpret_cast<const char*>(wiped.data()), static_cast<std::streamsize>(wiped.size()));
    }
    disk_storage disk;
    ASSERT_TRUE(disk.open(dir.u16("disk.img")));
    // The sector size still comes out as 4096 with the primary header gone.
    EXPECT_EQ(disk.sector_size, 4096);
    gpt_table table;
    ASSERT_TRUE(table.read(disk));
    disk.close();
    EXPECT_TRUE(table.from_backup);
    ASSERT_EQ(table.partitions.size(), 1u);
    // Sector 256 of 4 KiB sectors starts at byte 1 MiB.
    EXPECT_EQ(table.partitions[0].first_sector, 256u);
    // The one line is the notice of the fallback to the backup.
    EXPECT_EQ(ui.log_texts().size(), 1u);
}

// A disk partitioned again with an MBR over an old GPT lists the MBR's partitions: the old table
// behind it is a leftover.
TEST(GptTable, AnOldGptBehindANewMbrIsNotTheDisksTable) {
    test::test_ui ui;
    test::temp_dir dir;
    std::filesystem::copy_file(test::fixture_image("part-gpt"), dir.file("disk.img"));
    {
        std::vector<uint8_t> entry(16);
        test::put(entry, 4, 0x0C, 1);
        test::put(entry, 8, 2048, 4);
        test::put(entry, 12, 12288, 4);
        std::fstream out(dir.file("disk.img"), std::ios::in | std::ios::out | std::ios::binary);
        // The same entry as hybrid_entry(), but written at 446, the MBR's first slot rather than
        // its second.
        out.seekp(446);
        out.write(reinterpret_cast<const char*>(entry.data()), static_cast<std::streamsize>(entry.size()));
    }
    disk_storage disk;
    ASSERT_TRUE(disk.open(dir.u16("disk.img")));
    EXPECT_TRUE(disk.is_disk());
    // Unlike the hybrid case, where has_gpt still holds, a new entry in the first slot makes the
    // disk read as an MBR disk.
    EXPECT_FALSE(disk.has_gpt());
    partition_list list{};
    EXPECT_TRUE(disk.get_partition_list(list));
    disk.close();
    EXPECT_EQ(list[0].type, 0x0C);
    EXPECT_EQ(list[0].first_sector, 2048u);
}

}  // namespace
}  // namespace kvl
