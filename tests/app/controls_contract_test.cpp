/*
 * Runs one set of checks over two implementations of the tree and list controls. Each Controls
 * struct bundles a tree, a list and a way to click a column header. TYPED_TEST_SUITE runs every
 * TYPED_TEST once per struct, so both implementations must give the same answers through the
 * platform interfaces.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <algorithm>
#include <memory>

#include "file_list_model.h"
#include "platform/memory/memory_controls.h"
#include "qt_tree_control.h"
#include "tree_images.h"

// One set of table-driven cases over both implementations of each control: the in-memory one the
// tests and the command line use, and the window's.
namespace kvl::app {
namespace {

struct memory_controls {
    platform::memory_tree_control tree;
    platform::memory_list_control list;
    void click(int column) { list.click_column(column); }
};

struct qt_controls {
    tree_images images;
    QTreeWidget widget;
    // Members are built in declaration order, so images and widget exist before tree takes
    // references to them, and tree is destroyed before them.
    qt_tree_control tree{widget, images};
    file_list_model list{images, nullptr};
    void click(int column) { list.click_column(column); }
};

template <typename Controls>
class ControlContract : public ::testing::Test {
  protected:
    Controls controls;
};

using Implementations = ::testing::Types<memory_controls, qt_controls>;
TYPED_TEST_SUITE(ControlContract, Implementations);

// Collects the texts of parent's direct children in the order the control gives them; a null
// parent means the top level.
std::vector<std::u16string> texts(platform::tree_control& tree, platform::tree_item* parent) {
    std::vector<std::u16string> out;
    for (platform::tree_item* child : tree.children(parent)) out.push_back(tree.text(child));
    return out;
}

TYPED_TEST(ControlContract, TreeNodesKeepWhatTheCoreGaveThem) {
    platform::tree_control& tree = this->controls.tree;
    platform::tree_item* drive = tree.add(nullptr, u"Hard Drive 1");
    platform::tree_item* part = tree.add(drive, u"Partition1");
    tree.add(drive, u"Partition2");
    // Before any setter, a node reports image -1 in both states and no data.
    EXPECT_EQ(tree.image(part), -1);
    EXPECT_EQ(tree.selected_image(part), -1);
    EXPECT_EQ(tree.data(part), nullptr);
    int payload = 0;
    tree.set_image(part, 4);
    tree.set_selected_image(part, 32);
    tree.set_data(part, &payload);
    tree.set_text(part, u"Partition1 - NTFS");
    EXPECT_EQ(tree.image(part), 4);
    EXPECT_EQ(tree.selected_image(part), 32);
    EXPECT_EQ(tree.data(part), &payload);
    EXPECT_EQ(tree.parent(part), drive);
    EXPECT_EQ(tree.parent(drive), nullptr);
    // The renamed Partition1 keeps its place before Partition2, so children stay in the order they
    // were added.
    EXPECT_EQ(texts(tree, drive), (std::vector<std::u16string>{u"Partition1 - NTFS", u"Partition2"}));
    EXPECT_EQ(texts(tree, nullptr), std::vector<std::u16string>{u"Hard Drive 1"});
}

// Removing a subtree takes the selection with it; removing the top level empties the tree.
TYPED_TEST(ControlContract, RemovingChildrenTakesTheirSubtreesAndTheSelection) {
    platform::tree_control& tree = this->controls.tree;
    platform::tree_item* drive = tree.add(nullptr, u"drive");
    // Builds drive > volume > folder, plus a second top-level node that only the final
    // remove_children(nullptr) takes away.
    platform::tree_item* folder = tree.add(tree.add(drive, u"volume"), u"folder");
    tree.add(nullptr, u"images");
    tree.select(folder);
    EXPECT_EQ(tree.selected(), folder);
    tree.remove_children(drive);
    EXPECT_TRUE(tree.children(drive).empty());
    // folder was two levels below drive, not a direct child, yet the selection is still cleared.
    EXPECT_EQ(tree.selected(), nullptr);
    tree.remove_children(nullptr);
    EXPECT_TRUE(tree.children(nullptr).empty());
}

// An inconsistent comparison (every pair "after" both ways) loses and repeats no node; a
// consistent one orders them; the selected node stays selected.
TYPED_TEST(ControlContract, SortingChildrenCopesWithAnyComparison) {
    platform::tree_control& tree = this->controls.tree;
    platform::tree_item* parent = tree.add(nullptr, u"parent");
    for (const char16_t* name : {u"d", u"b", u"e", u"a", u"c"}) tree.add(parent, name);
    platform::tree_item* chosen = tree.children(parent)[2];
    tree.select(chosen);
    // This comparator answers 1 for every pair, so each node claims to come after the other. The
    // check then sorts a copy of the texts and asks only that the same five names come back.
    tree.sort_children(parent, [](platform::tree_item*, platform::tree_item*) { return 1; });
    std::vector<std::u16string> shuffled = texts(tree, parent);
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"e"}));
    // compare returns a negative, zero or positive result by text, which sort_children takes as
    // the order.
    tree.sort_children(parent, [&tree](platform::tree_item* a, platform::tree_item* b) {
        return tree.text(a).compare(tree.text(b));
    });
    EXPECT_EQ(texts(tree, parent), (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"e"}));
    // chosen is the third child of d, b, e, a, c, which is "e". The same item pointer must still
    // be selected after it moved to the end.
    EXPECT_EQ(tree.selected(), chosen);
}

TYPED_TEST(ControlContract, ListRowsKeepTheirTextsImageDataAndSelection) {
    platform::list_control& list = this->controls.list;
    EXPECT_EQ(list.row(0), nullptr);
    platform::list_row* row = list.add_row();
    int payload = 0;
    list.set_caption(row, u"report.txt");
    list.add_sub_item(row, u"9 KB");
    list.add_sub_item(row, u"File \".TXT\"");
    list.set_image(row, 36);
    list.set_data(row, &payload);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.row(0), row);
    EXPECT_EQ(list.row(1), nullptr);
    EXPECT_EQ(list.caption(row), u"report.txt");
    EXPECT_EQ(list.sub_item_count(row), 2);
    EXPECT_EQ(list.sub_item(row, 1), u"File \".TXT\"");
    // Index 2 equals the sub-item count and -1 is negative; both read as an empty string.
    EXPECT_EQ(list.sub_item(row, 2), u"");
    EXPECT_EQ(list.sub_item(row, -1), u"");
    EXPECT_EQ(list.image(row), 36);
    EXPECT_EQ(list.data(row), &payload);
    EXPECT_FALSE(list.selected(row));
    list.set_selected(row, true);
    EXPECT_TRUE(list.selected(row));
    list.set_selected(row, false);
    EXPECT_FALSE(list.selected(row));
    // set_sub_items replaces the two earlier sub-items outright, so the count becomes three.
    list.set_sub_items(row, {u"1 KB", u"Folder", u"01.02.2024 10:00:00"});
    EXPECT_EQ(list.sub_item_count(row), 3);
    EXPECT_EQ(list.sub_item(row, 0), u"1 KB");
    EXPECT_EQ(list.sub_item(row, 2), u"01.02.2024 10:00:00");
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

// A new order moves the rows with their selection; an order that does not name every row once
// changes nothing.
TYPED_TEST(ControlContract, ArrangingRowsKeepsEveryRowAndItsSelection) {
    platform::list_control& list = this->controls.list;
    for (const char16_t* name : {u"d", u"b", u"e", u"a", u"c"}) list.set_caption(list.add_row(), name);
    list.set_selected(list.row(1), true);  // "b"
    list.set_selected(list.row(2), true);  // "e"
    const auto captions = [&list] {
        std::vector<std::u16string> order;
        std::vector<std::u16string> chosen;
        for (int i = 0; i < list.count(); ++i) {
            order.push_back(list.caption(list.row(i)));
            if (list.selected(list.row(i))) chosen.push_back(list.caption(list.row(i)));
        }
        return std::pair(order, chosen);
    };
    const auto [before, chosen_before] = captions();
    platform::list_row* d = list.row(0);
    platform::list_row* b = list.row(1);
    platform::list_row* e = list.row(2);
    platform::list_row* a = list.row(3);
    platform::list_row* c = list.row(4);
    for (const std::vector<platform::list_row*>& wrong :
         {std::vector<platform::list_row*>{a, b, c, d}, {a, b, c, d, d}, {a, b, c, d, e, a}}) {
        list.arrange(wrong);
        EXPECT_EQ(captions().first, before);
    }
    list.arrange({a, b, c, d, e});
    const auto [after, chosen_after] = captions();
    EXPECT_EQ(after, (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"e"}));
    // The selection moves with its rows: b and e stay selected after moving from rows 1 and 2 to
    // rows 1 and 4.
    EXPECT_EQ(chosen_after, (std::vector<std::u16string>{u"b", u"e"}));
    EXPECT_EQ(chosen_before, (std::vector<std::u16string>{u"b", u"e"}));
}

TYPED_TEST(ControlContract, ColumnsAndHeaderClicks) {
    platform::list_control& list = this->controls.list;
    // Each column is given a caption, a width, an alignment and a fourth value that the test never
    // checks.
    list.add_column({u"File Name", 270, platform::column_alignment::left, 1});
    list.add_column({u"Size", 80, platform::column_alignment::right, 2});
    EXPECT_EQ(list.column_count(), 2);
    EXPECT_EQ(list.column(1).caption, u"Size");
    EXPECT_EQ(list.column(1).alignment, platform::column_alignment::right);
    std::vector<int> clicked;
    list.set_column_click_handler([&clicked](int column) { clicked.push_back(column); });
    // Goes through Controls::click, each implementation's way of firing a header click. The
    // handler must see the columns in click order.
    this->controls.click(1);
    this->controls.click(0);
    EXPECT_EQ(clicked, (std::vector<int>{1, 0}));
}

}  // namespace
}  // namespace kvl::app
