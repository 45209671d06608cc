#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "core/text.h"
#include "fat/exfat_directory.h"
#include "scan/exfat_lost_scan.h"
#include "storage/extent_reader.h"
#include "support/byte_builder.h"
#include "support/fixtures.h"
#include "support/sha256.h"
#include "support/temp_dir.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

// An exFAT image opened and walked folder by folder, deleted folders too.
struct exfat_view {
    explicit exfat_view(const std::filesystem::path& image) {
        opened = storage.open(utf8_to_utf16(image.string())) && volume.assign_storage(storage);
    }
    ~exfat_view() {
        if (storage.is_open()) storage.close();
    }
    void walk(const exfat_data& folder, bool root, bool deleted, const std::string& prefix, int depth) {
        exfat_entry_sets sets;
        read_exfat_directory(volume, folder, root, deleted, sets);
        for (const exfat_entry& entry : sets.entries) {
            const std::string path = prefix + "/" + utf16_to_utf8(entry.name);
            entries.emplace(path, entry);
            if (entry.is_directory() && depth < 32) walk(entry.data, false, entry.deleted, path, depth + 1);
        }
    }
    std::vector<uint8_t> read(const exfat_entry& entry, std::u16string& problem) {
        data_chunks chunks;
        std::vector<uint8_t> data;
        volume.data_extents(entry.data, entry.deleted, chunks, problem);
        extent_reader(storage, chunks)
            .read_all(65536, [&](int64_t, int64_t, const uint8_t* bytes, int32_t n) {
                data.insert(data.end(), bytes, bytes + n);
                return true;
            });
        return data;
    }
    disk_storage storage;
    exfat_volume volume;
    bool opened = false;
    std::multimap<std::string, exfat_entry> entries;
};

nlohmann::json manifest_json(const std::string& fixture, const std::string& path) {
    std::ifstream in(test::fixture_source_dir() / (fixture + ".manifest.jsonl"));
    for (std::string line; std::getline(in, line);)
        if (nlohmann::json row = nlohmann::json::parse(line); row.at("path") == path) return row;
    return {};
}

class ExfatFixture : public ::testing::TestWithParam<std::string> {
  protected:
    test::test_ui ui;
};

TEST_P(ExfatFixture, ListingShowsExactlyTheManifest) {
    exfat_view view(test::fixture_image(GetParam()));
    ASSERT_TRUE(view.opened);
    view.walk({}, true, false, "", 0);
    const auto manifest = test::read_manifest(GetParam() + ".manifest.jsonl");
    for (const test::manifest_entry& e : manifest) {
        if (e.path == "/") continue;
        ASSERT_EQ(view.entries.count(e.path), 1u) << e.path;
        const exfat_entry& found = view.entries.find(e.path)->second;
        EXPECT_EQ(found.is_directory(), e.folder) << e.path;
        EXPECT_EQ(found.deleted, e.deleted) << e.path;
        EXPECT_EQ(found.data.first_cluster, e.first_cluster.value_or(-1)) << e.path;
        if (!e.folder) {
            EXPECT_EQ(found.data.length, static_cast<uint64_t>(e.size)) << e.path;
        }
        const nlohmann::json row = manifest_json(GetParam(), e.path);
        EXPECT_EQ(found.data.no_fat_chain, row.at("no_fat_chain").get<bool>()) << e.path;
    }
    EXPECT_EQ(view.entries.size(), manifest.size() - 1);
    EXPECT_EQ(view.volume.label(),
              utf8_to_utf16(manifest_json(GetParam(), "/").at("label").get<std::string>()));
    EXPECT_TRUE(ui.log.lines.empty()) << utf16_to_utf8(ui.log_texts().front());
}

// Live files through their FAT chain or run, deleted intact ones through the run their entry
// names; a deleted file whose clusters were taken since shows them in use.
TEST_P(ExfatFixture, LiveFilesAndIntactDeletedOnesReadBackByteForByte) {
    exfat_view view(test::fixture_image(GetParam()));
    ASSERT_TRUE(view.opened);
    view.walk({}, true, false, "", 0);
    int read = 0;
    int taken = 0;
    for (const test::manifest_entry& e : test::read_manifest(GetParam() + ".manifest.jsonl")) {
        if (e.folder || e.path == "/") continue;
        const exfat_entry& found = view.entries.find(e.path)->second;
        const int64_t cs = view.volume.cluster_size();
        const int64_t in_use = view.volume.clusters_in_use(found.data.first_cluster, (e.size + cs - 1) / cs);
        if (e.deleted && !e.intact) {
            EXPECT_GT(in_use, 0) << e.path;
            ++taken;
            continue;
        }
        EXPECT_EQ(in_use, e.deleted ? 0 : (e.size + cs - 1) / cs) << e.path;
        std::u16string problem;
        EXPECT_EQ(test::sha256_hex(view.read(found, problem)), e.sha256) << e.path;
        EXPECT_EQ(problem, u"") << e.path;
        ++read;
    }
    EXPECT_GT(read, 12);
    EXPECT_EQ(taken, 1);
}

