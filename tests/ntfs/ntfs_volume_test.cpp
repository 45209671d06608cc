/*
 * Runs the NTFS tree builder over several fixture images and checks its listing against each
 * image's manifest. Every manifest entry must appear exactly once, with the right kind, deleted
 * state and size. Nothing beyond system entries and Lost files may be listed besides them. File
 * contents must hash as the manifest says. A deleted-only build may list only deleted files and
 * folders. A table test checks parent_sequence_fits on its own.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "config/config.h"
#include "core/text.h"
#include "ntfs/ntfs_tree.h"
#include "support/fixtures.h"
#include "support/ntfs_walk.h"
#include "support/sha256.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

void load_settings(bool deleted_only) {
    // The settings go into the global app_config, so each test loads them before building its
    // view; only show_only_deleted differs.
    app_config().parse(std::u16string(u"ntfs.show_only_deleted=") + (deleted_only ? u"true" : u"false") +
                       u"\r\nntfs.cache_size=64\r\nntfs.std_scan_buf_size=64\r\n");
}

std::string base_name(const std::string& path) {
    // For a path without '/', rfind returns npos, and npos + 1 wraps to 0, giving the whole
    // string.
    return path.substr(path.rfind('/') + 1);
}

bool is_system_entry(const std::string& path) {
    return path.starts_with("/$");
}

class NtfsFixture : public ::testing::TestWithParam<std::string> {
  protected:
    // GetParam is the image name, which picks both the fixture image and "<name>.manifest.jsonl".
    std::u16string source() const { return utf8_to_utf16(test::fixture_image(GetParam()).string()); }
    std::vector<test::manifest_entry> manifest() const {
        return test::read_manifest(GetParam() + ".manifest.jsonl");
    }

    test::test_ui ui;
};

using listing = std::multimap<std::string, const test::listed_entry*>;

// A multimap, since a deleted and a live entry may share one path. The pointers refer into listed,
// which must outlive the result.
listing by_path_of(const std::vector<test::listed_entry>& listed) {
    listing out;
    for (const auto& entry : listed) out.emplace(entry.path, &entry);
    return out;
}

// Where a manifest entry shows: at its path as its own record (a deleted and a live file may share
// a name), or, deleted and with its folder's record gone, under "Lost files"; an orphan only there.
const test::listed_entry* find_listed(const listing& by_path, const test::manifest_entry& entry) {
    const std::vector<std::string> paths =
        entry.listed_path ? std::vector{*entry.listed_path}
                          : std::vector{entry.path, "/Lost files/" + base_name(entry.path)};
    for (const std::string& path : paths) {
        const auto [first, last] = by_path.equal_range(path);
        for (auto it = first; it != last; ++it)
            if (!entry.mft_record || it->second->item.position == *entry.mft_record) return it->second;
        // Only a deleted entry goes on to try its Lost files path.
        if (!entry.deleted) break;
    }
    return nullptr;
}

TEST_P(NtfsFixture, ListingShowsExactlyTheManifest) {
    load_settings(false);
    test::ntfs_volume_view view(source());
    ASSERT_TRUE(view.build());
    const std::vector<test::listed_entry> listed = view.list_all();
    const listing by_path = by_path_of(listed);
    std::set<const test::listed_entry*> expected;
    // Every name of a file with several (hard links) is a row of its own, in its own folder.
    for (const test::manifest_entry& entry : manifest()) {
        if (entry.path == "/") continue;  // the volume itself
        const test::listed_entry* shown = find_listed(by_path, entry);
        ASSERT_NE(shown, nullptr) << "not listed: " << entry.path;
        // The set catches two entries resolving to one row, and the second loop uses it to find
        // rows that no entry claimed.
        EXPECT_TRUE(expected.insert(shown).second) << "two manifest entries on one row: " << entry.path;
        EXPECT_EQ(shown->item.subtype == FILE_ITEM_SUBTYPE_FOLDER, entry.folder) << entry.path;
        EXPECT_EQ(shown->item.deleted, entry.deleted) << entry.path;
        if (!entry.folder) {
            EXPECT_EQ(shown->size, entry.size) << entry.path;
        }
    }
    for (const auto& entry : listed) {
        // System entries starting "/$" and the Lost files folder itself are allowed without a
        // manifest entry.
        if (is_system_entry(entry.path) || entry.path == "/Lost files") continue;
        EXPECT_TRUE(expected.count(&entry)) << "listed but not in the manifest: " << entry.path;
    }
}

TEST_P(NtfsFixture, EveryFileReadsBackByteForByte) {
    load_settings(false);
    test::ntfs_volume_view view(source());
    ASSERT_TRUE(view.build());
    const std::vector<test::listed_entry> listed = view.list_all();
    const listing by_path = by_path_of(listed);
    int checked = 0;
    for (const test::manifest_entry& entry : manifest()) {
        // Skipped are folders, entries with no hash, and deleted files whose data is not intact.
        if (entry.folder || entry.sha256.empty() || (entry.deleted && !entry.intact)) continue;
        const test::listed_entry* found = find_listed(by_path, entry);
        if (!found) continue;  // a hard link not chosen as the shown name
        std::vector<uint8_t> data;
        ASSERT_TRUE(view.read_file(found->item.position, data)) << entry.path;
        EXPECT_EQ(static_cast<int64_t>(data.size()), entry.size) << entry.path;
        EXPECT_EQ(test::sha256_hex(data), entry.sha256) << entry.path;
        ++checked;
    }
    // Fails if every entry was skipped and nothing was read.
    EXPECT_GT(checked, 0);
}

TEST_P(NtfsFixture, DeletedOnlyBuildShowsDeletedFilesAndTheFoldersLeadingToThem) {
    load_settings(true);
    test::ntfs_volume_view view(source());
    ASSERT_TRUE(view.build());
    const std::vector<test::listed_entry> listed = view.list_all();
    const listing by_path = by_path_of(listed);
    for (const test::manifest_entry& entry : manifest()) {
        if (!entry.deleted || entry.folder) continue;
        const test::listed_entry* shown = find_listed(by_path, entry);
        ASSERT_NE(shown, nullptr) << "deleted file not listed: " << entry.path;
    }
    for (const auto& entry : listed) {
        // Folders may be live, as they lead to deleted files.
        if (entry.item.subtype != FILE_ITEM_SUBTYPE_FOLDER) {
            EXPECT_TRUE(entry.item.deleted) << "a live file in the deleted-only build: " << entry.path;
        }
    }
}

// A parent reference fits the record that holds the same sequence number, or a freed record one
// number on (freeing advances it, past 0 to 1); a reused record has moved on further.
TEST(NtfsTree, ParentSequenceNumbersFitTheRecordTheyWereWrittenFor) {
    const struct {
        uint16_t expected, parent;
        bool parent_deleted, fits;
    } cases[] = {
        {7, 7, false, true},     {7, 7, true, true},       {7, 8, true, true},
        {7, 8, false, false},    {7, 9, true, false},      {0, 9, false, true},
        {0xFFFF, 1, true, true}, {0xFFFF, 0, true, false}, {5, 6, false, false},
    };
    // Traced: expected 0xFFFF against a freed parent at 1 fits through the wrap past 0, but at 0
    // it does not. {5, 6, live} fails as a reused record. {0, 9, live} fits, so an expected 0 is
    // accepted here.
    for (const auto& c : cases)
        EXPECT_EQ(parent_sequence_fits(c.expected, c.parent, c.parent_deleted), c.fits)
            << c.expected << " " << c.parent << " " << c.parent_deleted;
}

// Each TEST_P above runs once for each of these four image names.
INSTANTIATE_TEST_SUITE_P(Images, NtfsFixture,
                         ::testing::Values("ntfs-4k", "ntfs-512", "demo-ntfs", "ntfs-links-reuse"));

}  // namespace
}  // namespace kvl
