/*
 * Builds the item tree's group, source, command and folder nodes and the file list beside them,
 * and sets the order both are shown in. The rows added to the list are owned by list_items, and
 * each list row's data points at its owned row, which row_of reads back. A folder listing feeds
 * each row through listing_sink, which shows the row, adds a tree node for a folder and stops once
 * cancel_requested is set; finish_listing then sorts. A row's rank packs its subtype and whether
 * it has the last-in-order image into one number that breaks ties in column sorts.
 */
#include "items/kvl_file_item_manager.h"

#include "core/format.h"
#include "core/robust_sort.h"
#include "core/text.h"
#include "platform/text_case.h"
#include "platform/ui.h"
#include "scan/xfs_nodes.h"

namespace kvl {

namespace {

// Every item starts with no subtype; callers set the subtype and any other fields afterwards.
file_item make_item(int32_t type, int64_t position, const std::u16string& source) {
    file_item item;
    item.type = type;
    item.subtype = FILE_ITEM_SUBTYPE_NONE;
    item.position = position;
    item.source = source;
    return item;
}

}  // namespace

kvl_file_item_manager::handle kvl_file_item_manager::add_group_item(const std::u16string& caption,
                                                                    handle parent) {
    // A group takes its parent's source, so that actions under it read the same source; a node at
    // the top level gets an empty source.
    const std::u16string source = parent ? parent->data.item.source : u"";
    return add_node(caption, make_item(FILE_ITEM_TYPE_GROUP, 0, source), parent, false);
}

kvl_file_item_manager::handle kvl_file_item_manager::add_source_item(const std::u16string& source,
                                                                     const std::u16string& caption,
                                                                     handle parent) {
    // A source node starts at position 0; add_folder_node then overwrites this with the folder
    // row's position.
    return add_node(caption, make_item(FILE_ITEM_TYPE_SRC_ITEM, 0, source), parent, false);
}

kvl_file_item_manager::handle kvl_file_item_manager::add_command_item(int64_t command, handle parent) {
    // A command node's position holds the command code, which draw_node compares with
    // COMMAND_RESCAN.
    const std::u16string source = parent ? parent->data.item.source : u"";
    return add_node(command_caption(command), make_item(FILE_ITEM_TYPE_COMMAND, command, source), parent,
                    false);
}

void kvl_file_item_manager::bind(platform::tree_control* tree, platform::list_control* list,
                                 platform::status_bar* status) {
    // The tree draws through draw_node. The list's column sort breaks ties by row rank, and a row
    // with no file_row data gets NO_RANK, which compares as equal.
    status_bar = status;
    bind_view(tree);
    if (tree)
        tree->set_draw_handler(
            [this](platform::tree_item* node, bool selected) { return draw_node(node, selected); });
    list_view = list;
    columns.bind(list);
    columns.set_comparator(
        [this](platform::list_row* row) {
            const file_row* shown = row_of(row);
            return shown ? row_rank(shown->item, shown->image) : NO_RANK;
        },
        compare_row_ranks);
    // The list starts with the plain file-list columns, without the hidden info column that the
    // search results have.
    add_file_list_columns(columns, false);
}

void add_file_list_columns(lw_columns& columns, bool search_results) {
    // The search results' hidden "~info" column comes before "~full_size" and moves the byte-count
    // column one place right, from 6 to 7.
    const int full_size = search_results ? COLUMN_FULL_SIZE + 1 : COLUMN_FULL_SIZE;
    columns.add_column(u"File Name", COLUMN_TEXT, 270, NO_COLUMN, NO_COLUMN);
    // Size shows text but sorts by the hidden byte-count column at full_size.
    columns.add_column(u"Size", COLUMN_SIZE, 80, full_size, NO_COLUMN);
    // Rows of equal type fall back to the File Name column.
    columns.add_column(u"Type", COLUMN_TEXT, 100, NO_COLUMN, COLUMN_NAME);
    columns.add_column(u"Date Created", COLUMN_DATE, 120, NO_COLUMN, NO_COLUMN);
    columns.add_column(u"Date Modified", COLUMN_DATE, 120, NO_COLUMN, NO_COLUMN);
    columns.add_column(u"Date Accessed", COLUMN_DATE, 120, NO_COLUMN, NO_COLUMN);
    if (search_results) columns.add_column(u"~info", COLUMN_TEXT, 0, NO_COLUMN, NO_COLUMN);
    // Zero-width columns exist only to hold values for sorting.
    columns.add_column(u"~full_size", COLUMN_INTEGER, 0, NO_COLUMN, NO_COLUMN);
}

void kvl_file_item_manager::set_images(handle node, int image, int selected_image) {
    // Nothing is done for a node without a control node, or when no view is bound.
    if (!node || !node->data.view_node || !view()) return;
    view()->set_image(node->data.view_node, image);
    view()->set_selected_image(node->data.view_node, selected_image);
}

void kvl_file_item_manager::sort_children(handle node) {
    // The root goes on even without a control node; any other node without one is left alone.
    if (!node || !view() || (!node->data.view_node && node != root())) return;
    view()->sort_children(node->data.view_node, [this](platform::tree_item* a, platform::tree_item* b) {
        return compare_nodes(a, b);
    });
}

int kvl_file_item_manager::compare_nodes(platform::tree_item* a, platform::tree_item* b) const {
    const auto* first = static_cast<const tree_node*>(view()->data(a));
    const auto* second = static_cast<const tree_node*>(view()->data(b));
    if (first && second) {
        const file_item& one = first->data.item;
        const file_item& two = second->data.item;
        // When the types differ, a source item goes after the other node.
        if (one.type != two.type) return one.type == FILE_ITEM_TYPE_SRC_ITEM ? 1 : -1;
        const int image_one = view()->image(a);
        // For the same type with different images, the last-in-order image goes after the other.
        // Otherwise the names decide, ignoring case.
        if (image_one != view()->image(b)) return image_one == IMAGE_LAST_IN_ORDER ? 1 : -1;
    }
    return platform::compare_no_case(view()->text(a), view()->text(b));
}

platform::draw_style kvl_file_item_manager::draw_node(platform::tree_item* node, bool selected) const {
    platform::draw_style style;
    const auto* data = view() ? static_cast<const tree_node*>(view()->data(node)) : nullptr;
    if (!data) return style;
    const file_item& item = data->data.item;
    if (item.type == FILE_ITEM_TYPE_COMMAND) {
        // Unselected commands take a fixed colour; the rescan command is bold whether or not it is
        // selected.
        if (!selected) style = {true, 0x000080, false, 0};
        if (item.position == COMMAND_RESCAN) style.bold = true;
    } else if (item.type == FILE_ITEM_TYPE_GROUP) {
        // Groups draw in a 9-point font, and in grey unless selected.
        style.font_size = 9;
        if (!selected) {
            style.has_color = true;
            style.color = 0x757575;
        }
    }
    return style;
}

void kvl_file_item_manager::empty_list() {
    // The control is cleared first because its rows' data points into the owned rows that
    // list_items frees.
    if (list_view) list_view->clear();
    list_items.clear();
}

platform::list_row* kvl_file_item_manager::add_list_row(const std::u16string& caption,
                                                        const file_item& item) {
    file_row shown;
    shown.caption = caption;
    shown.item = item;
    // This overload sets only the caption; the sub-items and the image are left unset.
    return add_owned_row(std::make_unique<file_row>(std::move(shown)));
}

platform::list_row* kvl_file_item_manager::add_list_row(const file_row& shown) {
    // The row is copied into owned storage, and then its sub-items and image are filled in.
    platform::list_row* row = add_owned_row(std::make_unique<file_row>(shown));
    list_view->set_sub_items(row, row_sub_items(shown));
    list_view->set_image(row, shown.image);
    return row;
}

platform::list_row* kvl_file_item_manager::add_owned_row(std::unique_ptr<file_row> shown) {
    platform::list_row* row = list_view->add_row();
    list_view->set_caption(row, shown->caption);
    // The owned item records its list row, so that set_shown_size can reach the control row from
    // the item.
    shown->item.list_item = row;
    // The pointer stays valid after the move into list_items, because it points to the heap object
    // that the unique_ptr owns.
    list_view->set_data(row, shown.get());
    list_items.push_back(std::move(shown));
    return row;
}

const file_row* kvl_file_item_manager::row_of(platform::list_row* row) const {
    return list_view && row ? static_cast<const file_row*>(list_view->data(row)) : nullptr;
}

void kvl_file_item_manager::set_shown_size(int64_t bytes) {
    if (!list_view) return;
    for (const std::unique_ptr<file_row>& shown : list_items) {
        // Only rows selected in the control change. Both the byte count that sorting reads and the
        // shown text are updated, and then the sub-items are rewritten.
        if (!shown->item.list_item || !list_view->selected(shown->item.list_item)) continue;
        shown->size = bytes;
        shown->size_text = format_size_kb(bytes);
        list_view->set_sub_items(shown->item.list_item, row_sub_items(*shown));
    }
}

const file_row* kvl_file_item_manager::first_selected() const {
    // Rows are scanned in display order; a selected row without data gives null rather than the
    // next selected row.
    for (int i = 0; list_view && i < list_view->count(); ++i)
        if (list_view->selected(list_view->row(i))) return row_of(list_view->row(i));
    return nullptr;
}

void kvl_file_item_manager::selection(std::vector<file_row>& chosen, std::vector<file_row>& shown) const {
    chosen.clear();
    shown.clear();
    for (int i = 0; list_view && i < list_view->count(); ++i) {
        platform::list_row* row = list_view->row(i);
        const file_row* data = row_of(row);
        if (!data) continue;
        // Every row with data is copied into shown, and chosen copies only the selected ones, so
        // each entry in chosen also appears in shown.
        shown.push_back(*data);
        if (list_view->selected(row)) chosen.push_back(shown.back());
    }
}

kvl_file_item_manager::handle kvl_file_item_manager::add_folder_node(const file_row& row,
                                                                     platform::list_row* list_row,
                                                                     handle parent) {
    // The folder node takes the parent's source, not the row's, so parent must not be null.
    const handle node = add_source_item(parent->data.item.source, row.caption, parent);
    node->data.item.position = row.item.position;
    // An exFAT folder's data length and NoFatChain flag (see exfat_listing.h) read it again.
    node->data.item.value2 = row.item.value2;
    node->data.item.value3 = row.item.value3;
    node->data.item.deleted = row.item.deleted;
    node->data.item.in_deleted_folder = row.item.in_deleted_folder;
    // The placeholder child makes the node expandable before its contents are listed.
    add_placeholder(node);
    // The last-in-order image is kept as both images, so that sort_children puts the node after
    // its equals.
    if (row.image == IMAGE_LAST_IN_ORDER)
        set_images(node, IMAGE_LAST_IN_ORDER, IMAGE_LAST_IN_ORDER);
    else
        set_images(node, row.item.deleted ? IMAGE_DELETED_FOLDER : IMAGE_FOLDER, IMAGE_FOLDER_SELECTED);
    // This links the owned row back to its tree node, which lets the list's row lead to the
    // folder.
    if (list_row) static_cast<file_row*>(list_view->data(list_row))->item.tree_node = node;
    return node;
}

row_sink kvl_file_item_manager::listing_sink(handle parent) {
    // The sink captures this and parent, so it must not outlive the manager or the parent node.
    return [this, parent](const file_row& row) {
        platform::list_row* shown = add_list_row(row);
        if (row.is_folder()) add_folder_node(row, shown, parent);
        // Pending window messages are processed after each row, which is when Esc can set
        // cancel_requested; returning false stops the listing.
        platform::ui().pump->process_pending();
        return !cancel_requested;
    };
}

void kvl_file_item_manager::finish_listing(handle parent) {
    // Sorting on Type breaks ties on the File Name column.
    columns.sort_on_column(COLUMN_TYPE);
    sort_children(parent);
}

uint32_t row_rank(const file_item& item, int image) {
    // Bit 0 is the last-in-order flag and bits 1 to 30 hold the subtype masked to 30 bits, so a
    // rank never reaches NO_RANK. For example, subtype 3 with IMAGE_LAST_IN_ORDER gives 3<<1|1 =
    // 7.
    return (static_cast<uint32_t>(item.subtype) & 0x3FFFFFFF) << 1 | (image == IMAGE_LAST_IN_ORDER ? 1u : 0u);
}

int compare_row_ranks(uint32_t a, uint32_t b) {
    // A row without an item compares as equal to any row.
    if (a == NO_RANK || b == NO_RANK) return 0;
    const uint32_t subtype_a = a >> 1;
    const uint32_t subtype_b = b >> 1;
    // For the same subtype, the result is 1 when a carries the last-in-order flag and 0 otherwise.
    if (subtype_a == subtype_b) return (a & 1) ? 1 : 0;
    // For different subtypes, a goes first when its subtype is not NONE, and b goes first
    // otherwise.
    return subtype_a != FILE_ITEM_SUBTYPE_NONE ? -1 : 1;
}

void sort_file_rows(std::vector<file_row>& rows, int column) {
    // This is built once: with no bound control, add_column only records the column tags that
    // compare_rows follows.
    static const lw_columns file_list = [] {
        lw_columns columns;
        add_file_list_columns(columns, false);
        return columns;
    }();
    // Only text columns keep a view of their text, and those texts are the row's own.
    const auto cell = [](const file_row& row, int index, int type) {
        return read_cell(as_view(row_cell_of(row, index)), type);
    };
    const auto tie = [](const file_row& a, const file_row& b) {
        // Ties fall back to the same rank order that the list uses.
        return compare_row_ranks(row_rank(a.item, a.image), row_rank(b.item, b.image));
    };
    // This uses the same robust sort that lw_columns::sort applies to the list.
    robust_sort(rows, [&](const file_row& a, const file_row& b) {
        return file_list.compare_rows(a, b, column, cell, tie);
    });
}

std::vector<file_row> found_file_rows(const kvl_file_item_manager::tree_node& node, const xfs_nodes& formats,
                                      icon_cache& icons) {
    std::vector<file_row> rows;
    // Hits are numbered from 1 in child order. The third hit's caption, for example, is its
    // description, a space, 3 and its extension.
    int64_t n = 1;
    for (const auto& child : node.children) {
        const file_item& hit = child->data.item;
        // value3 indexes the format table. A value out of range, negative included, leaves the
        // description and extension empty, so the caption becomes just " n".
        const bool known = hit.value3 >= 0 && hit.value3 < static_cast<int64_t>(formats.nodes.size());
        const std::u16string description =
            known ? formats.nodes[static_cast<size_t>(hit.value3)].description : u"";
        const std::u16string extension =
            known ? formats.nodes[static_cast<size_t>(hit.value3)].extension : u"";
        file_row row;
        row.caption = description + u" " + decimal(n++) + extension;
        row.item = hit;
        // Hits are shown as files whose subtype marks them as low-level search results, and value2
        // holds their byte length.
        row.item.type = FILE_ITEM_TYPE_FILE;
        row.item.subtype = FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER;
        row.size = hit.value2;
        row.size_text = format_size_kb(hit.value2);
        // deleted_look is cleared before each lookup. An index of -1 falls back to the
        // unknown-found-file image.
        icons.deleted_look = false;
        const int image = icons.icon_index(extension);
        row.image = image == -1 ? IMAGE_UNKNOWN_FOUND_FILE : image;
        row.type = file_type_text(row.caption, false);
        // A partial file says so where its kind is shown, in the list and in every output.
        if (hit.cut) row.type += u" (cut)";
        rows.push_back(std::move(row));
    }
    return rows;
}

void kvl_file_item_manager::list_found_files(handle node, const xfs_nodes& formats) {
    // The flag is reset first, so an earlier Esc does not stop this listing. All rows are built up
    // front and then added one at a time, with pending messages processed between them.
    cancel_requested = false;
    for (const file_row& row : found_file_rows(*node, formats, icons)) {
        if (cancel_requested) break;
        add_list_row(row);
        platform::ui().pump->process_pending();
    }
}

}  // namespace kvl
