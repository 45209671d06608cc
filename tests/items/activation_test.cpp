/*
 * Tests what the file item manager does when a source or tree node is activated, driving it
 * through search_world's in-memory tree, list and dialogs with test_ui catching logs, pumping and
 * progress. Activation of NTFS, FAT, exFAT, GPT and partitioned images must add command nodes and
 * partitions in a set order, say what an unreadable ext2 volume is, and ignore a nested
 * activation. Further tests check get_item_data's preview cap against whole recoveries and
 * low-level hits, the search mask and size rules, and recovery from the search results list.
 * row_item finds a listed item by its caption in the main list after an activation has filled it.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "core/text.h"
#include "items/file_search.h"
#include "items/source_volume.h"
#include "platform/memory/scripted_dialogs.h"
#include "storage/memory_stream.h"
#include "support/fixtures.h"
#include "support/search_world.h"
#include "support/sha256.h"
#include "support/temp_dir.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

std::u16string image(const std::string& name) {
    // Sources are added by a UTF-16 path, so fixture paths are converted here.
    return utf8_to_utf16(test::fixture_image(name).string());
}

const file_item* row_item(test::search_world& world, const std::u16string& caption) {
    // Scans the main list in row order; the first row with that caption wins, and null means none
    // matched.
    for (int i = 0; i < world.list.count(); ++i)
        if (world.list.caption(world.list.row(i)) == caption)
            return &static_cast<const file_row*>(world.list.data(world.list.row(i)))->item;
    return nullptr;
}

TEST(Activation, VolumesGetTheirCommandsFirstAndTheNtfsTreeIsBuiltOnce) {
    test::test_ui ui;
    test::search_world world;
    const auto ntfs = world.add_source(image("demo-ntfs"));
    world.manager.activate(ntfs);
    // Added in this order, then the folder's control children sorted: commands first, "Lost files" last.
    const std::vector<std::u16string> captions = world.captions(ntfs);
    ASSERT_GE(captions.size(), 4u);
    EXPECT_EQ(std::vector<std::u16string>(captions.begin(), captions.begin() + 4),
              (std::vector<std::u16string>{u"< Search for missing NTFS files >", u"< Low-level file search >",
                                           u"<  Rescan >", u"Lost files"}));
    std::vector<std::u16string> shown;
    // The tree control keeps its own order, so it is checked apart from the captions: the commands
    // reversed, "Lost files" still last.
    for (platform::tree_item* child : world.tree.children(ntfs->data.view_node))
        shown.push_back(world.tree.text(child));
    EXPECT_EQ(std::vector<std::u16string>(shown.begin(), shown.begin() + 3),
              (std::vector<std::u16string>{u"<  Rescan >", u"< Low-level file search >",
                                           u"< Search for missing NTFS files >"}));
    EXPECT_EQ(shown.back(), u"Lost files");
    const size_t nodes = world.manager.scan_results().get(image("demo-ntfs")).tree.size();
    EXPECT_GT(nodes, 30u);
    // A key no scan would produce; whether it survives tells whether the tree was built again.
    world.manager.scan_results().get(image("demo-ntfs")).tree[999999] = {};  // a marker a rebuild would clear
    world.manager.activate(ntfs);
    EXPECT_TRUE(world.manager.scan_results().get(image("demo-ntfs")).tree.count(999999));
    // children[2] is the third caption above, so this activates the Rescan command.
    world.manager.activate(ntfs->children[2].get());  // "<  Rescan >" rebuilds it
    EXPECT_FALSE(world.manager.scan_results().get(image("demo-ntfs")).tree.count(999999));

    const auto fat = world.add_source(image("fat16"));
    world.manager.activate(fat);
    EXPECT_EQ(world.captions(fat).front(), u"< Search for missing FAT files >");
    EXPECT_EQ(world.captions(fat)[1], u"< Low-level file search >");
}

TEST(Activation, DiskImagesShowTheirPartitionsEveryTime) {
    test::test_ui ui;
    test::search_world world;
    const auto disk = world.add_source(image("part-volumes"));
    // Two activations must give the same four children, not a second set added on the first.
    for (int i = 0; i < 2; ++i) {
        world.manager.activate(disk);
        EXPECT_EQ(world.captions(disk).size(), 4u);
        EXPECT_EQ(world.captions(disk).front(), u"< Search for partitions >");
    }
    world.manager.activate(disk->children[1].get());  // the NTFS partition lists its root
    EXPECT_NE(row_item(world, u"Lost files"), nullptr);
}

// An exFAT volume opens as a FAT one does: the lost-folder search, its folders in the tree, deleted
// ones drawn pale, and a deleted folder opens to its deleted files, whose data reads back whole.
TEST(Activation, AnExfatVolumeListsItsFoldersAndItsDeletedFolderOpens) {
    test::test_ui ui;
    test::search_world world;
    const auto volume = world.add_source(image("exfat-4k"));
    world.manager.activate(volume);
    const std::vector<std::u16string> captions = world.captions(volume);
    ASSERT_GE(captions.size(), 2U);
    EXPECT_EQ(captions[0], u"< Search for missing FAT files >");
    EXPECT_EQ(captions[1], u"< Low-level file search >");
    EXPECT_NE(std::find(captions.begin(), captions.end(), u"Trash"), captions.end());
    const file_item* trash = row_item(world, u"Trash");
    ASSERT_NE(trash, nullptr);
    EXPECT_TRUE(trash->deleted);
    world.manager.activate(static_cast<kvl_file_item_manager::handle>(trash->tree_node));
    const file_item* thrown = row_item(world, u"thrown away.txt");
    ASSERT_NE(thrown, nullptr);
    EXPECT_TRUE(thrown->deleted);
    EXPECT_NE(row_item(world, u"Inner"), nullptr);
    source_volume reader(world.manager.tree().icons);
    ASSERT_TRUE(reader.open(image("exfat-4k")));
    // The stream receives the file's data and is hashed below against the manifest entry with that
    // path.
    memory_stream copy(1);
    EXPECT_TRUE(reader.read_data(*thrown, copy, data_options::from_settings(false)));
    for (const test::manifest_entry& e : test::read_manifest("exfat-4k.manifest.jsonl"))
        if (e.path == "/Trash/thrown away.txt") {
            EXPECT_EQ(test::sha256_hex(copy.bytes()), e.sha256);
        }
    // An empty log means nothing in the exFAT reads was reported as failing.
    EXPECT_TRUE(ui.log.lines.empty());
}

// A click on a volume this version does not read tells what it is and offers the low-level search.
TEST(Activation, SourcesThisVersionDoesNotReadSayWhatTheyAre) {
    test::test_ui ui;
    test::search_world world;
    const auto ext2 = world.add_source(image("ext2-volume"));
    world.manager.activate(ext2);
    // Only the low-level search is offered, since the volume's contents cannot be listed.
    EXPECT_EQ(world.captions(ext2), std::vector<std::u16string>{u"< Low-level file search >"});
    EXPECT_EQ(ui.log_texts(), std::vector<std::u16string>{u"\"" + image("ext2-volume") +
                                                          u"\" is an ext2 volume; this version does not "
                                                          u"read ext2, ext3 or ext4"});
}

// A GPT disk shows its partitions by name and type, and a click on one lists its root; its exFAT
// partition lists too.
TEST(Activation, GptDisksShowTheirPartitions) {
    test::test_ui ui;
    test::search_world world;
    const auto gpt = world.add_source(image("gpt-three"));
    world.manager.activate(gpt);
    EXPECT_EQ(
        world.captions(gpt),
        (std::vector<std::u16string>{u"< Search for partitions >",
                                     u"Partition1 - Microsoft basic data \"Windows data\" (Sector: 2048)",
                                     u"Partition2 - Microsoft basic data \"Shared FAT32\" (Sector: 18432)",
                                     u"Partition3 - Microsoft basic data \"Camera card\" (Sector: 92160)"}));
    // children[0] is the partition search, so index 2 is the second partition and index 3 the
    // third.
    world.manager.activate(gpt->children[2].get());
    EXPECT_NE(row_item(world, u"README.TXT"), nullptr);
    world.manager.activate(gpt->children[3].get());
    EXPECT_NE(row_item(world, u"DCIM"), nullptr);
    EXPECT_TRUE(ui.log.lines.empty());
}

TEST(Activation, AClickDuringAnActivationIsIgnored) {
    test::test_ui ui;
    test::search_world world;
    const auto first = world.add_source(image("fat16"));
    const auto second = world.add_source(image("fat12"));
    int clicks = 0;
    // The first pump during the outer activation starts a second one; clicks stops it from
    // repeating on later pumps.
    ui.pump.on_pump = [&] {
        if (clicks++ == 0) world.manager.activate(second);
    };
    world.manager.activate(first);
    // The nested activation was ignored, so the second source got no children, and no activation
    // is still marked as running afterwards.
    EXPECT_TRUE(second->children.empty());
    EXPECT_FALSE(world.manager.activation_running());
}

// A sparse file whose size claims 2^40 bytes: listed with that size, previewed up to the cap, and
// nothing is allocated in proportion to the size (the sanitizer build would fail on it).
TEST(ItemData, AHugeSparseFilePreviewsOnlyUpToTheCap) {
    test::test_ui ui;
    test::search_world world;
    // A cap of 2 MiB: the preview must stop at 2 × 1048576 bytes although the listed size is 2^40.
    app_config().items.at(u"file_recovery_max_size_mb").value = any_type(u"2");
    world.manager.activate(
        world.add_source(utf8_to_utf16(test::fixture_image("hostile/ntfs-sparse-1t").string())));
    const file_item* file = row_item(world, u"sparse.bin");
    ASSERT_NE(file, nullptr);
    // Sub-item 5 shows the full stored size, 2^40 = 1099511627776 bytes, not the capped amount.
    EXPECT_EQ(world.manager.tree().list_view->sub_item(file->list_item, 5), u"1099511627776");
    memory_stream data;
    ASSERT_TRUE(world.manager.get_item_data(*file, data, true));
    EXPECT_EQ(data.size(), 2 * 1048576);
}

TEST(ItemData, PreviewsAreCappedRecoveriesAreWhole) {
    test::test_ui ui;
    test::search_world world;
    // A cap of 0 MiB, so a preview yields no bytes while a recovery still yields the whole file.
    app_config().items.at(u"file_recovery_max_size_mb").value = any_type(u"0");
    world.manager.activate(world.add_source(image("fat16")));
    const file_item* folder = row_item(world, u"DOCS");
    ASSERT_NE(folder, nullptr);
    memory_stream data;
    // A folder has no data of its own, so the call fails.
    EXPECT_FALSE(world.manager.get_item_data(*folder, data, false));
    world.manager.activate(static_cast<kvl_file_item_manager::handle>(folder->tree_node));
    const file_item* file = row_item(world, u"MEMO.TXT");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(world.manager.get_item_data(*file, data, true));
    EXPECT_EQ(data.size(), 0);  // a cap of 0 MiB
    ASSERT_TRUE(world.manager.get_item_data(*file, data, false));
    EXPECT_EQ(data.size(), file->value2);

    // A hand-made low-level hit: its data is value2 bytes read straight from the source at
    // position.
    file_item hit;
    hit.type = FILE_ITEM_TYPE_FILE;
    hit.subtype = FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER;
    hit.source = image("fat16");
    hit.position = 1048576 + 3;
    hit.value2 = 5000;
    ASSERT_TRUE(world.manager.get_item_data(hit, data, false));
    const std::vector<uint8_t> whole = test::read_file(test::fixture_image("fat16"));
    // Compared from that exact offset, 3 bytes past 1048576, so the read must not round to a
    // sector start.
    EXPECT_TRUE(std::equal(data.bytes().begin(), data.bytes().end(), whole.begin() + 1048576 + 3));
    EXPECT_EQ(data.size(), 5000);
}

TEST(FileSearch, MaskTable) {
    const struct {
        const char16_t* name;
        const char16_t* mask;
        bool match;
    } cases[] = {{u"Notes.TXT", u"*.txt", true}, {u"a.txt.bak", u"*.txt", true},
                 {u"axxb", u"a*b", true},        {u"abxb", u"a*b", true},
                 {u"ab.doc", u"??.doc", true},   {u"abc.doc", u"??.doc", false},
                 {u"anything", u"*", true},      {u"", u"?", true},
                 {u"short", u"shorter", false}};
    for (const auto& c : cases) EXPECT_EQ(mask_matches(c.name, c.mask), c.match) << utf16_to_utf8(c.name);
    // The whole name takes part, however long.
    EXPECT_FALSE(mask_matches(std::u16string(300, u'a') + u".jpg", std::u16string(300, u'a') + u".png"));
    EXPECT_TRUE(mask_matches(std::u16string(300, u'a') + u".jpg", std::u16string(300, u'a') + u".jpg"));
}

TEST(FileSearch, SizeBoundaryAndDescriptions) {
    search_params more;
    more.use_size = true;
    // comparison 1 means more than and 0 less than, as the description below shows; both are
    // checked at the default limit.
    more.comparison = 1;
    // At the default limit, more than excludes 10485760 itself and admits 10485761, while less
    // than includes 10485760.
    EXPECT_FALSE(size_matches(10485760, more));
    EXPECT_TRUE(size_matches(10485761, more));
    search_params less = more;
    less.comparison = 0;
    EXPECT_TRUE(size_matches(10485760, less));
    more.size = 4096;  // beyond 32 bits when scaled: stays a positive limit
    EXPECT_TRUE(size_matches(int64_t{1} << 40, more));
    EXPECT_FALSE(size_matches(int64_t{1} << 31, more));

    search_params all;
    // With no mask and no size every file is searched for, and the description says so.
    EXPECT_EQ(describe_search(all), u"Searching for all files");
    search_params both;
    both.mask = u"*.jpg";
    both.use_size = true;
    both.comparison = 1;
    both.size = 1;
    EXPECT_EQ(describe_search(both), u"Search for files with mask: *.jpg size more than 1");
}

TEST(FileSearch, ResultsListAndRecoverFromIt) {
    test::test_ui ui;
    test::temp_dir dir;
    test::search_world world;
    platform::memory_list_control results;
    world.manager.bind_results(&results);
    platform::scripted_search_dialog search;
    world.manager.bind_dialogs(&world.partition_dialog, &world.file_type_dialog, &search);
    world.manager.activate(world.add_source(image("fat16")));
    // Every root row is selected so the search covers the whole listing.
    for (int i = 0; i < world.list.count(); ++i) world.list.set_selected(world.list.row(i), true);
    platform::search_answer answer;
    answer.mask = u"*.txt";
    // The scripted dialog hands back this one answer, a *.txt mask, when find asks.
    search.answers = {answer};
    world.manager.find();
    ASSERT_GT(results.count(), 2);
    EXPECT_TRUE(world.manager.finder().label().starts_with(u"Search for files with mask: *.txt  => Found "));
    for (int i = 0; i < results.count(); ++i) {
        // Every result must fit the mask, and each is selected for the recovery at the end.
        EXPECT_TRUE(mask_matches(results.caption(results.row(i)), u"*.txt"));
        results.set_selected(results.row(i), true);
    }
    // A recovery of the list cancelled first must not hold back the recovery of the results after it.
    test::temp_dir cancelled;
    // The cancelled recovery writes to its own folder so nothing it writes is counted below.
    world.files.folders = {cancelled.u16("")};
    ui.pump.on_pump = [&] {
        ui.clock.now += 100'000;  // slow enough for the progress window to be up
        ui.progress.press_cancel();
    };
    world.manager.recover();
    ui.pump.on_pump.clear();
    // With the main list deselected, the recovery takes the selected search results.
    for (int i = 0; i < world.list.count(); ++i) world.list.set_selected(world.list.row(i), false);
    world.files.folders = {dir.u16("")};
    world.manager.recover();
    int written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        written += entry.is_regular_file();
    // One file per result, and the status bar left empty once the second recovery ends.
    EXPECT_EQ(written, results.count());
    EXPECT_EQ(world.status.text, u"");
}

}  // namespace
}  // namespace kvl

namespace kvl {
namespace {

// The child that shows a folder can be opened is only a control node: a click on it lists nothing
// (before, it was a source item at position 0, and listed the volume's root inside the folder).
TEST(Activation, AFoldersPlaceholderHoldsNoItem) {
    // One FAT and one NTFS fixture; their folder is named "DOCS" or "Documents".
    for (const char* fixture : {"fat16", "ntfs-4k"}) {
        test::test_ui ui;
        test::search_world world;
        const auto volume = world.add_source(image(fixture));
        world.manager.activate(volume);
        platform::tree_item* folder = nullptr;
        for (platform::tree_item* child : world.tree.children(volume->data.view_node))
            if (world.tree.text(child) == u"DOCS" || world.tree.text(child) == u"Documents") folder = child;
        ASSERT_NE(folder, nullptr) << fixture;
        const auto placeholders = world.tree.children(folder);
        ASSERT_EQ(placeholders.size(), 1u) << fixture;
        // The placeholder has no text; it exists only so the folder shows it can be opened.
        EXPECT_EQ(world.tree.text(placeholders[0]), u"");
        const int rows = world.list.count();
        world.tree.select(placeholders[0]);
        world.manager.activate_selected();
        // Activating the placeholder leaves the list as it was, and the last log line is the
        // missing node data message.
        EXPECT_EQ(world.list.count(), rows) << fixture;
        EXPECT_EQ(ui.log_texts().back(), u"gui_tree<T>::get_node_data=> Node data does not exist") << fixture;
    }
}

}  // namespace
}  // namespace kvl
