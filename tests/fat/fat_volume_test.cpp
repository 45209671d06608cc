/*
 * Tests FAT volume reading against fixture images. fat_view opens an image and loads its FAT; walk
 * then reads each folder, lists it through the file item manager into an in-memory list, and
 * recurses into folder rows to collect every row's path, item and two sub-item texts. The
 * parameterized tests match those rows to each fixture's manifest by path and, where given, first
 * cluster, and hash the bytes that read returns. The last test builds a raw directory entry by
 * hand and checks that each field lands in its own entry member.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/text.h"
#include "fat/fat_directory.h"
#include "items/fat_listing.h"
#include "platform/memory/memory_controls.h"
#include "storage/extent_reader.h"
#include "support/fixtures.h"
#include "support/sha256.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

// One collected row: its path from the root, a copy of the item behind the row, sub-item 0 as
// size_text and sub-item 3 as modified.
struct listed {
    std::string path;
    file_item item;
    std::u16string size_text;
    std::u16string modified;
};

// A FAT image listed folder by folder through the in-memory controls.
class fat_view {
  public:
    explicit fat_view(const std::string& fixture) {
        manager.bind(&tree, &list, &status);
        const std::u16string source = utf8_to_utf16(test::fixture_image(fixture).string());
        root = manager.add_source_item(source, u"volume", nullptr);
        // The three steps short-circuit, so opened is true only when all succeed; tests must check
        // it before walk or read.
        opened = storage.open(source) && volume.assign_storage(storage) && volume.load_fat(300);
    }
    ~fat_view() {
        // Closes only what opened, since construction may have failed at the first step.
        if (storage.is_open()) storage.close();
    }
    void walk(kvl_file_item_manager::handle node, const std::string& prefix, int depth,
              std::vector<listed>& out) {
        fat_items items;
        read_fat_directory(volume, node->data.item.position, fat_folder_of(node->data.item), items);
        // Cleared first so the list holds only this folder's items and row indexes start at 0.
        manager.empty_list();
        list_fat_items(manager, items, node);
        // Rows are copied out before any recursion: the nested call empties and refills the same
        // list, so this folder's rows would be gone.
        std::vector<listed> rows;
        for (int i = 0; i < list.count(); ++i) {
            platform::list_row* row = list.row(i);
            rows.push_back({prefix + "/" + utf16_to_utf8(list.caption(row)),
                            static_cast<const file_row*>(list.data(row))->item, list.sub_item(row, 0),
                            list.sub_item(row, 3)});
        }
        for (const listed& row : rows) {
            out.push_back(row);
            // The depth cap ends recursion 33 levels down, so a chain of folders leading back into
            // itself cannot recurse without end.
            if (row.item.subtype == FILE_ITEM_SUBTYPE_FOLDER && depth < 32)
                walk(static_cast<kvl_file_item_manager::handle>(row.item.tree_node), row.path, depth + 1,
                     out);
        }
    }
    std::vector<uint8_t> read(const file_item& item) {
        data_chunks chunks;
        std::vector<uint8_t> data;
        // The chunks start at the item's first cluster and cover value2 bytes; on failure an empty
        // vector is returned, which never matches a manifest hash.
        if (!volume.get_item_chunks(static_cast<uint32_t>(item.position), chunks, item.value2,
                                    NO_CLUSTER_LIMIT, FAT_RECOVER_ALGORITHM_AUTO, {}))
            return data;
        // Trimmed to value2 so only the file's own bytes are read, not the rest of its last
        // cluster.
        truncate_chunks(chunks, item.value2);
        extent_reader(storage, chunks)
            .read_all(65536, [&](int64_t, int64_t, const uint8_t* bytes, int32_t n) {
                data.insert(data.end(), bytes, bytes + n);
                return true;
            });
        return data;
    }

    platform::memory_tree_control tree;
    platform::memory_list_control list;
    platform::memory_status_bar status;
    kvl_file_item_manager manager;
    kvl_file_item_manager::handle root = nullptr;
    disk_storage storage;
    disk_storage_fat volume;
    bool opened = false;
};

// Where an entry shows: under its parent's path, with the name a deleted short entry takes.
std::string listed_path(const test::manifest_entry& entry) {
    if (!entry.listed_name) return entry.path;
    // rfind keeps the slash: "/DOCS/GONE.TXT" with listed name "?ONE.TXT" gives "/DOCS/?ONE.TXT";
    // a top-level "/A.TXT" gives "/" plus the name.
    return entry.path.substr(0, entry.path.rfind('/') + 1) + *entry.listed_name;
}

using listing = std::multimap<std::string, const listed*>;

// Two deleted short entries may show the same name; the first cluster tells them apart.
const listed* find_listed(const listing& by_path, const test::manifest_entry& entry) {
    const auto [first, last] = by_path.equal_range(listed_path(entry));
    for (auto it = first; it != last; ++it)
        if (!entry.first_cluster || it->second->item.position == *entry.first_cluster) return it->second;
    return nullptr;
}

class FatFixture : public ::testing::TestWithParam<std::string> {
  protected:
    test::test_ui ui;
};

TEST_P(FatFixture, ListingShowsExactlyTheManifest) {
    fat_view view(GetParam());
    ASSERT_TRUE(view.opened);
    std::vector<listed> rows;
    view.walk(view.root, "", 0, rows);
    listing by_path;
    for (const listed& row : rows) by_path.emplace(row.path, &row);
    std::set<const listed*> expected;
    for (const test::manifest_entry& entry : test::read_manifest(GetParam() + ".manifest.jsonl")) {
        if (entry.path == "/") continue;
        const listed* found = find_listed(by_path, entry);
        ASSERT_NE(found, nullptr) << "not listed: " << listed_path(entry);
        // insert returns false when an earlier entry already claimed this row, so each row answers
        // for one entry at most.
        EXPECT_TRUE(expected.insert(found).second) << "two manifest entries on one row: " << entry.path;
        EXPECT_EQ(found->item.subtype == FILE_ITEM_SUBTYPE_FOLDER, entry.folder) << entry.path;
        EXPECT_EQ(found->item.deleted, entry.deleted) << entry.path;
        if (!entry.folder) {
            EXPECT_EQ(found->item.value2, entry.shown_size()) << entry.path;
        }
        EXPECT_FALSE(found->modified.empty()) << entry.path;
    }
    for (const listed& row : rows) {
        // The volume label entry is listed like a file, under its 8.3 form, in the root.
        if (row.path.find('/', 1) == std::string::npos && row.item.position == 0 && row.item.value2 == 0)
            continue;
        EXPECT_TRUE(expected.count(&row)) << "listed but not in the manifest: " << row.path;
    }
}

TEST_P(FatFixture, LiveFilesAndIntactDeletedOnesReadBackByteForByte) {
    fat_view view(GetParam());
    ASSERT_TRUE(view.opened);
    std::vector<listed> rows;
    view.walk(view.root, "", 0, rows);
    listing by_path;
    for (const listed& row : rows) by_path.emplace(row.path, &row);
    int checked = 0;
    for (const test::manifest_entry& entry : test::read_manifest(GetParam() + ".manifest.jsonl")) {
        // Only file entries that have a hash and are intact are compared; the count below keeps
        // the test from passing with none checked.
        if (entry.folder || entry.sha256.empty() || !entry.intact) continue;
        const listed* found = find_listed(by_path, entry);
        ASSERT_NE(found, nullptr) << entry.path;
        EXPECT_EQ(test::sha256_hex(view.read(found->item)), entry.sha256) << entry.path;
        ++checked;
    }
    EXPECT_GT(checked, 5);
}

INSTANTIATE_TEST_SUITE_P(Images, FatFixture,
                         ::testing::Values("fat12", "fat16", "fat32", "fat-deleted-folders",
                                           "fat-512k-clusters"));

// Every time of an entry comes from its own field: the fixtures' files all share one time, so a
// mix-up would not show there.
TEST(FatEntry, EachTimeFromItsOwnFieldAndTheSizeAndClusterAsStored) {
    fat_node node;
    // Writes value little-endian over width bytes: put(28, 70000, 4) stores 0x70, 0x11, 0x01,
    // 0x00.
    const auto put = [&](size_t at, uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            node.raw[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, 0xE5, 1);  // deleted
    // The attribute byte is set to archive only, without the directory bit, so the entry must read
    // as a file.
    put(11, 0x20, 1);
    put(13, 123, 1);     // created, 10 ms count
    put(14, 0x1111, 2);  // created time
    put(16, 0x2222, 2);  // created date
    put(18, 0x3333, 2);  // accessed date
    put(20, 0x0001, 2);  // first cluster, high half
    put(22, 0x4444, 2);  // modified time
    put(24, 0x5555, 2);  // modified date
    put(26, 0x0002, 2);  // first cluster, low half
    put(28, 70000, 4);
    node.name = u"x.bin";
    const file_entry entry = node.entry();
    // Every field holds a different value, so reading a date or time from a neighbour's offset
    // would fail the comparison.
    EXPECT_EQ(entry.created, disk_time::dos(0x2222, 0x1111, 123));
    EXPECT_EQ(entry.modified, disk_time::dos(0x5555, 0x4444));
    EXPECT_EQ(entry.accessed, disk_time::dos_date(0x3333));
    // The high half shifted up 16 bits and joined with the low half: 0x0001 and 0x0002 give
    // 0x10002.
    EXPECT_EQ(entry.reference, 0x10002);
    EXPECT_EQ(entry.size, 70000);
    EXPECT_TRUE(entry.deleted);
    EXPECT_FALSE(entry.folder);
    EXPECT_EQ(entry.name, u"x.bin");
}

}  // namespace
}  // namespace kvl
