/*
 * Builds the Options dialog from the store's working copy, edit_items, which is copied from items
 * when the dialog is made. group_settings sorts the working copy into groups, and fill turns each
 * group into a bold header row followed by one row per setting. layout places the list and buttons
 * from options_geometry on every resize. The three editors change the working copy, and
 * switch_editor puts one of them over the clicked row. apply copies the working copy back to
 * items, calls save and accepts; Cancel only rejects, so items stays as it was.
 */
#include "options_dialog.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "qt_text.h"

namespace kvl::app {

namespace {

// The items point into the config_items passed to group_settings, so they are valid only while
// that map is unchanged; fill passes the store's own edit_items, not a temporary.
struct setting_group {
    std::u16string name;
    std::vector<const conf_item*> items;
};

// Groups in the order their names first appear among the settings (by name); the settings without
// a group come first, under "General". Hidden settings are left out.
std::vector<setting_group> group_settings(const config_items& items) {
    std::vector<setting_group> groups;
    for (const auto& [name, item] : items) {
        if (item.is_invisible()) continue;
        // Groups are matched by their exact name, so names that differ only in surrounding white
        // space form separate groups, since fill trims only the caption it shows.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const setting_group& g) { return g.name == item.group; });
        if (group == groups.end()) group = groups.insert(groups.end(), setting_group{item.group, {}});
        group->items.push_back(&item);
    }
    const auto general =
        std::find_if(groups.begin(), groups.end(), [](const setting_group& g) { return g.name.empty(); });
    // Moves the unnamed group to the front and keeps the others in order: groups A, B, "" become
    // "", A, B.
    if (general != groups.end()) std::rotate(groups.begin(), general, general + 1);
    return groups;
}

// A choice setting shows its value's caption, and nothing for a value none of its keys is.
QString value_text(const conf_item& item) {
    // A setting with fewer than two choices shows its plain value text.
    if (item.choices.size() < 2) return to_qt(item.value.text());
    const auto found = item.choices.find(item.value.text());
    return found == item.choices.end() ? QString() : to_qt(found->second);
}

}  // namespace

// Worked example for a 720 by 480 window: list at (5,7) sized 692 by 399, OK at (541,414), Cancel
// at (622,414), first column 342 and second column 692 - 342 - 50 = 300.
options_geometry options_geometry::layout(int form_width, int form_height) {
    constexpr int d = 8;
    constexpr int e = 10;
    options_geometry g;
    g.list = QRect(5, 7, form_width - d - 20, form_height - e - 71);
    g.ok = QPoint(form_width - d - 171, form_height - e - 56);
    g.cancel = QPoint(form_width - d - 90, form_height - e - 56);
    // The constant lies just below 10/21, so a width of 420 gives 199, not 200.
    g.first_column =
        static_cast<int>(std::trunc(static_cast<long double>(form_width) * 0.47619047619047616L));
    g.second_column = g.list.width() - g.first_column - 50;
    return g;
}

options_dialog::options_dialog(config& store, std::function<bool(const config&)> save, QWidget* owner)
    : QDialog(owner), store_(store), save_(std::move(save)), list_(this), ok_(this), cancel_(this) {
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Sizes here are given as whole-window figures minus the frame, the same measure
    // options_geometry uses; the minimum of 259 by 219 gives a client area of 243 by 180.
    setMinimumSize(259 - options_geometry::frame_width, 219 - options_geometry::frame_height);
    // Wider than the first layout: the captions here are whole phrases.
    resize(720 - options_geometry::frame_width, 480 - options_geometry::frame_height);
    list_.setObjectName(QStringLiteral("ListView1"));
    list_.setAccessibleName(QStringLiteral("Settings"));
    list_.setColumnCount(3);
    list_.setHeaderHidden(true);
    list_.setRootIsDecorated(false);
    list_.setItemsExpandable(false);
    list_.setIndentation(0);
    list_.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_.setSelectionBehavior(QAbstractItemView::SelectRows);
    list_.setColumnWidth(2, 10);
    ok_.setText(QStringLiteral("OK"));
    ok_.setDefault(true);
    cancel_.setText(QStringLiteral("Cancel"));
    for (QPushButton* button : {&ok_, &cancel_}) button->setFixedSize(75, 23 + 2);
    connect(&ok_, &QPushButton::clicked, this, [this] { apply(); });
    connect(&cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(&list_, &QTreeWidget::itemClicked, this, [this] { switch_editor(); });
    // Copying items over the working copy on each construction drops any edits left from a dialog
    // that was cancelled.
    store_.edit_items = store_.items;
    // The order matters, because switch_editor gives the row to the first editor whose attach
    // accepts it.
    editors.push_back(std::make_unique<config_item_editor_array>(store_.edit_items));
    editors.push_back(std::make_unique<config_item_editor_bool>(store_.edit_items));
    editors.push_back(std::make_unique<config_item_editor_text>(store_.edit_items));
    fill();
    layout();
    // Centred on the primary screen's available area; with no primary screen the dialog stays
    // where Qt placed it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void options_dialog::fill() {
    QFont header_font = list_.font();
    header_font.setBold(true);
    // Rows as tall as a drop-down, so the editors fit over them.
    const int row_height = QComboBox().sizeHint().height();
    for (const setting_group& group : group_settings(store_.edit_items)) {
        auto* header = new QTreeWidgetItem(&list_);
        const std::u16string name = trim_white(group.name);
        header->setText(0, name.empty() ? QStringLiteral("General") : to_qt(name));
        header->setFont(0, header_font);
        // Header rows are only enabled, not selectable, so only setting rows can be selected.
        header->setFlags(Qt::ItemIsEnabled);
        header->setFirstColumnSpanned(true);
        for (const conf_item* item : group.items) {
            auto* row = new QTreeWidgetItem(header);
            row->setText(0, to_qt(item->caption));
            row->setToolTip(0, to_qt(item->caption));
            row->setText(1, value_text(*item));
            row->setToolTip(1, value_text(*item));
            // The setting's name is stored on column 0 under SETTING_NAME_ROLE; header rows carry
            // none.
            row->setData(0, SETTING_NAME_ROLE, to_qt(item->name));
            row->setSizeHint(0, QSize(0, row_height));
        }
    }
    // The items cannot be expanded by the user and have no decoration, so without this the setting
    // rows would stay hidden under their headers.
    list_.expandAll();
}

void options_dialog::layout() {
    // The frame is added back because options_geometry works in whole-window sizes.
    const options_geometry g = options_geometry::layout(width() + options_geometry::frame_width,
                                                        height() + options_geometry::frame_height);
    list_.setGeometry(g.list);
    ok_.move(g.ok);
    cancel_.move(g.cancel);
    list_.setColumnWidth(0, g.first_column);
    list_.setColumnWidth(1, g.second_column);
}

void options_dialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layout();
    // Detaching and attaching again lets any open editor follow the new column widths.
    switch_editor();
}

QWidget* options_dialog::active_editor() const {
    for (const auto& editor : editors)
        if (editor->control() && editor->control()->isVisible()) return editor->control();
    return nullptr;
}

// A click may land on another setting: every editor lets go, then the first that takes it is put
// over the row.
void options_dialog::switch_editor() {
    for (const auto& editor : editors) editor->detach();
    // The search stops at the first editor that takes the row, so later editors are not tried.
    for (const auto& editor : editors)
        if (editor->attach(list_)) return;
}

void options_dialog::apply() {
    // The working copy is put in force before save runs, so save sees the new values; the dialog
    // accepts whatever save returns.
    store_.items = store_.edit_items;
    if (save_) save_(store_);
    accept();
}

}  // namespace kvl::app