// The driver gives every time its UTC offset; the files' modification times were all set to one
// moment, 2023-11-14 22:13:20 UTC.
TEST_P(ExfatFixture, TimesAreMomentsWithTheirZone) {
    exfat_view view(test::fixture_image(GetParam()));
    ASSERT_TRUE(view.opened);
    view.walk({}, true, false, "", 0);
    const exfat_entry& file = view.entries.find("/Docs/Café.txt")->second;
    const nlohmann::json stored = manifest_json(GetParam(), "/Docs/Café.txt").at("exfat_times");
    EXPECT_EQ(file.modified.stamp, stored.at("modified").at(0).get<uint32_t>());
    EXPECT_EQ(file.created.utc_offset, stored.at("created").at(2).get<uint8_t>());
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
    ASSERT_TRUE(unix_time(file.entry().modified, seconds, nanoseconds));
    EXPECT_EQ(seconds, 1700000000);
    EXPECT_EQ(iso_8601(file.entry().modified), "2023-11-14T22:13:20.0000000Z");
}

INSTANTIATE_TEST_SUITE_P(Images, ExfatFixture, ::testing::Values("exfat-4k", "exfat-128k"));

// The 10 ms count and the offset east of UTC (seven bits, signed, in quarters of an hour) make
// the moment; without the offset's valid bit the time is local, as FAT's.
TEST(ExfatTime, OffsetAndHundredthsMakeTheMoment) {
    const uint32_t stamp = (uint32_t{(2024 - 1980) << 9 | 3 << 5 | 1} << 16) | (10 << 11 | 30 << 5 | 5);
    const struct {
        uint8_t centiseconds;
        uint8_t offset;
        const char* iso;
    } cases[] = {
        {0, 0x80, "2024-03-01T10:30:10.0000000Z"},
        {155, 0x80, "2024-03-01T10:30:11.5500000Z"},
        {0, 0x80 | 8, "2024-03-01T08:30:10.0000000Z"},           // UTC+2
        {0, 0x80 | (128 - 20), "2024-03-01T15:30:10.0000000Z"},  // UTC-5
        {50, 0x08, "2024-03-01T10:30:10.50"},                    // no valid bit: local
    };
    for (const auto& c : cases)
        EXPECT_EQ(iso_8601(disk_time::exfat(stamp, c.centiseconds, c.offset)), c.iso) << int{c.offset};
}

