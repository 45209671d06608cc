/*
 * Keeps tree nodes and list rows in memory and hands callers the base tree_item and list_row
 * pointers, which each accessor casts back to node or entry. Each node owns its children through
 * unique_ptr vectors and keeps a raw parent pointer, so clearing a child vector destroys whole
 * subtrees. A null item stands for the top level. Sorting and arranging move the owning pointers
 * within their vectors, so the objects keep their addresses and pointers already handed out stay
 * valid while their order changes.
 */
#include "platform/memory/memory_controls.h"

#include <algorithm>
#include <unordered_map>

namespace kvl::platform {

// One tree item, owned by its parent's children vector or by top_, and with a null parent at the
// top level.
struct memory_tree_control::node final : tree_item {
    std::u16string text;
    int image = -1;
    int selected_image = -1;
    void* data = nullptr;
    bool expanded = false;
    node* parent = nullptr;
    std::vector<std::unique_ptr<node>> children;
};

// Defaulted here, where node is complete, so the vector of unique_ptr<node> can be destroyed.
memory_tree_control::memory_tree_control() = default;
memory_tree_control::~memory_tree_control() = default;

// Unchecked cast: item must have come from this control's add, and the field accessors need it
// non-null.
memory_tree_control::node* memory_tree_control::as_node(tree_item* item) {
    return static_cast<node*>(item);
}

// A null item means the top level, so add(nullptr, ...) makes a top-level node.
std::vector<std::unique_ptr<memory_tree_control::node>>& memory_tree_control::children_of(tree_item* item) {
    return item ? as_node(item)->children : top_;
}

tree_item* memory_tree_control::add(tree_item* parent, const std::u16string& text) {
    auto fresh = std::make_unique<node>();
    fresh->text = text;
    // as_node(nullptr) is nullptr, so a top-level node gets no parent.
    fresh->parent = as_node(parent);
    node* made = fresh.get();
    children_of(parent).push_back(std::move(fresh));
    return made;
}

void memory_tree_control::remove_children(tree_item* item) {
    // The selection goes with the node that held it.
    for (node* n = as_node(selected_); n; n = n->parent)
        if (n->parent == as_node(item)) {
            // Reached when the selection or one of its ancestors is a direct child of item. For
            // example, with selection C, C's parent B and B's parent item, the test holds at n =
            // B, so the pointer is dropped before clear destroys B and C. With a null item, every
            // selection reaches a top-level node and is cleared.
            selected_ = nullptr;
            break;
        }
    // Destroys the children and, through their own vectors, every descendant.
    children_of(item).clear();
}

std::vector<tree_item*> memory_tree_control::children(tree_item* item) const {
    // Copies out raw pointers; the control keeps ownership.
    const auto& kids = item ? as_node(item)->children : top_;
    std::vector<tree_item*> out;
    for (const auto& child : kids) out.push_back(child.get());
    return out;
}

tree_item* memory_tree_control::parent(tree_item* item) const {
    return as_node(item)->parent;
}
void memory_tree_control::set_text(tree_item* item, const std::u16string& text) {
    as_node(item)->text = text;
}
std::u16string memory_tree_control::text(tree_item* item) const {
    return as_node(item)->text;
}
void memory_tree_control::set_image(tree_item* item, int image) {
    as_node(item)->image = image;
}
int memory_tree_control::image(tree_item* item) const {
    return as_node(item)->image;
}
void memory_tree_control::set_selected_image(tree_item* item, int image) {
    as_node(item)->selected_image = image;
}
int memory_tree_control::selected_image(tree_item* item) const {
    return as_node(item)->selected_image;
}
void memory_tree_control::set_data(tree_item* item, void* data) {
    as_node(item)->data = data;
}
void* memory_tree_control::data(tree_item* item) const {
    return as_node(item)->data;
}
void memory_tree_control::expand(tree_item* item) {
    as_node(item)->expanded = true;
}
bool memory_tree_control::expanded(tree_item* item) const {
    return as_node(item)->expanded;
}
void memory_tree_control::select(tree_item* item) {
    selected_ = item;
}

// Only the owning pointers move, so the nodes keep their addresses; compare sees them as tree_item
// pointers.
void memory_tree_control::sort_children(tree_item* item, const compare_fn& compare) {
    robust_sort(children_of(item), [&](const std::unique_ptr<node>& a, const std::unique_ptr<node>& b) {
        return compare(a.get(), b.get());
    });
}

// With no handler set, returns a default-constructed draw_style.
draw_style memory_tree_control::draw(tree_item* item, bool is_selected) const {
    return draw_ ? draw_(item, is_selected) : draw_style{};
}

// One list row, owned by rows_.
struct memory_list_control::entry final : list_row {
    std::u16string caption;
    std::vector<std::u16string> sub_items;
    int image = -1;
    void* data = nullptr;
    bool selected = false;
};

memory_list_control::memory_list_control() = default;
memory_list_control::~memory_list_control() = default;
void memory_list_control::clear() {
    rows_.clear();
}

memory_list_control::entry* memory_list_control::as_entry(list_row* row) {
    return static_cast<entry*>(row);
}

list_row* memory_list_control::add_row() {
    rows_.push_back(std::make_unique<entry>());
    return rows_.back().get();
}

// A negative index or one past the end gives nullptr.
list_row* memory_list_control::row(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return rows_[static_cast<size_t>(index)].get();
}

void memory_list_control::set_caption(list_row* row, const std::u16string& caption) {
    as_entry(row)->caption = caption;
}
const std::u16string& memory_list_control::caption(list_row* row) const {
    return as_entry(row)->caption;
}
void memory_list_control::add_sub_item(list_row* row, const std::u16string& text) {
    as_entry(row)->sub_items.push_back(text);
}
void memory_list_control::set_sub_items(list_row* row, std::vector<std::u16string> texts) {
    as_entry(row)->sub_items = std::move(texts);
}
int memory_list_control::sub_item_count(list_row* row) const {
    return static_cast<int>(as_entry(row)->sub_items.size());
}
const std::u16string& memory_list_control::sub_item(list_row* row, int index) const {
    // Shared empty string for an index out of range, so the returned reference always refers to a
    // live object.
    static const std::u16string none;
    const auto& items = as_entry(row)->sub_items;
    return index >= 0 && static_cast<size_t>(index) < items.size() ? items[static_cast<size_t>(index)] : none;
}
void memory_list_control::set_image(list_row* row, int image) {
    as_entry(row)->image = image;
}
int memory_list_control::image(list_row* row) const {
    return as_entry(row)->image;
}
void memory_list_control::set_data(list_row* row, void* data) {
    as_entry(row)->data = data;
}
void* memory_list_control::data(list_row* row) const {
    return as_entry(row)->data;
}
void memory_list_control::set_selected(list_row* row, bool selected) {
    as_entry(row)->selected = selected;
}
bool memory_list_control::selected(list_row* row) const {
    return as_entry(row)->selected;
}

// Maps each row to its current index so rearrange can locate each pointer in order. A pointer that
// is not one of this list's rows gets rows_.size(), an index past every row.
void memory_list_control::arrange(const std::vector<list_row*>& order) {
    std::unordered_map<const list_row*, size_t> position;
    for (size_t i = 0; i < rows_.size(); ++i) position[rows_[i].get()] = i;
    rearrange(rows_, order, [&](list_row* row) {
        const auto found = position.find(row);
        return found == position.end() ? rows_.size() : found->second;
    });
}

// Nothing happens when no handler is set.
void memory_list_control::click_column(int index) {
    if (on_click_) on_click_(index);
}

}  // namespace kvl::platform
