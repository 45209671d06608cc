/*
 * Tests the file list: its seven columns, sorting by clicking headers, the packed cell comparison
 * that sorting uses, file type texts, the icon cache and filling the list with found files. The
 * fixture binds the manager to in-memory controls, and its row helper writes rows the way the
 * listings do, with a hidden byte count in the last column. The free tests call compare_cells,
 * file_type_text and icon_cache directly, with a scoped in-memory file-type provider standing in
 * for the platform's.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "items/file_types.h"
#include "items/kvl_file_item_manager.h"
#include "platform/memory/memory_controls.h"
#include "platform/memory/memory_file_types.h"
#include "scan/xfs_nodes.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

class FileListTest : public ::testing::Test {
  protected:
    void SetUp() override { items.bind(&tree, &list, &status); }

    // A row as the listings write it: caption, size text, type, three dates, byte count.
    platform::list_row* row(const std::u16string& name, int64_t bytes,
                            int32_t subtype = FILE_ITEM_SUBTYPE_NONE, const std::u16string& modified = u"",
                            int image = 35) {
        file_item item;
        item.type = FILE_ITEM_TYPE_FILE;
        item.subtype = subtype;
        platform::list_row* r = items.add_list_row(name, item);
        // Folders get an empty size text; every other row shows the same "x KB", so any size
        // ordering must come from the hidden byte count.
        const bool folder = subtype == FILE_ITEM_SUBTYPE_FOLDER;
        // Six sub items fill columns 1 to 6 in order, so the modified date lands in column 4 and
        // the byte count in column 6.
        for (const std::u16string& text :
             {folder ? std::u16string() : std::u16string(u"x KB"), file_type_text(name, folder),
              std::u16string(), modified, std::u16string(), decimal(bytes)})
            list.add_sub_item(r, text);
        list.set_image(r, image);
        return r;
    }
    std::vector<std::u16string> order() const {
        std::vector<std::u16string> out;
        for (int i = 0; i < list.count(); ++i) out.push_back(list.caption(list.row(i)));
        return out;
    }

    test::test_ui ui;
    platform::memory_tree_control tree;
    platform::memory_list_control list;
    platform::memory_status_bar status;
    kvl_file_item_manager items;
};

TEST_F(FileListTest, ColumnsCarryTheirCodesAlignmentAndWidth) {
    ASSERT_EQ(list.column_count(), 7);
    const struct {
        const char16_t* caption;
        int width;
        platform::column_alignment alignment;
        uint32_t tag;
    } expected[] = {
        {u"File Name", 270, platform::column_alignment::left, column_tag(0, 250, 250)},
        {u"Size", 80, platform::column_alignment::right, column_tag(2, 6, 250)},
        {u"Type", 100, platform::column_alignment::left, column_tag(0, 250, 0)},
        {u"Date Created", 120, platform::column_alignment::left, column_tag(5, 250, 250)},
        {u"Date Modified", 120, platform::column_alignment::left, column_tag(5, 250, 250)},
        {u"Date Accessed", 120, platform::column_alignment::left, column_tag(5, 250, 250)},
        {u"~full_size", 0, platform::column_alignment::right, column_tag(1, 250, 250)},
    };
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(list.column(i).caption, expected[i].caption);
        EXPECT_EQ(list.column(i).width, expected[i].width);
        EXPECT_EQ(list.column(i).alignment, expected[i].alignment);
        EXPECT_EQ(list.column(i).tag, expected[i].tag);
    }
    // One packed value traced: 2 sits in the low bits, 6 in the third byte and 250 (0xFA) in the
    // top byte.
    EXPECT_EQ(column_tag(2, 6, 250), 0xFA060002u);
    // Each column added becomes the sort column, so after seven the hidden column 6 is current.
    EXPECT_EQ(items.columns.sort_column(), 6);  // the last column added
}

// A header click on a list with no rows leaves both the sort column and its direction unchanged.
TEST_F(FileListTest, HeaderClicksOnAnEmptyListChangeNothing) {
    list.click_column(0);
    EXPECT_EQ(items.columns.sort_column(), 6);
    EXPECT_FALSE(items.columns.descending());
}

TEST_F(FileListTest, SizeSortsByTheHiddenByteCountAndClickingAgainReverses) {
    row(u"b.bin", 2000);
    row(u"a.bin", 1500);
    row(u"c.bin", 1999);
    // Byte counts 1500, 1999 and 2000 give a, c, b; the shown size texts are all equal.
    list.click_column(1);
    EXPECT_EQ(order(), (std::vector<std::u16string>{u"a.bin", u"c.bin", u"b.bin"}));
    list.click_column(1);
    EXPECT_TRUE(items.columns.descending());
    EXPECT_EQ(order(), (std::vector<std::u16string>{u"b.bin", u"c.bin", u"a.bin"}));
    // Moving to another column starts it ascending again.
    list.click_column(0);
    EXPECT_FALSE(items.columns.descending());
    EXPECT_EQ(order(), (std::vector<std::u16string>{u"a.bin", u"b.bin", u"c.bin"}));
}

TEST_F(FileListTest, TypeColumnTiesOnNameAndFoldersComeFirstAscending) {
    row(u"zeta.txt", 1);
    row(u"Docs", 0, FILE_ITEM_SUBTYPE_FOLDER, u"", 33);
    row(u"alpha.txt", 1);
    row(u"image.jpg", 1);
    row(u"Lost files", 0, FILE_ITEM_SUBTYPE_FOLDER, u"", IMAGE_LAST_IN_ORDER);
    // Folders come first, Docs before Lost files by name; then "File \".JPG\"" sorts before "File
    // \".TXT\"", and the two .txt rows tie on type and fall back to name.
    items.columns.sort_on_column(COLUMN_TYPE);
    EXPECT_EQ(order(),
              (std::vector<std::u16string>{u"Docs", u"Lost files", u"image.jpg", u"alpha.txt", u"zeta.txt"}));
    // Clicking the column that is already sorted reverses it, which moves the folders to the end.
    list.click_column(COLUMN_TYPE);
    EXPECT_EQ(order().back(), u"Docs");  // descending puts the folders last
}

TEST_F(FileListTest, IntegerAndDateColumnsAnswerTheSameWhicheverRowComesFirst) {
    platform::list_row* empty = row(u"a", 0);
    platform::list_row* full = row(u"b", 5);
    platform::list_row* refused = row(u"c", 7, FILE_ITEM_SUBTYPE_NONE, u"00.00.000?");
    platform::list_row* dated = row(u"d", 9, FILE_ITEM_SUBTYPE_NONE, u"01.02.2024 10:00:00");
    list.set_caption(empty, u"a");
    // Comparisons below run after set_comparator; it is called again once row e exists, before
    // that row is compared.
    items.columns.set_comparator({}, nullptr);
    // "~full_size" of an empty text answers 1 both ways.
    const auto blank = list.add_row();
    for (int i = 0; i < 6; ++i) list.add_sub_item(blank, u"");
    EXPECT_EQ(items.columns.compare(blank, full, 6), 1);
    EXPECT_EQ(items.columns.compare(full, blank, 6), 1);
    // Byte counts 0 and 5 order normally in both directions.
    EXPECT_EQ(items.columns.compare(empty, full, 6), -1);
    EXPECT_EQ(items.columns.compare(full, empty, 6), 1);
    EXPECT_EQ(items.columns.compare(full, full, 6), 1);  // equal values answer 1 too
    // A date text that does not parse answers -1 whichever side it is on.
    EXPECT_EQ(items.columns.compare(refused, dated, 4), -1);
    EXPECT_EQ(items.columns.compare(dated, refused, 4), -1);
    platform::list_row* later = row(u"e", 9, FILE_ITEM_SUBTYPE_NONE, u"01.02.2024 10:00:01");
    items.columns.set_comparator({}, nullptr);
    // Dates one second apart order correctly both ways.
    EXPECT_EQ(items.columns.compare(dated, later, 4), -1);
    EXPECT_EQ(items.columns.compare(later, dated, 4), 1);
}

// A sort reads each cell once and decides most comparisons on the packed first units of a text
// or on a date's packed fields; these must order exactly as the texts and dates do.
TEST(SortCells, PackedTextsAndDatesOrderAsTheirTexts) {
    // Sixteen units long, so cases built on it are decided after the packed leading units.
    const std::u16string sixteen = u"file-1234567.jpg";
    // A single NUL unit, used to show a trailing NUL still makes a text longer and greater.
    const std::u16string nul(1, u'\0');
    const struct {
        int type;
        std::u16string a, b;
        int expected;
    } cases[] = {
        {COLUMN_TEXT, u"report.TXT", u"REPORT.txt", 0},
        {COLUMN_TEXT, u"ab", u"abc", -1},
        {COLUMN_TEXT, u"abc", u"ab", 1},
        {COLUMN_TEXT, u"", u"a", -1},
        {COLUMN_TEXT, u"a_", u"A~", -1},  // '_' sorts below '~' by code; letters fold first
        {COLUMN_TEXT, u"ab" + nul, u"ab", 1},
        {COLUMN_TEXT, sixteen, u"FILE-1234567.JPG", 0},
        {COLUMN_TEXT, sixteen, sixteen + u"x", -1},
        {COLUMN_TEXT, sixteen + u"b", sixteen + u"A", 1},
        {COLUMN_TEXT, sixteen + u"\u0444" + nul, sixteen + u"\u0444", 1},
        {COLUMN_TEXT, u"\uff21", u"b", 1},  // a unit with the top bit set packs above any letter
        {COLUMN_TEXT, u"\u0444\u0430\u0439\u043b", u"\u0424\u0430\u0439\u043b", 1},  // only a-z fold
        {COLUMN_DATE, u"31.12.2023 23:59:59", u"01.01.2024 00:00:00", -1},
        {COLUMN_DATE, u"01.02.2024 10:00:00", u"01.01.2024 23:59:59", 1},
        {COLUMN_DATE, u"02.01.2024 00:00:00", u"01.01.2024 23:59:59", 1},
        {COLUMN_DATE, u"01.01.2024 09:59:59", u"01.01.2024 10:00:00", -1},
        {COLUMN_DATE, u"01.01.2024", u"01.01.2024 00:00:01", -1},
        {COLUMN_DATE, u"01.01.0999 00:00:00", u"01.01.2024 00:00:00", -1},
        {COLUMN_INTEGER, u"-5", u"3", -1},
        {COLUMN_INTEGER, u"9223372036854775807", u"9223372036854775806", 1},
    };
    // Each case is checked as given and, when not equal, with the sides swapped, which must flip
    // the sign.
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16_to_utf8(c.a) + " vs " + utf16_to_utf8(c.b));
        EXPECT_EQ(compare_cells(read_cell(c.a, c.type), read_cell(c.b, c.type), c.type), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(compare_cells(read_cell(c.b, c.type), read_cell(c.a, c.type), c.type), -c.expected);
        }
    }
}

// Folders read "Folder" and names without an extension read "File". An unknown extension is shown
// upper-cased in quotes, Cyrillic included. A dot before a backslash gives no extension, and the
// provider's description is found only under the exact case of its key, so ".TXT" misses ".txt".
TEST(FileTypeText, FallbacksAndTheProvidersDescription) {
    EXPECT_EQ(file_type_text(u"Docs", true), u"Folder");
    EXPECT_EQ(file_type_text(u"README", false), u"File");
    EXPECT_EQ(file_type_text(u"a.xyz", false), u"File \".XYZ\"");
    EXPECT_EQ(file_type_text(u"\u0444\u0430\u0439\u043b.\u0434\u043e\u043a", false),
              u"File \".\u0414\u041e\u041a\"");
    EXPECT_EQ(file_type_text(u"dir.d\\name", false), u"File");
    platform::memory_file_types types;
    types.descriptions[u".txt"] = u"Plain text document";
    platform::scoped_file_types scope(types);
    EXPECT_EQ(file_type_text(u"notes.txt", false), u"Plain text document");
    EXPECT_EQ(file_type_text(u"notes.TXT", false), u"File \".TXT\"");
}

// The image list starts handing out indexes at 40. A lookup that finds an icon is cached per
// extension and per look, so the deleted look adds a second image at 41 and the normal look is
// served from cache again. A lookup that finds nothing returns -1 and is repeated each time,
// giving four provider lookups in all.
TEST(IconCache, OneImagePerExtensionAndLookAndThePaleRule) {
    platform::memory_file_types types;
    platform::icon16 icon;
    icon.color[0] = 0x204060;
    icon.opaque[0] = true;
    icon.color[1] = 0xFFFFFF;  // transparent: becomes black
    types.icons[u".jpg"] = icon;
    platform::scoped_file_types scope(types);
    platform::memory_image_list images(40);
    icon_cache cache;
    cache.bind_image_list(&images);
    EXPECT_EQ(cache.icon_index(u".jpg"), 40);
    EXPECT_EQ(cache.icon_index(u".jpg"), 40);
    cache.deleted_look = true;
    EXPECT_EQ(cache.icon_index(u".jpg"), 41);
    cache.deleted_look = false;
    EXPECT_EQ(cache.icon_index(u".jpg"), 40);
    EXPECT_EQ(cache.icon_index(u".none"), -1);
    EXPECT_EQ(cache.icon_index(u".none"), -1);
    EXPECT_EQ(types.icon_lookups, 4);  // two for .jpg, failed lookups are not cached
    ASSERT_EQ(images.added.size(), 2u);
    EXPECT_EQ(images.added[0], icon);
    // The pale copy averages each channel with 255: 0x20 gives 143, 0x40 gives 159, 0x60 gives
    // 175.
    EXPECT_EQ(images.added[1].color[0],
              ((0x20 + 255) / 2u) << 16 | ((0x40 + 255) / 2u) << 8 | (0x60 + 255) / 2u);
    // In the pale copy the transparent pixel is 0, while the first added image equals the icon
    // unchanged.
    EXPECT_EQ(images.added[1].color[1], 0u);
}

// Rows take their numbers in the order the hits were added under the folder, so the hit at 8192 is
// number 1 and the one at 512 is number 2. The caption joins the format's description, the number
// and the extension. 4194304 bytes show as "4 096 KB" with a space grouping the thousands, and the
// raw count goes into the hidden column.
TEST_F(FileListTest, FoundFilesAreNumberedInTreeOrder) {
    xfs_nodes formats;
    formats.load_from_text(u"JPEG image;.jpg;FFD8FF;0;;;0;;Images\r\nPNG image;.png;89504E47;0;;;0;;Images");
    const auto command = items.add_command_item(COMMAND_LOW_LEVEL_SEARCH, nullptr);
    const auto folder = items.add_source_item(u"src", u".png (2)", command);
    for (int64_t offset : {8192, 512}) {
        file_item hit;
        hit.type = FILE_ITEM_TYPE_FILE;
        hit.subtype = FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER;
        hit.position = offset;
        hit.value2 = 4194304;
        hit.value3 = 1;
        hit.source = u"src";
        items.add_node(u".png", hit, folder, true);
    }
    items.list_found_files(folder, formats);
    ASSERT_EQ(list.count(), 2);
    platform::list_row* first = list.row(0);
    EXPECT_EQ(list.caption(first), u"PNG image 1.png");
    EXPECT_EQ(list.caption(list.row(1)), u"PNG image 2.png");
    EXPECT_EQ(list.sub_item(first, 0), u"4 096 KB");
    EXPECT_EQ(list.sub_item(first, 1), u"File \".PNG\"");
    EXPECT_EQ(list.sub_item(first, 5), u"4194304");
    EXPECT_EQ(list.image(first), IMAGE_UNKNOWN_FOUND_FILE);
    const file_row* shown = items.row_of(first);
    EXPECT_EQ(shown->item.position, 8192);
    EXPECT_EQ(shown->item.list_item, first);
    EXPECT_EQ(items.list_items.size(), 2u);
}

// The pump runs between rows; once it sets cancel_requested at three rows, the fill checks the
// flag before adding the next row and stops, leaving exactly three of the ten.
TEST_F(FileListTest, EscFromThePumpStopsTheFillBeforeTheNextRow) {
    xfs_nodes formats;
    formats.load_from_text(u"JPEG image;.jpg;FFD8FF;0;;;0;;Images");
    const auto folder = items.add_source_item(u"src", u".jpg", nullptr);
    for (int i = 0; i < 10; ++i) {
        file_item hit;
        hit.value3 = 0;
        items.add_node(u".jpg", hit, folder, true);
    }
    ui.pump.on_pump = [&] {
        if (list.count() == 3) items.cancel_requested = true;
    };
    items.list_found_files(folder, formats);
    EXPECT_EQ(list.count(), 3);
}

}  // namespace
}  // namespace kvl