// A file entry set: file, stream extension and name entries, its checksum made over it.
std::vector<uint8_t> entry_set(const std::u16string& name, uint32_t first, uint64_t length,
                               bool folder = false, bool deleted = false) {
    const size_t names = (name.size() + 14) / 15;
    std::vector<uint8_t> set(32 * (2 + names));
    test::put(set, 0, 0x85, 1);
    test::put(set, 1, 1 + names, 1);
    test::put(set, 4, folder ? 0x10 : 0x20, 2);
    test::put(set, 32, 0xC0, 1);
    test::put(set, 33, 0x03, 1);
    test::put(set, 35, name.size(), 1);
    test::put(set, 40, length, 8);
    test::put(set, 52, first, 4);
    test::put(set, 56, length, 8);
    for (size_t i = 0; i < names; ++i) test::put(set, 64 + 32 * i, 0xC1, 1);
    for (size_t i = 0; i < name.size(); ++i)
        test::put(set, 64 + 32 * (i / 15) + 2 + 2 * (i % 15), name[i], 2);
    test::put(set, 2, exfat_set_checksum(le_bytes(set.data(), set.size())), 2);
    if (deleted)
        for (size_t at = 0; at < set.size(); at += 32) set[at] &= 0x7F;
    return set;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(ExfatEntrySets, LiveDeletedCutAndDamagedSets) {
    const std::vector<uint8_t> live = entry_set(u"Caf\u00e9 \U0001F389.txt", 7, 1000);
    const std::vector<uint8_t> gone = entry_set(u"old.txt", 9, 5000, false, true);
    std::vector<uint8_t> bad_sum = entry_set(u"sum.txt", 11, 10);
    bad_sum[40] ^= 1;
    std::vector<uint8_t> too_many = entry_set(u"x", 12, 1);
    too_many[1] = 19;
    // A deleted set whose last slots a live set took: the deleted one ends there.
    std::vector<uint8_t> overwritten = entry_set(u"a name longer than fifteen units.txt", 13, 1, false, true);
    overwritten.resize(64);
    overwritten[1] = 4;
    const std::vector<uint8_t> end_of_directory(32, 0);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::u16string> names;
        std::vector<bool> deleted;
        size_t problems;
    } cases[] = {
        {"live, name with a surrogate pair", live, {u"Caf\u00e9 \U0001F389.txt"}, {false}, 0},
        {"deleted: in-use bits clear, checksum still good", gone, {u"old.txt"}, {true}, 0},
        {"checksum mismatch is told, the set kept", bad_sum, {u"sum.txt"}, {false}, 1},
        {"secondary count past 18 is skipped",
         joined({too_many, live}),
         {u"Caf\u00e9 \U0001F389.txt"},
         {false},
         1},
        {"cut by the end of the bytes",
         std::vector<uint8_t>(live.begin(), live.end() - 32),
         {u""},
         {false},
         1},
        {"deleted set cut by a live one",
         joined({overwritten, live}),
         {u"", u"Caf\u00e9 \U0001F389.txt"},
         {true, false},
         1},
        {"nothing after the end of the directory",
         joined({live, end_of_directory, gone}),
         {u"Caf\u00e9 \U0001F389.txt"},
         {false},
         0},
    };
    for (const auto& c : cases) {
        exfat_entry_sets sets;
        sets.parse(le_bytes(c.bytes.data(), c.bytes.size()), false);
        std::vector<std::u16string> names;
        std::vector<bool> deleted;
        for (const exfat_entry& e : sets.entries) {
            names.push_back(e.name);
            deleted.push_back(e.deleted);
        }
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(deleted, c.deleted) << c.what;
        EXPECT_EQ(sets.problems.size(), c.problems) << c.what;
    }
}

