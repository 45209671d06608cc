/*
 * Loads the shipped format definitions from the build directory and checks them against the sample
 * files. Each sample must match at least one definition of its own extension and none of the
 * others, and each definition must be matched by some sample. The default selection of thirteen
 * extensions must resolve to thirteen entries, each definition must have a known group and a
 * description, and none may match a sector filled with 0x00 or 0xFF.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/text.h"
#include "scan/xfs_nodes.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

using sample = test::format_sample;

// Every shipped definition is proven on real files of its format, and fires on none of the others.
TEST(ShippedFormats, EachSampleMatchesItsOwnDefinitionsAndNoOther) {
    test::test_ui ui;
    xfs_nodes formats;
    ASSERT_TRUE(formats.load_from_file(utf8_to_utf16(KORVALEN_BIN_DIR "/formats.txt")));
    // Any line logged while loading counts as a test failure.
    for (const std::u16string& line : ui.log_texts()) ADD_FAILURE() << utf16_to_utf8(line);
    const std::vector<sample> all = test::format_samples();
    ASSERT_FALSE(all.empty());
    std::set<std::u16string> proven;
    for (const sample& s : all) {
        const int32_t length = static_cast<int32_t>(s.bytes.size());
        for (const xfs_node& node : formats.nodes) {
            const bool own = node.extension == s.extension;
            const bool hit = node.matches(s.bytes.data(), length);
            // An extension counts as proven once any of its definitions matches a sample of that
            // extension.
            if (hit && own) proven.insert(node.extension);
            if (!own) {
                // A definition firing on another format's sample would file that file under the
                // wrong extension.
                EXPECT_FALSE(hit) << utf16_to_utf8(node.extension) << " fires on " << s.file;
            }
        }
        bool any_own = false;
        for (const xfs_node& node : formats.nodes)
            any_own = any_own || (node.extension == s.extension && node.matches(s.bytes.data(), length));
        EXPECT_TRUE(any_own) << s.file << " is not recognised as " << utf16_to_utf8(s.extension);
    }
    for (const xfs_node& node : formats.nodes)
        EXPECT_TRUE(proven.count(node.extension))
            << utf16_to_utf8(node.extension) << " has no matching sample";
}

TEST(ShippedFormats, DefineTheDefaultSelectionAndNothingFiresOnBlankSectors) {
    test::test_ui ui;
    xfs_nodes formats;
    ASSERT_TRUE(formats.load_from_file(utf8_to_utf16(KORVALEN_BIN_DIR "/formats.txt")));
    std::vector<int> chosen;
    // The extensions are separated by semicolons; chosen receives one entry per extension found.
    formats.select(u".jpg;.png;.gif;.bmp;.pdf;.zip;.rar;.wav;.avi;.mid;.ogg;.docx;.mp3", chosen);
    EXPECT_EQ(chosen.size(), 13u);
    EXPECT_TRUE(ui.log.lines.empty());
    const std::set<std::u16string> groups = {u"Images", u"Documents", u"Archives",    u"Audio",
                                             u"Video",  u"Databases", u"Executables", u"Other"};
    for (const xfs_node& node : formats.nodes) {
        EXPECT_TRUE(groups.count(node.group)) << utf16_to_utf8(node.extension);
        EXPECT_FALSE(node.description.empty());
    }
    // An 8192-byte buffer of all 0x00 and one of all 0xFF stand for blank sectors; no definition
    // may match either.
    for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        const std::vector<uint8_t> blank(8192, fill);
        for (const xfs_node& node : formats.nodes)
            EXPECT_FALSE(node.matches(blank.data(), 8192)) << utf16_to_utf8(node.extension);
    }
}

}  // namespace
}  // namespace kvl
