#pragma once

#include <memory>
#include <vector>

#include "items/file_item.h"
#include "items/file_row.h"
#include "items/file_types.h"
#include "items/gui_tree.h"
#include "items/lw_columns.h"
#include "platform/list_control.h"

namespace kvl {

class xfs_nodes;

// The file list's columns: caption and six sub-items.
inline constexpr int COLUMN_NAME = 0;
inline constexpr int COLUMN_SIZE_TEXT = 1;
inline constexpr int COLUMN_TYPE = 2;
inline constexpr int COLUMN_FULL_SIZE = 6;

// The columns of the file list; the search results have a hidden "~info" column before the byte count.
void add_file_list_columns(lw_columns& columns, bool search_results);

// The file list's order of two rows by their items: folders (and other items with a subtype)
// before plain files; the "Lost files" row (image 39) after its equals. A row's rank holds what
// that order reads of it; a row without an item has NO_RANK, which compares as 0.
inline constexpr uint32_t NO_RANK = 0xFFFFFFFF;
uint32_t row_rank(const file_item& item, int image);
int compare_row_ranks(uint32_t a, uint32_t b);
// Orders rows as the file list orders them when sorted on a column, ascending.
void sort_file_rows(std::vector<file_row>& rows, int column);

// The item tree with the file list beside it: the list control, the rows' items and the Esc flag.
class kvl_file_item_manager : public gui_tree<file_item> {
  public:
    handle add_group_item(const std::u16string& caption, handle parent);
    handle add_source_item(const std::u16string& source, const std::u16string& caption, handle parent);
    handle add_command_item(int64_t command, handle parent);

    void bind(platform::tree_control* tree, platform::list_control* list, platform::status_bar* status);

    // Sets both images of a node's control node, if it has one.
    void set_images(handle node, int image, int selected_image);
    // Orders a node's control children: groups and commands before sources, image 39 last among
    // equals, then by text regardless of case.
    void sort_children(handle node);
    int compare_nodes(platform::tree_item* a, platform::tree_item* b) const;
    platform::draw_style draw_node(platform::tree_item* node, bool selected) const;

    // Clears the list control and deletes the items of its rows.
    void empty_list();
    // Appends a row showing item; the list's owned rows take a copy whose item the row points to.
    platform::list_row* add_list_row(const std::u16string& caption, const file_item& item);
    // Appends a row with all its texts and its image.
    platform::list_row* add_list_row(const file_row& row);
    // The row a list row shows, or null.
    const file_row* row_of(platform::list_row* row) const;
    // Gives every selected row the byte count and "Size" text of bytes; the item keeps its length.
    void set_shown_size(int64_t bytes);
    // The first row the user selected, in the list's order, or null.
    const file_row* first_selected() const;
    // The rows the user selected and all the rows the list shows, in the list's order.
    void selection(std::vector<file_row>& chosen, std::vector<file_row>& shown) const;
    // A folder row's node under parent: captioned as the row, its position the row's, with a
    // placeholder child so that it shows it can be opened; the row's item is linked to it.
    handle add_folder_node(const file_row& row, platform::list_row* list_row, handle parent);
    // What a folder's listing does with each of its rows: shows it, makes a folder's node under
    // parent, lets the window handle what is pending, and goes on until Esc.
    row_sink listing_sink(handle parent);
    // Sorts the list on its type column and the parent's nodes by name, as every folder listing ends.
    void finish_listing(handle parent);
    // One row per hit stored under a low-level search folder.
    void list_found_files(handle node, const xfs_nodes& formats);

    platform::status_bar* status_bar = nullptr;
    platform::list_control* list_view = nullptr;
    lw_columns columns;
    icon_cache icons;
    bool cancel_requested = false;
    // The rows now in the file list; each list row's data is its row here.
    std::vector<std::unique_ptr<file_row>> list_items;

  private:
    platform::list_row* add_owned_row(std::unique_ptr<file_row> shown);
};

// The rows of the hits stored under a low-level search folder, numbered from 1 in tree order.
std::vector<file_row> found_file_rows(const kvl_file_item_manager::tree_node& node, const xfs_nodes& formats,
                                      icon_cache& icons);

}  // namespace kvl