// The lost-folder search takes a free cluster for a folder's only on a whole set with a matching
// checksum near its start; random bytes and damaged sets are not folders.
TEST(ExfatLostScan, AClusterCountsOnlyWithAWholeSetWhoseChecksumMatches) {
    const std::vector<uint8_t> live = entry_set(u"report.txt", 7, 1000);
    const std::vector<uint8_t> gone = entry_set(u"old.txt", 9, 5000, false, true);
    // The name entries that end a set begun in the cluster before.
    const std::vector<uint8_t> before = entry_set(u"a name longer than fifteen", 5, 1);
    const std::vector<uint8_t> tail(before.end() - 64, before.end());
    std::vector<uint8_t> bad_sum = live;
    bad_sum[40] ^= 1;
    // Right checksum over a set whose second entry is a name, not a stream extension.
    std::vector<uint8_t> no_stream = live;
    no_stream[32] = 0xC1;
    test::put(no_stream, 2, exfat_set_checksum(le_bytes(no_stream.data(), no_stream.size())), 2);
    const std::vector<uint8_t> filler(32 * 19, 0xC1);
    const std::vector<uint8_t> end_of_directory(32, 0);
    const struct {
        const char* what;
        std::vector<uint8_t> start;
        size_t cluster;
        bool folder;
    } cases[] = {
        {"a live set first", live, 4096, true},
        {"a deleted set first", gone, 4096, true},
        {"after the tail of a set from the cluster before", joined({tail, live}), 4096, true},
        {"only a set whose checksum does not match", bad_sum, 4096, false},
        {"a file entry with no stream extension", no_stream, 4096, false},
        {"a set after the end of the directory", joined({end_of_directory, live}), 4096, false},
        {"a set past the first 19 entries", joined({filler, live}), 4096, false},
        {"a set cut by the cluster's end", joined({std::vector<uint8_t>(32 * 15, 0xC1), live}), 512, false},
        {"zeros", {}, 4096, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> cluster(c.cluster, 0);
        std::copy_n(c.start.begin(), std::min(c.start.size(), cluster.size()), cluster.begin());
        EXPECT_EQ(holds_exfat_entry_sets(le_bytes(cluster.data(), cluster.size())), c.folder) << c.what;
    }
    std::mt19937 random(20240521);
    std::vector<uint8_t> noise(4096);
    for (int i = 0; i < 2000; ++i) {
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        // Every slot a file entry with a fitting count, so the stream, name and checksum tests decide.
        for (size_t at = 0; at < 32 * 19; at += 32) {
            noise[at] = 0x85;
            noise[at + 1] = 2;
        }
        ASSERT_FALSE(holds_exfat_entry_sets(le_bytes(noise.data(), noise.size()))) << "random cluster " << i;
    }
}

// A copy of a fixture to damage, the offsets of its structures, and the volume read from it.
class damaged_image {
  public:
    explicit damaged_image(const std::string& fixture)
        : bytes_(test::read_file(test::fixture_image(fixture))) {}
    std::vector<uint8_t>& bytes() { return bytes_; }
    uint32_t fat_offset() const { return boot().u32(80) * 512; }
    size_t root_offset() const {
        return boot().u32(88) * size_t{512} + (boot().u32(96) - 2) * (size_t{512} << boot().u8(109));
    }
    // The offset of the stream extension of the set whose name starts with `name`.
    size_t stream_of(const std::u16string& name) const {
        std::vector<uint8_t> units;
        for (char16_t c : name) test::put(units, units.size(), c, 2);
        const auto at = std::search(bytes_.begin(), bytes_.end(), units.begin(), units.end());
        return static_cast<size_t>(at - bytes_.begin()) - 2 - 32;
    }
    std::u16string save() {
        test::write_file(dir_.file("x.img"), bytes_);
        return dir_.u16("x.img");
    }

  private:
    le_bytes boot() const { return le_bytes(bytes_.data(), 512); }
    std::vector<uint8_t> bytes_;
    test::temp_dir dir_;
};

bool logged(const test::test_ui& ui, const std::u16string& part) {
    for (const std::u16string& line : ui.log_texts())
        if (line.find(part) != std::u16string::npos) return true;
    return false;
}

TEST(ExfatBoot, ADamagedMainRegionGivesWayToTheBackupAndABadChecksumIsOnlyTold) {
    for (const bool signature : {true, false}) {
        test::test_ui ui;
        damaged_image image("exfat-4k");
        if (signature)
            image.bytes()[3] = 'X';  // the main boot sector no longer says EXFAT
        else
            image.bytes()[512 + 100] ^= 0xFF;  // a byte of the extended boot sectors
        disk_storage storage;
        // A boot sector without its signature opens as raw data; the volume is read as exFAT still.
        ASSERT_TRUE(storage.open(image.save()));
        storage.fs_type = FILE_SYSTEM_EXFAT;
        exfat_volume volume;
        ASSERT_TRUE(volume.assign_storage(storage));
        EXPECT_EQ(logged(ui, u"the backup boot region at sector 12 is used"), signature);
        EXPECT_EQ(logged(ui, u"checksum of the exFAT main boot region does not match"), !signature);
        exfat_entry_sets root;
        read_exfat_directory(volume, {}, true, false, root);
        EXPECT_EQ(root.entries.size(), 8u);
        storage.close();
    }
}

// Damage in the FAT, the bitmap and a stream extension: each read ends within the volume and
// says why.
TEST(ExfatVolume, DamageIsBoundedAndTold) {
    const nlohmann::json d = manifest_json("exfat-4k", "/frag2/D.bin");
    const nlohmann::json readme = manifest_json("exfat-4k", "/readme.txt");
    ASSERT_FALSE(d.empty() || readme.empty());
    test::test_ui ui;
    damaged_image image("exfat-4k");
    const uint32_t d_first = d.at("first_cluster");
    const uint32_t first_run_end = d.at("chain").at(0).at(1);
    test::put(image.bytes(), image.fat_offset() + first_run_end * 4, d_first, 4);  // the chain loops
    test::put(image.bytes(), image.stream_of(u"readme.txt") + 8, 1000, 8);  // valid length 1000 of 1500
    disk_storage storage;
    ASSERT_TRUE(storage.open(image.save()));
    exfat_volume volume;
    ASSERT_TRUE(volume.assign_storage(storage));

    exfat_data loop{d_first, d.at("size"), d.at("size"), false};
    data_chunks chunks;
    std::u16string problem;
    EXPECT_FALSE(volume.data_extents(loop, false, chunks, problem));
    EXPECT_NE(problem.find(u"comes back to cluster " + decimal(d_first)), std::u16string::npos);
    EXPECT_EQ(chunks.total_length(), d.at("size").get<int64_t>());  // the rest is a hole of zeros

    exfat_entry_sets root;
    read_exfat_directory(volume, {}, true, false, root);
    EXPECT_TRUE(logged(ui, u"\"readme.txt\" at byte"));  // its checksum no longer matches
    for (const exfat_entry& e : root.entries) {
        if (e.name != u"readme.txt") continue;
        ASSERT_TRUE(volume.data_extents(e.data, false, chunks, problem));
        std::vector<uint8_t> data(1500);
        ASSERT_TRUE(extent_reader(storage, chunks).read_range(0, data.data(), 1500));
        const std::vector<uint8_t> zeros(500, 0);
        EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), data.begin() + 1000));
        EXPECT_EQ(chunks.chunks.back(), (chunk_item{-1, 500, 0}));
    }
    storage.close();
}

