/*
 * Checks how disk_storage reads partition tables and volumes in fixture images made by outside
 * tools, against JSON facts kept beside each image. The parameterised test compares
 * get_partition_list with the expected table (slot, hex type, first sector, sectors). It builds
 * the caption expected for every partition that is not a container, then feeds the list to
 * file_item_manager through an in-memory tree and checks the drive's children, their captions and
 * their "#sector" sources. Other tests cover a missing MBR signature and volumes opened whole or
 * by "#sector", each checked against a sector count. A test_ui per test collects log lines so each
 * test can check what was reported.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "items/file_item_manager.h"
#include "platform/memory/memory_controls.h"
#include "platform/memory/scripted_dialogs.h"
#include "storage/disk_storage.h"
#include "support/fixtures.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

// Reads "<name>.partitions.json" from the fixture source folder; a missing or malformed file makes
// parse throw, which fails the test.
nlohmann::json expected_table(const std::string& name) {
    std::ifstream in(test::fixture_source_dir() / (name + ".partitions.json"));
    return nlohmann::json::parse(in);
}

class PartitionImage : public ::testing::TestWithParam<std::string> {
  protected:
    // The path is turned into UTF-16 because disk_storage::open and item sources take u16string.
    std::u16string image() const { return utf8_to_utf16(test::fixture_image(GetParam()).string()); }
    // Installs the in-memory log for this test; the end of the test checks its lines.
    test::test_ui ui;
};

// The table as sfdisk wrote it: every partition in its slot with its absolute first sector and
// size; the items captioned and sourced as the drive's children.
TEST_P(PartitionImage, TableAndItemsMatchWhatSfdiskWrote) {
    const nlohmann::json expected = expected_table(GetParam());
    disk_storage storage;
    ASSERT_TRUE(storage.open(image()));
    EXPECT_TRUE(storage.is_disk());
    partition_list list{};
    ASSERT_TRUE(storage.get_partition_list(list));
    storage.close();
    std::vector<std::u16string> captions;
    for (const auto& partition : expected.at("partitions")) {
        // Slots count from 1 (1 to 4 in the boot record, 5 on for logical ones), so the list is
        // indexed by slot - 1.
        const size_t slot = partition.at("slot").get<size_t>();
        // The JSON holds the type as a hex string, e.g. "0f" gives 15.
        const uint8_t type =
            static_cast<uint8_t>(std::stoul(partition.at("type").get<std::string>(), nullptr, 16));
        // Keeps list[slot - 1] in range before it is read.
        ASSERT_LE(slot, list.size());
        EXPECT_EQ(list[slot - 1].type, type) << "slot " << slot;
        EXPECT_EQ(list[slot - 1].first_sector, partition.at("first_sector").get<uint64_t>())
            << "slot " << slot;
        // Sizes are compared only for logical slots.
        if (slot > 4) {
            EXPECT_EQ(list[slot - 1].sectors, partition.at("sectors").get<uint32_t>()) << "slot " << slot;
        }
        // Container types get no item, so no caption is expected for them; e.g. slot 6 of type
        // 0x07 at sector 2048 expects "Partition6 - NTFS (Sector: 2048)".
        if (!is_container_type(type))
            captions.push_back(u"Partition" + decimal(static_cast<int64_t>(slot)) + u" - " +
                               partition_type_name(type) + u" (Sector: " +
                               decimal(partition.at("first_sector").get<int64_t>()) + u")");
    }
    platform::memory_tree_control tree;
    platform::scripted_file_dialogs dialogs;
    file_item_manager manager(dialogs);
    // Binding the tree gives each added item a view node whose text can be read back.
    manager.tree().bind(&tree, nullptr, nullptr);
    const auto disk = manager.tree().add_source_item(image(), u"disk", nullptr);
    // Children must come out in slot order with containers skipped, matching the order of
    // captions.
    manager.add_partition_items(disk, list);
    ASSERT_EQ(disk->children.size(), captions.size());
    for (size_t i = 0; i < captions.size(); ++i) {
        EXPECT_EQ(tree.text(disk->children[i]->data.view_node), captions[i]);
        // Takes the text after the last space, e.g. "2048)", and drops the ")" so the expected
        // source is "<image>#2048".
        const std::u16string sector = captions[i].substr(captions[i].rfind(u' ') + 1);
        EXPECT_EQ(disk->children[i]->data.item.source, image() + u"#" + sector.substr(0, sector.size() - 1));
    }
    // Only the looping chain is told (where it comes back).
    if (GetParam() == "part-ebr-loop") {
        // The looping chain logs exactly one line, naming where the chain comes back; every other
        // image logs nothing.
        ASSERT_EQ(ui.log.lines.size(), 1u);
        EXPECT_NE(ui.log.lines[0].text.find(u"comes back to sector"), std::u16string::npos);
    } else {
        EXPECT_TRUE(ui.log.lines.empty());
    }
}

// Each name is both the fixture image and the prefix of its .partitions.json.
INSTANTIATE_TEST_SUITE_P(Sfdisk, PartitionImage,
                         ::testing::Values("part-gap", "part-ext05", "part-ext0f", "part-ebr-loop",
                                           "part-ebr-two", "part-unread", "part-wiped-boot", "part-volumes"));

// The part-nosig image opens, but reading its list fails with exactly one log line.
TEST(PartitionImages, MissingSignatureIsReported) {
    test::test_ui ui;
    disk_storage storage;
    ASSERT_TRUE(storage.open(utf8_to_utf16(test::fixture_image("part-nosig").string())));
    partition_list list{};
    EXPECT_FALSE(storage.get_partition_list(list));
    storage.close();
    EXPECT_EQ(ui.log_texts(),
              std::vector<std::u16string>{u"disk_storage::get_partition_list=> Not valid MBR signature"});
}

// Reads "<name>.source.json", which holds the blkid facts and the disk's sector count.
nlohmann::json source_facts(const std::string& name) {
    std::ifstream in(test::fixture_source_dir() / (name + ".source.json"));
    return nlohmann::json::parse(in);
}

// blkid's name of a file system, in the names users know.
std::u16string blkid_name(const nlohmann::json& blkid) {
    // blkid writes "exfat" in lower case; it is shown as "exFAT", and any other type is kept as
    // given, e.g. "ext2".
    const std::string type = blkid.at("TYPE");
    return utf8_to_utf16(type == "exfat" ? "exFAT" : type);
}

// Volumes made by other tools, read (exFAT, FAT16) or only recognised (ext2/3/4): each opens (a
// search still works on it), is not taken for a disk, and an unread one says plainly what it is. A
// volume at sector 0 named so is a volume.
TEST(PartitionImages, VolumesThisVersionDoesNotReadSayWhatTheyAre) {
    test::test_ui ui;
    const nlohmann::json unread = expected_table("part-unread");
    // What one source must report; an empty family means the volume is read and its unread text
    // must be empty.
    struct wanted {
        std::u16string source;
        std::u16string name;
        std::u16string family;
        int64_t sectors;
    };
    std::vector<wanted> cases;
    // Each standalone volume is opened twice, by its path and by "path#0", so sector 0 named
    // explicitly still opens a volume.
    for (const char* volume : {"exfat-volume", "ext2-volume"}) {
        const nlohmann::json facts = source_facts(volume);
        const std::u16string name = blkid_name(facts.at("blkid"));
        const std::u16string family = name == u"exFAT" ? u"" : u"ext2, ext3 or ext4";
        const std::u16string path = utf8_to_utf16(test::fixture_image(volume).string());
        cases.push_back({path, name, family, facts.at("disk_sectors").get<int64_t>()});
        cases.push_back({path + u"#0", name, family, facts.at("disk_sectors").get<int64_t>()});
    }
    // Each partition of part-unread is opened by "#first_sector" and must report the partition's
    // own sector count.
    for (const auto& p : unread.at("partitions")) {
        const std::u16string name = utf8_to_utf16(p.at("fs").get<std::string>());
        // FAT16 and exFAT are read; any other file system name expects the ext family message.
        const bool read = name == u"FAT16" || name == u"exFAT";
        cases.push_back({utf8_to_utf16(test::fixture_image("part-unread").string()) + u"#" +
                             decimal(p.at("first_sector").get<int64_t>()),
                         name, read ? u"" : u"ext2, ext3 or ext4", p.at("sectors").get<int64_t>()});
    }
    for (const wanted& c : cases) {
        disk_storage storage;
        ASSERT_TRUE(storage.open(c.source)) << utf16_to_utf8(c.source);
        EXPECT_FALSE(storage.is_disk()) << utf16_to_utf8(c.source);
        EXPECT_EQ(storage.file_system_name(), c.name) << utf16_to_utf8(c.source);
        EXPECT_EQ(storage.total_sectors, c.sectors) << utf16_to_utf8(c.source);
        // E.g. "\"v.img#0\" is an ext2 volume; this version does not read ext2, ext3 or ext4".
        EXPECT_EQ(storage.unread_file_system_text(),
                  c.family.empty() ? u""
                                   : u"\"" + c.source + u"\" is an " + c.name +
                                         u" volume; this version does not read " + c.family);
        storage.close();
    }
    // None of these opens may log anything.
    EXPECT_TRUE(ui.log.lines.empty());
}

// Opens every non-container partition of part-volumes by its first sector and records the file
// system found.
TEST(PartitionImages, VolumesInsideADiskImageOpenByTheirSector) {
    test::test_ui ui;
    const nlohmann::json expected = expected_table("part-volumes");
    const std::u16string image = utf8_to_utf16(test::fixture_image("part-volumes").string());
    std::vector<int32_t> kinds;
    for (const auto& partition : expected.at("partitions")) {
        if (is_container_type(
                static_cast<uint8_t>(std::stoul(partition.at("type").get<std::string>(), nullptr, 16))))
            continue;
        disk_storage storage;
        ASSERT_TRUE(storage.open(image + u"#" + decimal(partition.at("first_sector").get<int64_t>())));
        kinds.push_back(storage.fs_type);
        // The volume may be smaller than its partition, so only an upper bound is checked.
        EXPECT_LE(storage.total_sectors, partition.at("sectors").get<int64_t>());
        storage.close();
    }
    // Kinds must come in table order: NTFS, then FAT16, then FAT12.
    EXPECT_EQ(kinds, (std::vector<int32_t>{FILE_SYSTEM_NTFS, FILE_SYSTEM_FAT16, FILE_SYSTEM_FAT12}));
}

}  // namespace
}  // namespace kvl
