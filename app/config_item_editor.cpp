/*
 * Implements the in-place editors of the Options list. attach looks up the selected row's setting
 * by the name stored under SETTING_NAME_ROLE. It creates the editor's control on the list's
 * viewport the first time and reuses it for every later row, sets it over the value cell and loads
 * the setting into it. Each control's change signal calls store, which writes into the conf_item
 * and the row's second column. detach hides the control and forgets the row, so a signal that
 * arrives later stores nothing.
 */
#include "config_item_editor.h"

#include "qt_text.h"

namespace kvl::app {

bool base_config_item_editor::attach(QTreeWidget& list) {
    QTreeWidgetItem* row = list.currentItem();
    // A current row that is not also selected gets no editor.
    if (!row || !row->isSelected()) return false;
    const auto found = items_.find(from_qt(row->data(0, SETTING_NAME_ROLE).toString()));
    // A row without a stored name, a name missing from the map, or a setting this editor rejects
    // all return false, which leaves the caller free to try the next editor.
    if (row->data(0, SETTING_NAME_ROLE).isNull() || found == items_.end() || !applies(found->second))
        return false;
    if (!control_) control_ = make_control(list.viewport());
    row_ = row;
    editing_ = &found->second;
    const QRect cell = list.visualItemRect(row);
    control_->setGeometry(place(cell, list.columnWidth(0), list.columnWidth(1)));
    {
        // Without blocking, filling the control would emit its change signal, and store would
        // write the loaded value straight back and retext the row.
        const QSignalBlocker quiet(control_);
        load(*editing_);
    }
    control_->show();
    control_->raise();
    control_->setFocus();
    return true;
}

void base_config_item_editor::detach() {
    if (control_) control_->hide();
    editing_ = nullptr;
    row_ = nullptr;
}

void base_config_item_editor::store(const std::u16string& value, const QString& text) {
    // Controls can still emit after detach hides them, and this check makes those signals
    // harmless.
    if (!editing_ || !row_) return;
    editing_->value = any_type(value);
    row_->setText(1, text);
    row_->setToolTip(1, text);
}

namespace {

// The drop-downs start a little left of the cell's text, as a drop-down's frame needs.
QRect drop_down_place(const QRect& row, int first_width, int second_width) {
    return {first_width + 3, row.top(), second_width - 6, row.height()};
}

}  // namespace

QWidget* config_item_editor_array::make_control(QWidget* parent) {
    box_ = new QComboBox(parent);
    box_->setAccessibleName(QStringLiteral("Choice"));
    // The index maps onto the choices in the map's key order, the same order load adds captions,
    // so index 1 of {a, b, c} stores key b. An index of -1, meaning no selection, stores nothing.
    QObject::connect(box_, &QComboBox::currentIndexChanged, box_, [this](int index) {
        if (!editing_ || index < 0) return;
        auto key = editing_->choices.begin();
        std::advance(key, std::min<size_t>(static_cast<size_t>(index), editing_->choices.size() - 1));
        store(key->first, to_qt(key->second));
    });
    return box_;
}

// A value that is none of the keys selects nothing.
void config_item_editor_array::load(const conf_item& item) {
    box_->clear();
    int selected = -1;
    for (const auto& [key, caption] : item.choices) {
        // count() before addItem is the index this caption is about to take.
        if (key == item.value.text()) selected = box_->count();
        box_->addItem(to_qt(caption));
    }
    box_->setCurrentIndex(selected);
}

QRect config_item_editor_array::place(const QRect& row, int first_width, int second_width) const {
    return drop_down_place(row, first_width, second_width);
}

QWidget* config_item_editor_bool::make_control(QWidget* parent) {
    box_ = new QComboBox(parent);
    box_->setAccessibleName(QStringLiteral("True or false"));
    box_->addItems({QStringLiteral("true"), QStringLiteral("false")});
    QObject::connect(box_, &QComboBox::currentIndexChanged, box_,
                     [this](int index) { store(index == 1 ? u"false" : u"true", box_->currentText()); });
    return box_;
}

void config_item_editor_bool::load(const conf_item& item) {
    box_->setCurrentIndex(item.value.text() == u"true" ? 0 : 1);
}

QRect config_item_editor_bool::place(const QRect& row, int first_width, int second_width) const {
    return drop_down_place(row, first_width, second_width);
}

QWidget* config_item_editor_text::make_control(QWidget* parent) {
    edit_ = new QLineEdit(parent);
    edit_->setFrame(false);
    edit_->setAccessibleName(QStringLiteral("Value"));
    // Every keystroke stores, so the setting always holds the text as shown.
    QObject::connect(edit_, &QLineEdit::textChanged, edit_,
                     [this](const QString& text) { store(from_qt(text), text); });
    return edit_;
}

void config_item_editor_text::load(const conf_item& item) {
    // The same control serves every row, so read-only is set again on each load.
    edit_->setReadOnly(item.is_read_only());
    edit_->setText(to_qt(item.value.text()));
}

QRect config_item_editor_text::place(const QRect& row, int first_width, int second_width) const {
    return {first_width + 6, row.top() + 1, second_width - 6, row.height() - 3};
}

}  // namespace kvl::app
