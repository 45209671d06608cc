#pragma once

#include <QTreeWidget>

#include "platform/tree_control.h"
#include "tree_images.h"

// The item tree over a Qt tree widget: each node is a widget item the widget owns, so removing a
// node removes its subtree with it.
namespace kvl::app {

class qt_tree_control final : public platform::tree_control {
  public:
    qt_tree_control(QTreeWidget& widget, const tree_images& images);
    ~qt_tree_control() override;

    platform::tree_item* add(platform::tree_item* parent, const std::u16string& text) override;
    void remove_children(platform::tree_item* item) override;
    std::vector<platform::tree_item*> children(platform::tree_item* item) const override;
    platform::tree_item* parent(platform::tree_item* item) const override;
    void set_text(platform::tree_item* item, const std::u16string& text) override;
    std::u16string text(platform::tree_item* item) const override;
    void set_image(platform::tree_item* item, int image) override;
    int image(platform::tree_item* item) const override;
    void set_selected_image(platform::tree_item* item, int image) override;
    int selected_image(platform::tree_item* item) const override;
    void set_data(platform::tree_item* item, void* data) override;
    void* data(platform::tree_item* item) const override;
    void expand(platform::tree_item* item) override;
    void sort_children(platform::tree_item* item, const compare_fn& compare) override;
    void select(platform::tree_item* item) override;
    platform::tree_item* selected() const override;
    void set_draw_handler(draw_fn handler) override;

    // The core's node behind a widget item, and back.
    static platform::tree_item* node_of(QTreeWidgetItem* item);
    static QTreeWidgetItem* widget_item(platform::tree_item* item);

  private:
    class node;
    class delegate;
    void refresh_icon(platform::tree_item* item);

    QTreeWidget& widget_;
    const tree_images& images_;
    draw_fn draw_;
};

}  // namespace kvl::app
