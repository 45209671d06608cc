/*
 * Tests of the partition search, the low-level search and image saving, run through the file item
 * manager of a fake search world. Dialog answers are queued in advance, and message boxes, log
 * lines, the clock and the progress window are captured by test_ui. The partition tests compare
 * tree captions and stored hits with the partition table in a JSON file beside the fixture, and
 * they also blank the image to show replay and rescan. The low-level tests plant format samples in
 * a sparse image and check folders per extension, hit lengths and cut flags. Image saving is
 * checked by comparing saved bytes with the region the source opens.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "scan/partition_scan.h"
#include "storage/memory_stream.h"
#include "support/fake_devices.h"
#include "support/fixtures.h"
#include "support/search_world.h"
#include "support/temp_dir.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

// In partition_scan_start, the result is in hundredths of a percent. A comma or a dot is accepted
// as the separator and surrounding whitespace is ignored. Digits past two decimals are dropped, so
// 99.999 gives 9999. The value 100, negatives, text, the empty string and more than one separator
// give -1, and 1e1 is read as 10, giving 1000.
TEST(PartitionScanStart, PercentageRules) {
    const struct {
        const char16_t* text;
        int32_t tag;
    } cases[] = {{u"0,00", 0},      {u"0.00", 0}, {u"50", 5000}, {u"99,99", 9999}, {u" 12.5 \t", 1250},
                 {u"100", -1},      {u"-1", -1},  {u"abc", -1},  {u"", -1},        {u"1,2,3", -1},
                 {u"99.999", 9999}, {u"nan", -1}, {u"1e1", 1000}};
    for (const auto& c : cases) EXPECT_EQ(partition_scan_start(c.text), c.tag) << utf16_to_utf8(c.text);
}

// A copy of a fixture the test may change.
std::u16string copy_of(const test::temp_dir& dir, const std::string& fixture) {
    // The fixture is copied into the temporary directory so that the test can resize the copy
    // without changing the shared image.
    std::filesystem::copy_file(test::fixture_image(fixture), dir.file(fixture + ".img"));
    return dir.u16(fixture + ".img");
}

std::vector<int64_t> volume_sectors() {
    std::ifstream in(test::fixture_source_dir() / "part-volumes.partitions.json");
    std::vector<int64_t> sectors;
    const nlohmann::json table = nlohmann::json::parse(in);
    for (const auto& p : table.at("partitions"))
        if (p.at("type").get<std::string>() != "0x05" && p.at("type").get<std::string>() != "0x0f")
            sectors.push_back(p.at("first_sector").get<int64_t>());
    return sectors;
}

TEST(PartitionSearch, FindsTheBootSectorsOfADiskAndReplaysWithoutReading) {
    test::test_ui ui;
    test::temp_dir dir;
    test::search_world world;
    const std::u16string image = copy_of(dir, "part-volumes");
    const auto disk = world.add_source(image);
    const auto command = world.add_command(COMMAND_PARTITION_SEARCH, disk);
    // Answers are taken in order: abc and 100 are each refused with a message box, and 0,00 starts
    // the search at the beginning of the disk.
    world.partition_dialog.answers = {u"abc", u"100", u"0,00"};
    world.manager.run_partition_search(command, false);
    // There are two boxes, one for each refused answer.
    ASSERT_EQ(ui.boxes.shown.size(), 2u);
    EXPECT_EQ(ui.boxes.shown[0].text, u"Please enter value from 0 to 99 (%)");
    const std::vector<int64_t> sectors = volume_sectors();
    ASSERT_EQ(sectors.size(), 3u);
    const std::vector<std::u16string> expected = {
        u"<  Rescan >", u"Partition  - NTFS (Sector: " + decimal(sectors[0]) + u")",
        u"Partition  - FAT16 (Sector: " + decimal(sectors[1]) + u")",
        u"Partition  - FAT12 (Sector: " + decimal(sectors[2]) + u")"};
    // The first child is the rescan entry, followed by one caption per volume in disk order.
    ASSERT_EQ(world.captions(command), expected);
    // A found volume's source is the image path, then #, then its first sector in decimal, which
    // is the form that opens that volume.
    EXPECT_EQ(command->children[1]->data.item.source, image + u"#" + decimal(sectors[0]));
    EXPECT_EQ(world.manager.current_source(), image);
    const auto& hits = world.manager.scan_results().get(image).partition_hits;
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[1].type, FOUND_FAT16);

    // The disk is blanked: a second search without Rescan shows the stored hits; Rescan finds nothing.
    std::filesystem::resize_file(dir.file("part-volumes.img"), 0);
    // Shrinking the file to zero and growing it back to 24 MiB leaves a file of the same size that
    // reads as all zeros.
    std::filesystem::resize_file(dir.file("part-volumes.img"), 24 << 20);
    world.manager.tree().delete_children(command, true);
    world.partition_dialog.answers = {u"0,00"};
    // Without a rescan, the search shows the hits stored by the first run even though the disk is
    // now blank.
    world.manager.run_partition_search(command, false);
    EXPECT_EQ(world.captions(command), expected);
    world.manager.tree().delete_children(command, true);
    world.partition_dialog.answers = {u"0,00"};
    // With a rescan the blank disk is read again; no boot sector is found, and not even the rescan
    // entry is added.
    world.manager.run_partition_search(command, true);
    EXPECT_TRUE(command->children.empty());
}

TEST(PartitionSearch, StartsAtThePercentageAndCloseSearchesNothing) {
    test::test_ui ui;
    test::search_world world;
    const std::u16string image = utf8_to_utf16(test::fixture_image("part-volumes").string());
    const auto command = world.add_command(COMMAND_PARTITION_SEARCH, world.add_source(image));
    // A nullopt answer closes the dialog, so no search runs and no result entry is created.
    world.partition_dialog.answers = {std::nullopt};
    world.manager.run_partition_search(command, false);
    EXPECT_TRUE(command->children.empty());
    EXPECT_TRUE(world.manager.scan_results().entries.empty());
    const std::vector<int64_t> sectors = volume_sectors();
    // From just past the FAT16 volume's start only the FAT12 volume remains.
    const int64_t total = 24 << 11;
    // This turns the position one sector past the FAT16 start into percent text. For example, with
    // sectors[1] = 16384, 16385 * 10000 / 49152 is 3333, which gives 33 and then 33 + 1, so the
    // text is 33,34. That extra hundredth places the start beyond the FAT16 boot sector.
    const std::u16string percent = decimal((sectors[1] + 1) * 10000 / total / 100) + u"," +
                                   decimal((sectors[1] + 1) * 10000 / total % 100 + 1);
    world.partition_dialog.answers = {percent};
    world.manager.run_partition_search(command, false);
    EXPECT_EQ(world.captions(command).back(), u"Partition  - FAT12 (Sector: " + decimal(sectors[2]) + u")");
    // The dialog is offered 0,00 again rather than the previous answer.
    EXPECT_EQ(world.partition_dialog.shown_with.back(), u"0,00");
}

TEST(PartitionSearch, CancelKeepsTheHitsFoundSoFar) {
    test::test_ui ui;
    test::search_world world;
    const std::u16string image = utf8_to_utf16(test::fixture_image("part-volumes").string());
    const auto command = world.add_command(COMMAND_PARTITION_SEARCH, world.add_source(image));
    world.partition_dialog.answers = {u"0"};
    // The pump runs while the search is working. Each call advances the fake clock by 100000, and
    // cancel is pressed as soon as the first partition hit is stored, so exactly one hit should be
    // kept.
    ui.pump.on_pump = [&] {
        ui.clock.now += 100'000;  // a slow disk: the progress window is up at once
        if (!world.manager.scan_results().get(image).partition_hits.empty()) ui.progress.press_cancel();
    };
    world.manager.run_partition_search(command, false);
    EXPECT_EQ(world.manager.scan_results().get(image).partition_hits.size(), 1u);
}

// Samples of the shipped formats planted in a raw image at sector starts, and one that is not.
class LowLevelSearchTest : public ::testing::Test {
  protected:
    // A 4 MiB sparse image gets samples at 8192, 65536 and 131072, which are all multiples of 512.
    // The second PNG at 200007 is not on a sector start, which is why only one PNG is expected.
    void SetUp() override {
        test::sparse_image image(dir.file("raw.img"), 4 << 20);
        const auto sample = [](const std::string& name) {
            return test::read_file(test::fixture_source_dir() / "formats" / name);
        };
        image.write(8192, sample("sample.jpg"));
        image.write(65536, sample("sample.png"));
        image.write(131072, sample("sample-2.jpg"));
        image.write(200000 + 7, sample("sample.png"));
        source = dir.u16("raw.img");
        command = world.add_command(COMMAND_LOW_LEVEL_SEARCH, world.add_source(source));
    }

    test::test_ui ui;
    test::temp_dir dir;
    test::search_world world;
    std::u16string source;
    kvl_file_item_manager::handle command = nullptr;
};

TEST_F(LowLevelSearchTest, HitsAtSectorStartsGatherInOneFolderPerFormat) {
    // Each answer pairs a closed flag with an optional list of checked descriptions; nullopt keeps
    // the dialog's default selection.
    world.file_type_dialog.answers = {{false, std::nullopt}};
    world.manager.run_low_level_search(command, false);
    ASSERT_EQ(world.file_type_dialog.shown.size(), 1u);
    int checked = 0;
    for (const auto& row : world.file_type_dialog.shown[0]) checked += row.checked;
    EXPECT_EQ(checked, 13);  // the default selection, every one defined
    EXPECT_EQ(world.captions(command),
              (std::vector<std::u16string>{u"<  Rescan >", u".jpg (2)", u".png (1)"}));
    const auto& jpg = *command->children[1];
    ASSERT_EQ(jpg.children.size(), 2u);
    EXPECT_EQ(jpg.children[0]->data.item.position, 8192);
    // Hits are listed in disk order within the folder.
    EXPECT_EQ(jpg.children[1]->data.item.position, 131072);
    // Each hit is as long as its file: a JPEG ends at its EOI, not at the setting's 4 MiB.
    const auto sample_size = [](const std::string& name) {
        return static_cast<int64_t>(test::read_file(test::fixture_source_dir() / "formats" / name).size());
    };
    EXPECT_EQ(jpg.children[0]->data.item.value2, sample_size("sample.jpg"));
    EXPECT_EQ(jpg.children[1]->data.item.value2, sample_size("sample-2.jpg"));
    EXPECT_FALSE(jpg.children[0]->data.item.cut);
    EXPECT_EQ(jpg.children[0]->data.view_node, nullptr);  // hits are shown through the list
    // Three stored hits: two JPEG and one PNG, with the unaligned PNG left out.
    EXPECT_EQ(world.manager.scan_results().get(source).low_level_hits.size(), 3u);
    EXPECT_TRUE(ui.log.lines.empty());
}

TEST_F(LowLevelSearchTest, ScanWithNothingCheckedAsksAgainAndCloseEmptiesTheCommand) {
    // The first answer checks nothing and triggers a message box and a second dialog; the second
    // answer checks only PNG.
    world.file_type_dialog.answers = {{false, std::vector<std::u16string>{}},
                                      {false, std::vector<std::u16string>{u"PNG image"}}};
    world.manager.run_low_level_search(command, false);
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_EQ(ui.boxes.shown[0].text, u"Please select file types to search");
    EXPECT_EQ(world.captions(command), (std::vector<std::u16string>{u"<  Rescan >", u".png (1)"}));

    world.manager.tree().delete_children(command, true);
    world.file_type_dialog.answers = {{true, std::nullopt}};
    // This rescan's dialog is answered with closed set, which empties the command node.
    world.manager.run_low_level_search(command, true);
    EXPECT_TRUE(command->children.empty());
    EXPECT_TRUE(
        world.manager.scan_results().get(source).low_level_hits.empty());  // a raw source's hits are gone
}

TEST_F(LowLevelSearchTest, SecondRunReplaysWithoutTheDialog) {
    world.file_type_dialog.answers = {{false, std::nullopt}};
    world.manager.run_low_level_search(command, false);
    world.manager.tree().delete_children(command, true);
    world.manager.run_low_level_search(command, false);
    // The dialog is shown only once, because the second run without a rescan replays the stored
    // hits.
    EXPECT_EQ(world.file_type_dialog.shown.size(), 1u);
    EXPECT_EQ(world.captions(command),
              (std::vector<std::u16string>{u"<  Rescan >", u".jpg (2)", u".png (1)"}));
}

// A file the source ends inside of is found with what is left of it, and says it is partial: its
// row's type is marked cut, and recovery gives back exactly the part that was there.
TEST(LowLevelSearch, AFileTheSourceEndsInIsFoundCut) {
    test::test_ui ui;
    test::temp_dir dir;
    test::search_world world;
    const std::vector<uint8_t> whole =
        test::read_file(test::fixture_source_dir() / "formats" / "sample-2.jpg");
    // Only the first 1024 bytes of the JPEG are kept. They are written into the last 1024 bytes of
    // the 1 MiB image, so the source ends inside the file.
    const std::vector<uint8_t> part(whole.begin(), whole.begin() + 1024);
    constexpr int64_t image_size = 1 << 20;
    {
        test::sparse_image image(dir.file("raw.img"), image_size);
        image.write(image_size - 1024, part);
    }
    const auto command = world.add_command(COMMAND_LOW_LEVEL_SEARCH, world.add_source(dir.u16("raw.img")));
    world.file_type_dialog.answers = {{false, std::vector<std::u16string>{u"JPEG image"}}};
    world.manager.run_low_level_search(command, false);
    ASSERT_EQ(command->children.size(), 2u);
    const auto& folder = *command->children[1];
    ASSERT_EQ(folder.children.size(), 1u);
    // The hit's length is the 1024 bytes that remain, not the whole JPEG.
    EXPECT_EQ(folder.children[0]->data.item.value2, 1024);
    EXPECT_TRUE(folder.children[0]->data.item.cut);
    const std::vector<file_row> rows =
        found_file_rows(folder, world.manager.low_level_scanner().definitions, world.manager.tree().icons);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].type.ends_with(u" (cut)")) << utf16_to_utf8(rows[0].type);
    memory_stream data;
    ASSERT_TRUE(world.manager.get_item_data(rows[0].item, data, false));
    // The recovered data is exactly the planted part, no more.
    EXPECT_EQ(std::vector<uint8_t>(data.bytes().begin(), data.bytes().end()), part);
}

TEST(ImageSaving, CopiesTheSourceLastOpenedByteForByte) {
    test::test_ui ui;
    test::temp_dir dir;
    test::search_world world;
    // With no source opened, save_image shows a message box and asks for no file.
    world.manager.save_image();
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_EQ(ui.boxes.shown[0].text, u"Please select or/and scan target drive");
    EXPECT_TRUE(world.files.asked_open.empty());

    const auto image = test::fixture_image("part-volumes");
    const std::vector<int64_t> sectors = volume_sectors();
    for (const std::u16string& source :
         {utf8_to_utf16(image.string()), utf8_to_utf16(image.string()) + u"#" + decimal(sectors[1])}) {
        world.manager.activate(world.add_source(source));  // the source last opened is the one saved
        world.files.answers = {dir.u16("saved.img")};
        world.manager.save_image();
        disk_storage original;
        ASSERT_TRUE(original.open(source));
        const std::vector<uint8_t> whole = test::read_file(image);
        // The opened storage's base_offset and size select the expected bytes. For the whole image
        // that is the entire file; for #sector it is the volume starting at that sector.
        const auto start = whole.begin() + original.base_offset;
        const std::vector<uint8_t> expected(start, start + original.size());
        original.close();
        EXPECT_EQ(test::read_file(dir.file("saved.img")), expected);
    }
    // There is one file dialog per save, each asked with the flag false.
    EXPECT_EQ(world.files.asked_open, (std::deque<bool>{false, false}));
}

}  // namespace
}  // namespace kvl
