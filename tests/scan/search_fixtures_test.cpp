/*
 * Runs the manager's searches on fixture images and checks them against JSON and JSON Lines files
 * stored beside each fixture. The searches covered are partition search on disks without a table,
 * lost NTFS records, lost FAT and exFAT folders, carving, and free-space search. The helpers find
 * a source's command node, run a search by activating that node with queued dialog answers, and
 * map list rows by caption. Results are compared through stored hits, tree captions, list columns
 * and SHA-256 digests of the recovered data.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "core/text.h"
#include "storage/memory_stream.h"
#include "support/fixtures.h"
#include "support/search_world.h"
#include "support/sha256.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

std::u16string image(const std::string& name) {
    return utf8_to_utf16(test::fixture_image(name).string());
}

// Each non-empty line is parsed as its own JSON value.
std::vector<nlohmann::json> json_lines(const std::string& file) {
    std::vector<nlohmann::json> rows;
    std::ifstream in(test::fixture_source_dir() / file);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) rows.push_back(nlohmann::json::parse(line));
    return rows;
}

kvl_file_item_manager::handle command_of(kvl_file_item_manager::handle node, int64_t command) {
    for (const auto& child : node->children)
        if (child->data.item.type == FILE_ITEM_TYPE_COMMAND && child->data.item.position == command)
            return child.get();
    return nullptr;
}

// The hits a partition search must give on a disk whose table was wiped: every boot sector the
// fixture's reader found, but an NTFS one only where its MFT is.
std::vector<found_item> expected_partition_hits(const std::string& name) {
    std::ifstream in(test::fixture_source_dir() / (name + ".partitions.json"));
    const nlohmann::json expected = nlohmann::json::parse(in);
    std::vector<found_item> wanted;
    // This maps a file-system name to the kind number stored as the third field of the expected
    // found_item.
    const std::map<std::string, int32_t> kinds = {{"NTFS", 0}, {"FAT12", 1}, {"FAT16", 2}, {"FAT32", 3}};
    for (const auto& b : expected.at("boot_sectors"))
        if (b.at("fs") != "NTFS" || b.at("mft_record_at_computed_position").get<bool>())
            wanted.push_back(
                {b.at("sector").get<int64_t>(), b.at("total_sectors").get<int64_t>(), kinds.at(b.at("fs"))});
    return wanted;
}

// Runs the search from the start of a disk image that opens without partitions.
kvl_file_item_manager::handle search_partitions(test::search_world& world, const std::string& name) {
    const auto disk = world.add_source(image(name));
    world.manager.activate(disk);  // a disk image without a table: no partitions, the search command
    const auto command = command_of(disk, COMMAND_PARTITION_SEARCH);
    // If activating the disk did not add a partition search command, callers get null and stop at
    // their assertion.
    if (!command) return nullptr;
    world.partition_dialog.answers = {u"0,00"};
    // Activating the command runs the search from 0,00.
    world.manager.activate(command);
    return command;
}

TEST(SearchFixtures, PartitionSearchOnAWipedDiskFindsEveryBootSector) {
    test::test_ui ui;
    test::search_world world;
    const auto command = search_partitions(world, "search-wiped");
    ASSERT_NE(command, nullptr);
    const std::vector<found_item> wanted = expected_partition_hits("search-wiped");
    // The stored hits must equal the expected list, order included.
    EXPECT_EQ(world.manager.scan_results().get(image("search-wiped")).partition_hits, wanted);
    // The extra child is the rescan entry at index 0.
    ASSERT_EQ(command->children.size(), wanted.size() + 1);
    EXPECT_EQ(world.tree.text(command->children[1]->data.view_node), u"Partition  - NTFS (Sector: 2048)");
    EXPECT_EQ(command->children[1]->data.item.source, image("search-wiped") + u"#2048");
    // Each found volume opens and lists like any partition.
    world.manager.activate(command->children[1].get());
    // Opening the found volume must list more than three rows, showing that it reads as a file
    // system.
    EXPECT_GT(world.list.count(), 3);

    // From 50 % on only the volumes in the disk's second half are found.
    world.partition_dialog.answers = {u"50.0"};
    world.manager.activate(command->children[0].get());  // "<  Rescan >"
    for (const found_item& hit : world.manager.scan_results().get(image("search-wiped")).partition_hits)
        EXPECT_GE(hit.position, 131072 / 2);
}

// Clusters of 2 MiB are stated as a negative power of two (0xF4: 2^12 sectors); the search finds the
// volume the reader opens, and its files read back.
TEST(SearchFixtures, PartitionSearchFindsAnNtfsVolumeWithTwoMebibyteClusters) {
    test::test_ui ui;
    test::search_world world;
    const auto command = search_partitions(world, "search-ntfs-2m");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(world.manager.scan_results().get(image("search-ntfs-2m")).partition_hits,
              expected_partition_hits("search-ntfs-2m"));
    ASSERT_EQ(command->children.size(), 2u);
    EXPECT_EQ(world.tree.text(command->children[1]->data.view_node), u"Partition  - NTFS (Sector: 2048)");
    world.manager.activate(command->children[1].get());
    // Captions of the volume's root list, mapped to their items so manifest paths can be looked
    // up.
    std::map<std::string, const file_item*> rows;
    for (int i = 0; i < world.list.count(); ++i)
        rows[utf16_to_utf8(world.list.caption(world.list.row(i)))] =
            &static_cast<const file_row*>(world.list.data(world.list.row(i)))->item;
    int read = 0;
    for (const test::manifest_entry& e : test::read_manifest("search-ntfs-2m.p1.manifest.jsonl")) {
        // The path / and any path with a second slash are skipped, leaving names directly under
        // the root.
        if (e.path == "/" || e.path.find('/', 1) != std::string::npos) continue;  // the root's own entries
        const auto row = rows.find(e.path.substr(1));
        ASSERT_NE(row, rows.end()) << e.path;
        // Folders are only checked to be listed; files are also read back and hashed.
        if (e.folder) continue;
        memory_stream data;
        ASSERT_TRUE(world.manager.get_item_data(*row->second, data, false)) << e.path;
        EXPECT_EQ(test::sha256_hex(data.bytes()), e.sha256) << e.path;
        ++read;
    }
    // At least one file must have been read, so the loop cannot pass vacuously.
    EXPECT_GT(read, 0);
    EXPECT_TRUE(ui.log.lines.empty());
}

TEST(SearchFixtures, LostNtfsRecordsAreFiledByExtensionAndReadBack) {
    test::test_ui ui;
    test::search_world world;
    const auto volume = world.add_source(image("search-ntfs-reformat"));
    world.manager.activate(volume);
    const auto command = command_of(volume, COMMAND_NTFS_LOST_RECORDS);
    ASSERT_NE(command, nullptr);
    world.manager.activate(command);
    const std::vector<nlohmann::json> lost = json_lines("search-ntfs-reformat.lost.jsonl");
    std::map<std::u16string, int> per_extension;
    // This counts the lost records the fixture expects per extension.
    for (const auto& r : lost) ++per_extension[utf8_to_utf16(r.at("extension").get<std::string>())];
    std::map<std::u16string, int> shown;
    for (const auto& folder : command->children) {
        if (folder->data.item.type != FILE_ITEM_TYPE_SRC_ITEM) continue;
        const std::u16string caption = world.tree.text(folder->data.view_node);
        // A folder caption has the form extension, then the count in parentheses; the part before
        // " (" is the extension.
        const std::u16string ext = caption.substr(0, caption.find(u" ("));
        shown[ext] = static_cast<int>(folder->children.size());
        EXPECT_EQ(caption, ext + u" (" + decimal(static_cast<int64_t>(folder->children.size())) + u")");
    }
    // At least as many: a folder may hold more hits than the fixture lists, but none fewer.
    for (const auto& [ext, count] : per_extension) EXPECT_GE(shown[ext], count) << utf16_to_utf8(ext);
    // Every surviving record lists in its folder with its size, and the intact ones read back.
    int read = 0;
    for (const auto& folder : command->children) {
        if (folder->data.item.type != FILE_ITEM_TYPE_SRC_ITEM) continue;
        world.manager.activate(folder.get());
        for (int i = 0; i < world.list.count(); ++i) {
            const auto* item = &static_cast<const file_row*>(world.list.data(world.list.row(i)))->item;
            for (const auto& r : lost) {
                // A list row is matched to a lost record by its position equal to the record's
                // offset.
                if (r.at("offset").get<int64_t>() != item->position) continue;
                EXPECT_EQ(utf16_to_utf8(world.list.caption(world.list.row(i))),
                          r.at("name").get<std::string>());
                // Sub-item column 5 must show the record's size in decimal.
                EXPECT_EQ(world.list.sub_item(world.list.row(i), 5), decimal(r.at("size").get<int64_t>()));
                // Only records flagged intact and carrying a digest are read back.
                if (!r.value("intact", false) || !r.contains("sha256")) continue;
                memory_stream data;
                ASSERT_TRUE(world.manager.get_item_data(*item, data, false));
                EXPECT_EQ(test::sha256_hex(data.bytes()), r.at("sha256").get<std::string>()) << r.at("name");
                ++read;
            }
        }
    }
    // More than 20 intact records must have been read back.
    EXPECT_GT(read, 20);
}

// The rows of the file list by caption.
std::map<std::string, const file_item*> listed_rows(test::search_world& world) {
    std::map<std::string, const file_item*> rows;
    for (int i = 0; i < world.list.count(); ++i)
        rows[utf16_to_utf8(world.list.caption(world.list.row(i)))] =
            &static_cast<const file_row*>(world.list.data(world.list.row(i)))->item;
    return rows;
}

// Each folder is found at its offset and lists its files, which read back byte for byte; a folder
// it names opens from its first cluster and lists what the folder found there lists. On exFAT, where
// a hit needs a whole entry set with a matching checksum, nothing else is found.
TEST(SearchFixtures, LostFatAndExfatFoldersAreFoundAndListedWithTheirFiles) {
    for (const auto& [fixture, only_these] :
         {std::pair{"search-fat16-reformat", false}, std::pair{"exfat-reformat", true}}) {
        test::test_ui ui;
        test::search_world world;
        const auto volume = world.add_source(image(fixture));
        world.manager.activate(volume);
        const auto command = command_of(volume, COMMAND_FAT_LOST_ENTRIES);
        ASSERT_NE(command, nullptr) << fixture;
        world.manager.activate(command);
        const std::vector<nlohmann::json> folders = json_lines(std::string(fixture) + ".lost.jsonl");
        std::map<int64_t, const nlohmann::json*> by_cluster;
        std::set<std::u16string> offsets;
        for (const auto& folder : folders) {
            // Folders are keyed by first_cluster, falling back to cluster when that is absent, so
            // nested folder entries can find them.
            by_cluster[folder.value("first_cluster", folder.at("cluster").get<int64_t>())] = &folder;
            offsets.insert(decimal(folder.at("offset").get<int64_t>()));
        }
        std::set<std::u16string> hits;
        for (const auto& child : command->children)
            if (child->data.item.type == FILE_ITEM_TYPE_SRC_ITEM) hits.insert(child->data.caption);
        if (only_these) {
            EXPECT_EQ(hits, offsets) << fixture;
        }
        for (const auto& folder : folders) {
            const std::u16string offset = decimal(folder.at("offset").get<int64_t>());
            kvl_file_item_manager::handle found = nullptr;
            for (const auto& child : command->children)
                if (child->data.view_node && world.tree.text(child->data.view_node) == offset)
                    found = child.get();
            ASSERT_NE(found, nullptr) << fixture << folder.at("folder");
            world.manager.activate(found);
            const std::map<std::string, const file_item*> rows = listed_rows(world);
            for (const auto& e : folder.at("entries")) {
                const auto row = rows.find(e.at("name").get<std::string>());
                ASSERT_NE(row, rows.end()) << folder.at("folder") << " " << e.at("name");
                if (e.at("folder").get<bool>()) continue;
                EXPECT_EQ(row->second->value2, e.at("size").get<int64_t>()) << e.at("name");
                if (!e.contains("sha256")) continue;
                memory_stream data;
                // The return value is not checked here; a failed read shows up as a digest
                // mismatch.
                world.manager.get_item_data(*row->second, data, false);
                EXPECT_EQ(test::sha256_hex(data.bytes()), e.at("sha256").get<std::string>()) << e.at("name");
            }
            for (const auto& e : folder.at("entries")) {
                const auto inner = by_cluster.find(e.at("first_cluster").get<int64_t>());
                // Only subfolders that the fixture also lists as lost folders are followed.
                if (!e.at("folder").get<bool>() || inner == by_cluster.end()) continue;
                // The found folder is activated again because the previous subfolder's activate
                // replaced the list.
                world.manager.activate(found);
                const auto row = listed_rows(world).at(e.at("name").get<std::string>());
                // The row's tree node is cast to a handle and activated, which opens the subfolder
                // from its first cluster.
                world.manager.activate(static_cast<kvl_file_item_manager::handle>(row->tree_node));
                const std::map<std::string, const file_item*> inner_rows = listed_rows(world);
                for (const auto& f : inner->second->at("entries"))
                    EXPECT_TRUE(inner_rows.contains(f.at("name").get<std::string>()))
                        << e.at("name") << "/" << f.at("name");
            }
        }
    }
}

// Hits of a low-level search of the whole source (every format chosen), as offset and extension.
std::multimap<int64_t, std::u16string> search_every_format(test::search_world& world,
                                                           const std::string& name) {
    // The source is added with the fixture name as its display name.
    const auto source = world.add_source(image(name), utf8_to_utf16(name));
    world.manager.activate(source);
    const auto command = command_of(source, COMMAND_LOW_LEVEL_SEARCH);
    EXPECT_NE(command, nullptr) << name;
    if (!command) return {};
    std::vector<std::u16string> every;
    for (const xfs_node& node : world.manager.low_level_scanner().definitions.nodes)
        every.push_back(node.description);
    world.file_type_dialog.answers = {{false, every}};
    world.manager.activate(command);
    const xfs_nodes& formats = world.manager.low_level_scanner().definitions;
    std::multimap<int64_t, std::u16string> hits;
    for (const found_item& hit : world.manager.scan_results().get(image(name)).low_level_hits)
        hits.emplace(hit.position, formats.nodes[static_cast<size_t>(hit.type)].extension);
    return hits;
}

TEST(SearchFixtures, CarvingFindsEverySampleAtASectorStartAndNoneElsewhere) {
    test::test_ui ui;
    test::search_world world;
    const std::multimap<int64_t, std::u16string> hits = search_every_format(world, "search-carve");
    std::multimap<int64_t, std::u16string> expected;
    // One planted sample may list several expected hits, or none when it should not be found.
    for (const auto& planted : json_lines("search-carve.planted.jsonl"))
        for (const auto& ext : planted.at("expected_hits"))
            expected.emplace(planted.at("offset").get<int64_t>(), utf8_to_utf16(ext.get<std::string>()));
    // Every hit must be expected and every expected entry found; checking both directions catches
    // both extras and misses.
    for (const auto& hit : hits)
        EXPECT_TRUE(std::count(expected.begin(), expected.end(), hit))
            << "unexpected " << hit.first << " " << utf16_to_utf8(hit.second);
    for (const auto& want : expected)
        EXPECT_TRUE(std::count(hits.begin(), hits.end(), want))
            << "missing " << want.first << " " << utf16_to_utf8(want.second);
}

// Samples in the first, the middle and the last free cluster are each found once, and nothing of
// one volume's search reaches the next search, whichever comes first.
TEST(SearchFixtures, FreeSpaceSearchFindsSamplesFromTheFirstToTheLastFreeCluster) {
    const std::vector<std::string> volumes = {"search-free-fat", "search-free-ntfs"};
    // Both orders are run with a fresh world each time, so state left by the first volume's search
    // would show up in the second.
    for (const bool reversed : {false, true}) {
        test::test_ui ui;
        test::search_world world;
        for (size_t i = 0; i < volumes.size(); ++i) {
            const std::string& name = volumes[reversed ? volumes.size() - 1 - i : i];
            std::multimap<int64_t, std::u16string> expected;
            for (const auto& planted : json_lines(name + ".planted.jsonl"))
                expected.emplace(planted.at("offset").get<int64_t>(),
                                 utf8_to_utf16(planted.at("ext").get<std::string>()));
            EXPECT_EQ(search_every_format(world, name), expected)
                << name << (reversed ? " second" : " first");
        }
    }
}

}  // namespace
}  // namespace kvl
