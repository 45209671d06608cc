/*
 * Adapts a Qt tree widget to the core's tree_control. Every node the core sees is a node object
 * that is both a widget item and a platform::tree_item, so node_of and widget_item convert between
 * the two by static casts. Per-node image indexes and a data pointer live on the node, and its
 * icon is rebuilt from tree_images whenever an index changes. A delegate asks the draw handler for
 * each row's colour, weight and size while painting.
 */
#include "qt_tree_control.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include "core/robust_sort.h"
#include "palette_colour.h"
#include "qt_text.h"

namespace kvl::app {

// Fields start as no image (-1, which tree_images turns into an empty icon) and no data.
class qt_tree_control::node final : public QTreeWidgetItem, public platform::tree_item {
  public:
    int image = -1;
    int selected_image = -1;
    void* data = nullptr;
};

// Asks the core how to draw each node: its colour, weight and size.
class qt_tree_control::delegate final : public QStyledItemDelegate {
  public:
    // Holds a reference to the control's draw_ member, so a later set_draw_handler takes effect
    // without replacing the delegate.
    delegate(QObject* parent, const draw_fn& draw) : QStyledItemDelegate(parent), draw_(draw) {}

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base fills in the row's text, palette and font first; the draw style then only
        // overrides them.
        QStyledItemDelegate::initStyleOption(option, index);
        auto* view = qobject_cast<QTreeWidget*>(parent());
        // Without a draw handler the row keeps the default look.
        if (!draw_ || !view) return;
        QTreeWidgetItem* item = view->itemFromIndex(index);
        if (!item) return;
        const platform::draw_style style =
            draw_(node_of(item), (option->state & QStyle::State_Selected) != 0);
        if (style.has_color) {
            const QColor colour = readable_on(QColor::fromRgb(style.color), option->palette);
            // Setting both roles keeps the colour when the row is selected.
            option->palette.setColor(QPalette::Text, colour);
            option->palette.setColor(QPalette::HighlightedText, colour);
        }
        if (style.bold) option->font.setBold(true);
        if (style.font_size > 0) option->font.setPointSize(style.font_size);
    }

  private:
    const draw_fn& draw_;
};

qt_tree_control::qt_tree_control(QTreeWidget& widget, const tree_images& images)
    : widget_(widget), images_(images) {
    widget_.setItemDelegate(new delegate(&widget_, draw_));
}

qt_tree_control::~qt_tree_control() {
    // Installs a plain delegate so the widget no longer paints through one that refers to this
    // object's draw_.
    widget_.setItemDelegate(new QStyledItemDelegate(&widget_));
}

platform::tree_item* qt_tree_control::node_of(QTreeWidgetItem* item) {
    // Valid only for items made by add; any other widget item would be cast wrongly.
    return item ? static_cast<platform::tree_item*>(static_cast<node*>(item)) : nullptr;
}

QTreeWidgetItem* qt_tree_control::widget_item(platform::tree_item* item) {
    return item ? static_cast<QTreeWidgetItem*>(static_cast<node*>(item)) : nullptr;
}

platform::tree_item* qt_tree_control::add(platform::tree_item* parent, const std::u16string& text) {
    auto* made = new node;  // owned by the widget from here on
    made->setText(0, to_qt(text));
    // A null parent adds the node at the top level.
    if (parent)
        widget_item(parent)->addChild(made);
    else
        widget_.addTopLevelItem(made);
    return made;
}

void qt_tree_control::remove_children(platform::tree_item* item) {
    // A null item empties the whole tree.
    if (!item) {
        widget_.clear();
        return;
    }
    // Deleting a taken child deletes its own subtree as well.
    for (QTreeWidgetItem* child : widget_item(item)->takeChildren()) delete child;
}

std::vector<platform::tree_item*> qt_tree_control::children(platform::tree_item* item) const {
    std::vector<platform::tree_item*> out;
    // A null item stands for the top level.
    const int count = item ? widget_item(item)->childCount() : widget_.topLevelItemCount();
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out.push_back(node_of(item ? widget_item(item)->child(i) : widget_.topLevelItem(i)));
    return out;
}

