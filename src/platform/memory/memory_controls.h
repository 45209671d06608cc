/*
 * Declares tree, list and status-bar controls that keep their contents in memory behind the
 * platform control interfaces. The tree and list define their node and entry types only in the
 * .cpp file, and callers hold only the tree_item and list_row pointers those types derive from.
 * Members outside the interfaces (expanded, draw, click_column and the status bar's public text)
 * let a test read or trigger what a window would show.
 */
#pragma once

#include <memory>
#include <vector>

#include "core/robust_sort.h"
#include "platform/list_control.h"
#include "platform/tree_control.h"

// In-memory tree and list controls: they keep exactly what the core put in them, so tests and the
// command line read what the window would show.
namespace kvl::platform {

// A null item passed to add, children or remove_children means the top level.
class memory_tree_control final : public tree_control {
  public:
    memory_tree_control();
    ~memory_tree_control() override;
    tree_item* add(tree_item* parent, const std::u16string& text) override;
    void remove_children(tree_item* item) override;
    std::vector<tree_item*> children(tree_item* item) const override;
    tree_item* parent(tree_item* item) const override;
    void set_text(tree_item* item, const std::u16string& text) override;
    std::u16string text(tree_item* item) const override;
    void set_image(tree_item* item, int image) override;
    int image(tree_item* item) const override;
    void set_selected_image(tree_item* item, int image) override;
    int selected_image(tree_item* item) const override;
    void set_data(tree_item* item, void* data) override;
    void* data(tree_item* item) const override;
    void expand(tree_item* item) override;
    void sort_children(tree_item* item, const compare_fn& compare) override;
    void select(tree_item* item) override;
    // Null when nothing is selected or after remove_children dropped the selection.
    tree_item* selected() const override { return selected_; }
    void set_draw_handler(draw_fn handler) override { draw_ = std::move(handler); }

    // Not an override, so callers need the concrete type to ask it.
    bool expanded(tree_item* item) const;
    // What the control would be told when it draws item.
    draw_style draw(tree_item* item, bool is_selected) const;

  private:
    // Complete only in the .cpp file, which is why the constructor and destructor are declared out
    // of line.
    struct node;
    std::vector<std::unique_ptr<node>>& children_of(tree_item* item);
    static node* as_node(tree_item* item);

    // Top-level nodes, each owning its subtree.
    std::vector<std::unique_ptr<node>> top_;
    // Non-owning; points into the tree or is null.
    tree_item* selected_ = nullptr;
    draw_fn draw_;
};

class memory_list_control final : public list_control {
  public:
    memory_list_control();
    ~memory_list_control() override;
    list_row* add_row() override;
    int count() const override { return static_cast<int>(rows_.size()); }
    list_row* row(int index) const override;
    void clear() override;
    void set_caption(list_row* row, const std::u16string& caption) override;
    const std::u16string& caption(list_row* row) const override;
    void add_sub_item(list_row* row, const std::u16string& text) override;
    void set_sub_items(list_row* row, std::vector<std::u16string> texts) override;
    int sub_item_count(list_row* row) const override;
    const std::u16string& sub_item(list_row* row, int index) const override;
    void set_image(list_row* row, int image) override;
    int image(list_row* row) const override;
    void set_data(list_row* row, void* data) override;
    void* data(list_row* row) const override;
    void set_selected(list_row* row, bool selected) override;
    bool selected(list_row* row) const override;
    void arrange(const std::vector<list_row*>& order) override;
    void add_column(const list_column& column) override { columns_.push_back(column); }
    int column_count() const override { return static_cast<int>(columns_.size()); }
    // at() throws std::out_of_range for a bad index, unlike row(), which returns nullptr.
    list_column column(int index) const override { return columns_.at(static_cast<size_t>(index)); }
    void set_column_click_handler(boost::function<void(int)> handler) override {
        on_click_ = std::move(handler);
    }

    // What a click on a column header does.
    void click_column(int index);

  private:
    struct entry;
    static entry* as_entry(list_row* row);

    // unique_ptr keeps each entry at a fixed address while the vector grows or is arranged, so
    // list_row pointers stay valid until clear().
    std::vector<std::unique_ptr<entry>> rows_;
    std::vector<list_column> columns_;
    boost::function<void(int)> on_click_;
};

// Keeps only the last text set, in a public field a test reads.
class memory_status_bar final : public status_bar {
  public:
    void set_text(const std::u16string& value) override { text = value; }
    std::u16string text;
};

}  // namespace kvl::platform