// A bitmap shorter than the cluster count leaves the clusters past it in use: a deleted file
// there cannot be taken for intact.
TEST(ExfatVolume, ABitmapShorterThanTheVolumeTakesTheRestAsInUse) {
    const nlohmann::json old = manifest_json("exfat-4k", "/old.txt");
    test::test_ui ui;
    damaged_image image("exfat-4k");
    std::vector<uint8_t>& bytes = image.bytes();
    size_t at = image.root_offset();
    while (bytes[at] != 0x81) at += 32;
    test::put(bytes, at + 24, 2, 8);  // 16 clusters of 992
    disk_storage storage;
    ASSERT_TRUE(storage.open(image.save()));
    exfat_volume volume;
    ASSERT_TRUE(volume.assign_storage(storage));
    EXPECT_TRUE(logged(ui, u"covers 16 of the volume's 992 clusters"));
    EXPECT_EQ(volume.clusters_in_use(old.at("first_cluster"), 1), 1);
    EXPECT_FALSE(volume.is_free(999999));
    storage.close();
}

// A deleted file stored in pieces comes back by its FAT chain when every cluster of it is free; with
// its clusters in use, it is read as one run and told as doubtful.
TEST(ExfatVolume, ADeletedFileStoredInPiecesFollowsItsChainOnlyWhileItIsFree) {
    const nlohmann::json d = manifest_json("exfat-4k", "/frag2/D.bin");
    ASSERT_FALSE(d.empty());
    const exfat_data data{d.at("first_cluster"), d.at("size"), d.at("size"), false};
    test::test_ui ui;
    damaged_image image("exfat-4k");
    std::vector<uint8_t>& bytes = image.bytes();
    size_t at = image.root_offset();
    while (bytes[at] != 0x81) at += 32;
    exfat_view original(test::fixture_image("exfat-4k"));
    ASSERT_TRUE(original.opened);
    const int64_t bitmap =
        original.volume.cluster_to_offset(le_bytes(bytes.data(), bytes.size()).u32(at + 20));
    for (const auto& run : d.at("chain"))
        for (int64_t c = run.at(0); c <= run.at(1).get<int64_t>(); ++c)
            bytes[static_cast<size_t>(bitmap + (c - 2) / 8)] &= static_cast<uint8_t>(~(1 << ((c - 2) % 8)));
    disk_storage storage;
    ASSERT_TRUE(storage.open(image.save()));
    exfat_volume freed;
    ASSERT_TRUE(freed.assign_storage(storage));
    data_chunks chunks;
    std::u16string problem;
    EXPECT_TRUE(freed.data_extents(data, true, chunks, problem)) << utf16_to_utf8(problem);
    std::vector<uint8_t> content(static_cast<size_t>(data.length));
    ASSERT_TRUE(
        extent_reader(storage, chunks).read_range(0, content.data(), static_cast<int64_t>(content.size())));
    EXPECT_EQ(test::sha256_hex(content), d.at("sha256"));
    storage.close();

    EXPECT_FALSE(original.volume.data_extents(data, true, chunks, problem));
    EXPECT_NE(problem.find(u"stored in pieces"), std::u16string::npos) << utf16_to_utf8(problem);
    // One run from the first cluster, over the cluster between the pieces that another file holds.
    EXPECT_EQ(chunks.chunks.front(), (chunk_item{original.volume.cluster_to_offset(data.first_cluster),
                                                 static_cast<int64_t>(data.length), 0}));
}

}  // namespace
}  // namespace kvl