platform::tree_item* qt_tree_control::parent(platform::tree_item* item) const {
    // A top-level node has no widget parent, so the result is null.
    return node_of(widget_item(item)->parent());
}

void qt_tree_control::set_text(platform::tree_item* item, const std::u16string& text) {
    widget_item(item)->setText(0, to_qt(text));
}
std::u16string qt_tree_control::text(platform::tree_item* item) const {
    return from_qt(widget_item(item)->text(0));
}

void qt_tree_control::set_image(platform::tree_item* item, int image) {
    static_cast<node*>(item)->image = image;
    refresh_icon(item);
}
int qt_tree_control::image(platform::tree_item* item) const {
    return static_cast<node*>(item)->image;
}
void qt_tree_control::set_selected_image(platform::tree_item* item, int image) {
    static_cast<node*>(item)->selected_image = image;
    refresh_icon(item);
}
int qt_tree_control::selected_image(platform::tree_item* item) const {
    return static_cast<node*>(item)->selected_image;
}

// One icon with a picture for the normal and one for the selected state.
void qt_tree_control::refresh_icon(platform::tree_item* item) {
    const node* n = static_cast<node*>(item);
    QIcon icon;
    // An index of -1 or past the list gives an empty icon, so that state gets no pixmap.
    const QIcon normal = images_.icon(n->image);
    const QIcon chosen = images_.icon(n->selected_image);
    if (!normal.isNull()) icon.addPixmap(normal.pixmap(16, 16), QIcon::Normal);
    if (!chosen.isNull()) icon.addPixmap(chosen.pixmap(16, 16), QIcon::Selected);
    widget_item(item)->setIcon(0, icon);
}

void qt_tree_control::set_data(platform::tree_item* item, void* data) {
    static_cast<node*>(item)->data = data;
}
void* qt_tree_control::data(platform::tree_item* item) const {
    return static_cast<node*>(item)->data;
}

void qt_tree_control::expand(platform::tree_item* item) {
    widget_item(item)->setExpanded(true);
}

// The children are taken out, ordered and put back; the selection and whether each child was
// open survive the move.
void qt_tree_control::sort_children(platform::tree_item* item, const compare_fn& compare) {
    // Taking the current item out would lose the selection, so it is remembered and set again at
    // the end.
    QTreeWidgetItem* chosen = widget_.currentItem();
    std::vector<QTreeWidgetItem*> kids;
    for (platform::tree_item* child : children(item)) kids.push_back(widget_item(child));
    std::vector<QTreeWidgetItem*> open;
    // Re-added items come back collapsed, so the open ones are recorded here and reopened after
    // the sort.
    for (QTreeWidgetItem* child : kids)
        if (child->isExpanded()) open.push_back(child);
    if (item) {
        widget_item(item)->takeChildren();
    } else {
        while (widget_.topLevelItemCount() > 0) widget_.takeTopLevelItem(0);
    }
    // The comparison is given the core's nodes, not widget items.
    robust_sort(kids,
                [&](QTreeWidgetItem* a, QTreeWidgetItem* b) { return compare(node_of(a), node_of(b)); });
    for (QTreeWidgetItem* child : kids) {
        if (item)
            widget_item(item)->addChild(child);
        else
            widget_.addTopLevelItem(child);
    }
    for (QTreeWidgetItem* child : open) child->setExpanded(true);
    if (chosen) widget_.setCurrentItem(chosen);
}

void qt_tree_control::select(platform::tree_item* item) {
    // A null item clears the current item.
    widget_.setCurrentItem(widget_item(item));
}

platform::tree_item* qt_tree_control::selected() const {
    return node_of(widget_.currentItem());
}

void qt_tree_control::set_draw_handler(draw_fn handler) {
    draw_ = std::move(handler);
    // Repaints so rows already on screen take the new styles.
    widget_.viewport()->update();
}

}  // namespace kvl::app
