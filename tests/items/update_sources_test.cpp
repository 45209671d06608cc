/*
 * Checks how file_item_manager rebuilds its source tree from fake devices under three header
 * nodes: logical volumes, physical drives with their MBR or GPT partitions, and mounted disk
 * images. Each test builds sparse or fixture images in a temp dir and registers them with
 * fake_devices. It binds the manager to in-memory tree, list and status controls, then calls
 * update_sources. It then compares the tree, the node sources, the UI log and open file handles
 * against expected values. Mounting goes through scripted_file_dialogs, whose queued answers
 * mount_image receives in order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "items/file_item_manager.h"
#include "platform/memory/memory_controls.h"
#include "platform/memory/scripted_dialogs.h"
#include "support/fake_devices.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

// Writes one 16-byte MBR table entry (the table starts at byte 446): the type byte at +4, the
// first sector at +8 and the sector count at +12. It also sets the 0xAA55 signature at 510. Slot 2
// lands at 446 + 32 = 478, and the tree captions it Partition3, numbering from slot + 1.
void put_entry(test::sparse_image& disk, int slot, uint8_t type, uint32_t first, uint32_t count) {
    const int64_t at = 446 + slot * 16;
    disk.put(at + 4, type, 1);
    disk.put(at + 8, first, 4);
    disk.put(at + 12, count, 4);
    disk.put(510, 0xAA55, 2);
}

// Whether the process has a file below the folder open: the drives are closed after an update.
bool holds_open(const std::filesystem::path& folder) {
    // Each entry of /proc/self/fd is a symlink to what its descriptor refers to. The error_code
    // overload keeps an unreadable link from throwing and yields an empty path, which does not
    // match a non-empty folder.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error).string().starts_with(folder.string()))
            return true;
    }
    return false;
}

class UpdateSourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The manager is bound before any test calls update_sources or activate, which write into
        // these controls.
        manager.bind(&tree, &list, &status);
        test::sparse_image first(dir.file("sda"), 64 << 20);
        // Types 0x07 and 0x0C are captioned "NTFS" and "FAT32 (LBA)" in BuildsTheStartUpTree, each
        // followed by "(Sector: N)" from its first sector.
        put_entry(first, 0, 0x07, 2048, 4096);
        put_entry(first, 2, 0x0C, 8192, 4096);                // slot 2 left empty
        // Without the 0xAA55 at byte 510, this drive logs "Not valid MBR signature" and gets no
        // partition children.
        test::sparse_image second(dir.file("sdb"), 1 << 20);  // no partition table
        devices.add_drive(first.path());
        devices.add_drive(second.path());
        // It is still shown as Hard Drive 3 with no children; trying it logs the two open errors
        // that BuildsTheStartUpTree expects.
        devices.add_drive(dir.file("gone"));  // listed by the system, but cannot be opened
        devices.add_volume(dir.file("sda1"), u"sda1", u"Data");
        // An empty label gives the caption " (sda3) ", with nothing before the parenthesis.
        devices.add_volume(dir.file("sda3"), u"sda3", u"");
    }

    // One tree node as displayed: its caption, image index, the item's source string and its
    // children, compared whole through the defaulted ==.
    struct shown {
        std::u16string text;
        int image;
        std::u16string source;
        std::vector<shown> children;
        bool operator==(const shown&) const = default;
    };
    // Walks the tree depth-first from parent, nullptr meaning the roots, and reads each node's
    // attached tree_node for its source; header nodes carry an empty source.
    std::vector<shown> snapshot(platform::tree_item* parent) const {
        std::vector<shown> out;
        for (platform::tree_item* node : tree.children(parent)) {
            const auto* data = static_cast<kvl_file_item_manager::tree_node*>(tree.data(node));
            out.push_back({tree.text(node), tree.image(node), data->data.item.source, snapshot(node)});
        }
        return out;
    }

    test::test_ui ui;
    test::temp_dir dir;
    test::fake_devices devices;
    platform::memory_tree_control tree;
    platform::memory_list_control list;
    platform::memory_status_bar status;
    platform::scripted_file_dialogs dialogs;
    file_item_manager manager{dialogs};
};

TEST_F(UpdateSourcesTest, BuildsTheStartUpTree) {
    // A list row and an active source exist before the update so the test can see that
    // update_sources clears both.
    list.add_row();
    manager.activate(manager.tree().add_source_item(u"0", u"drive", nullptr));
    ASSERT_EQ(manager.current_source(), u"0");
    manager.update_sources();
    const std::vector<shown> expected = {
        {u"[ Logical Drives ]",
         -1,
         u"",
         {{u"Data (sda1) ", 4, dir.u16("sda1"), {}}, {u" (sda3) ", 4, dir.u16("sda3"), {}}}},
        {u"[ Physical Drives ]",
         -1,
         u"",
         {{u"Hard Drive 1",
           26,
           u"0",
           {{u"< Search for partitions >", -1, u"0", {}},
            {u"Partition1 - NTFS (Sector: 2048)", -1, u"0 2048", {}},
            {u"Partition3 - FAT32 (LBA) (Sector: 8192)", -1, u"0 8192", {}}}},
          {u"Hard Drive 2", 26, u"1", {}},
          {u"Hard Drive 3", 26, u"2", {}}}},
        {u"[ Disk Images ]", -1, u"", {{u"< Click here to mount image... >", -1, u"", {}}}},
    };
    EXPECT_EQ(snapshot(nullptr), expected);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(manager.current_source(), u"");
    // Sources are probed in device order: sdb's missing signature is logged before the two
    // failures for the path that cannot be opened.
    EXPECT_EQ(ui.log_texts(),
              (std::vector<std::u16string>{u"disk_storage::get_partition_list=> Not valid MBR signature",
                                           u"file_stream::open=> No such file or directory",
                                           u"disk_storage::open=> Cannot open partition"}));
    // After the update, no descriptor under the temp dir is left open.
    EXPECT_FALSE(holds_open(dir.path()));
}

TEST_F(UpdateSourcesTest, MountedImagesShowTheirNameAndPartitionsAndGoOnUpdate) {
    manager.update_sources();
    test::sparse_image disk(dir.file("backup of sdc.img"), 16 << 20);
    put_entry(disk, 0, 0x06, 63, 1000);
    test::sparse_image plain(dir.file("plain.img"), 1 << 20);
    // The third, empty answer is taken as a cancelled dialog.
    dialogs.answers = {dir.u16("backup of sdc.img"), dir.u16("plain.img"), u""};
    manager.mount_image();
    manager.mount_image();
    manager.mount_image();  // cancelled: nothing added
    // back() is the [ Disk Images ] header; its first child is the click-to-mount item, so mounted
    // images start at index 1.
    const auto images = snapshot(nullptr).back();
    ASSERT_EQ(images.children.size(), 3u);
    // A partition of a mounted image is sourced as the image path, then "#" and its first sector,
    // unlike a drive partition's "index sector".
    EXPECT_EQ(images.children[1], (shown{u"backup of sdc.img",
                                         31,
                                         dir.u16("backup of sdc.img"),
                                         {{u"Partition1 - FAT16 [32 Mb - 2 Gb] (CHS) (Sector: 63)",
                                           -1,
                                           dir.u16("backup of sdc.img") + u"#63",
                                           {}}}}));
    EXPECT_EQ(images.children[2], (shown{u"plain.img", 31, dir.u16("plain.img"), {}}));
    // Every call opened a dialog and recorded true in asked_open, the cancelled one included.
    EXPECT_EQ(dialogs.asked_open, (std::deque<bool>{true, true, true}));

    // Mounted images do not survive an update: only the click-to-mount item is left.
    manager.update_sources();
    EXPECT_EQ(snapshot(nullptr).back().children.size(), 1u);
}

// A drive formatted whole, without a partition table (its boot sector may carry a table entry that
// starts at the volume itself, as mkfs.fat --mbr writes), is that volume; a GPT drive shows the
// partitions of its table, sourced by the drive's number.
TEST(UpdateSources, AVolumeOnAWholeDriveAndAGptDrive) {
    test::test_ui ui;
    test::temp_dir dir;
    test::fake_devices devices;
    std::filesystem::copy_file(test::fixture_image("fat12"), dir.file("sdc"));
    {
        // The stream lives in its own scope, so the byte is written and the file closed before the
        // drives are registered.
        std::fstream volume(dir.file("sdc"), std::ios::in | std::ios::out | std::ios::binary);
        volume.seekp(446 + 4);
        volume.put(0x01);  // a table entry of type 0x01 from sector 0
    }
    std::filesystem::copy_file(test::fixture_image("part-gpt"), dir.file("sdd"));
    devices.add_drive(dir.file("sdc"));
    devices.add_drive(dir.file("sdd"));
    platform::memory_tree_control tree;
    platform::memory_list_control list;
    platform::memory_status_bar status;
    platform::scripted_file_dialogs dialogs;
    file_item_manager manager{dialogs};
    manager.bind(&tree, &list, &status);
    manager.update_sources();
    // The root's second child is [ Physical Drives ], in the order BuildsTheStartUpTree shows.
    const auto& drives = manager.tree().root()->children[1]->children;
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0]->children.size(), 1u);  // the partition search, no partitions
    ASSERT_EQ(drives[1]->children.size(), 1u);  // a GPT drive's partition, by its entry
    EXPECT_EQ(drives[1]->children[0]->data.caption, u"Partition1 - Microsoft basic data (Sector: 2048)");
    EXPECT_EQ(drives[1]->children[0]->data.item.source, u"1 2048");
    EXPECT_TRUE(ui.log_texts().empty());
    manager.activate(drives[0].get());  // the drive lists the volume's root
    EXPECT_EQ(tree.text(drives[0]->children.front()->data.view_node), u"< Search for missing FAT files >");
    // More than three rows come from the volume's root, read through the whole-drive source.
    EXPECT_GT(list.count(), 3);
}

}  // namespace
}  // namespace kvl
