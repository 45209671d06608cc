/*
 * Checks how a file_item turns into its semicolon-separated text form and back, and the fixed
 * caption and name texts for command, type, subtype and partition-kind ids. The round trip is
 * checked on a default item and on one with large and negative fields, and item_info_text is
 * compared between its two layouts.
 */
#include "items/file_item.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

TEST(FileItem, TextFormRoundTrip) {
    const file_item fresh;
    // The default text reads type -1, subtype 0, position -1, value2 0, value3 0 and an empty
    // source, each followed by a semicolon.
    EXPECT_EQ(fresh.to_text(), u"-1;0;-1;0;0;");
    file_item back;
    // Type is set to 9 first so the check below proves from_text overwrites it and does not leave
    // it alone.
    back.type = 9;
    back.from_text(fresh.to_text());
    EXPECT_EQ(back.type, -1);
    EXPECT_EQ(back.subtype, 0);
    EXPECT_EQ(back.position, -1);
    EXPECT_EQ(back.source, u"");

    file_item hit;
    hit.type = FILE_ITEM_TYPE_FILE;
    hit.subtype = FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER;
    // Five billion does not fit in 32 bits, so this proves position survives the text form at 64
    // bits.
    hit.position = 5'000'000'000;
    hit.value2 = 4194304;
    hit.value3 = -2;
    hit.source = u"/images/disk.img#2048";
    file_item parsed;
    parsed.from_text(hit.to_text());
    EXPECT_EQ(parsed.to_text(), hit.to_text());
    EXPECT_EQ(parsed.position, 5'000'000'000);
    EXPECT_EQ(parsed.value3, -2);
}

TEST(FileItem, SourceIsCutAtItsFirstSemicolon) {
    file_item item;
    // Only the text up to the next semicolon after the fifth field becomes the source, so
    // "/media/a;b.img" yields "/media/a".
    item.from_text(u"3;0;17;0;0;/media/a;b.img");
    EXPECT_EQ(item.source, u"/media/a");
    item.from_text(u"3;0");  // missing fields keep their defaults
    EXPECT_EQ(item.position, 0);
}

TEST(FileItem, VocabularyTexts) {
    EXPECT_EQ(command_caption(COMMAND_RESCAN), u"<  Rescan >");
    EXPECT_EQ(command_caption(COMMAND_PARTITION_SEARCH), u"< Search for partitions >");
    EXPECT_EQ(command_caption(6), u"Unknown command id");
    EXPECT_EQ(item_type_name(FILE_ITEM_TYPE_SRC_ITEM), u"FILE_ITEM_TYPE_SRC_ITEM");
    EXPECT_EQ(item_type_name(7), u"Unknown item type");
    EXPECT_EQ(item_subtype_name(FILE_ITEM_SUBTYPE_LOST_FILES_FOLDER), u"FILE_ITEM_SUBTYPE_LOST_FILES_FOLDER");
    EXPECT_EQ(item_subtype_name(-1), u"Unknown item subtype");
    EXPECT_EQ(found_partition_kind_name(0), u"NTFS");
    EXPECT_EQ(found_partition_kind_name(4), u"exFAT");
    EXPECT_EQ(found_partition_kind_name(5), u"");
}

TEST(FileItem, ItemTextDiffersOnlyInTheTabsAfterSubtype) {
    file_item item;
    item.type = FILE_ITEM_TYPE_FILE;
    item.position = 64;
    item.source = u"/images/disk.img";
    EXPECT_EQ(item_info_text(item, false),
              u"Type:\t\t\tFILE_ITEM_TYPE_FILE\r\nSubtype:\t\t\tFILE_ITEM_SUBTYPE_NONE\r\nID:\t\t\t64\r\nID2:"
              u"\t\t\t0\r\n"
              u"ID3:\t\t\t0\r\nSrc:\t\t\t/images/disk.img\r\n");
    std::u16string box = item_info_text(item, true);
    // The string "Subtype:\t\t" is exactly 10 units (eight letters and colon plus two tabs);
    // putting a third tab back must give the other layout exactly.
    EXPECT_EQ(box.replace(box.find(u"Subtype:\t\t"), 10, u"Subtype:\t\t\t"), item_info_text(item, false));
}

}  // namespace
}  // namespace kvl
