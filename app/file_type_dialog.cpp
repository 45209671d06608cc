/*
 * Shows the file types as a checkable two-level list built anew on every call to choose, and
 * copies the check marks back only when Scan is accepted. fill makes one bold header per group and
 * one checkable item per row. The items it returns line up one to one with rows, which the Scan
 * handler relies on when it reads the marks into a copy. Close, Esc and the close box return false
 * and leave rows untouched.
 */
#include "file_type_dialog.h"

#include <QDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <map>

#include "qt_text.h"

namespace kvl::app {

namespace {

// One list item per row, under its group's header in order of the groups' first use.
std::vector<QTreeWidgetItem*> fill(QTreeWidget& list, const std::vector<platform::file_type_row>& rows,
                                   const tree_images& images) {
    // operator[] inserts null the first time a group is seen, so each group's header is made once.
    // Rows A1, B1, A2 give header A with A1 and A2, then header B with B1.
    std::map<std::u16string, QTreeWidgetItem*> groups;
    std::vector<QTreeWidgetItem*> items;
    for (const platform::file_type_row& row : rows) {
        QTreeWidgetItem*& group = groups[row.group];
        if (!group) {
            group = new QTreeWidgetItem(&list, {to_qt(row.group)});  // owned by the list
            // A header is enabled only, so it can be neither checked nor selected.
            group->setFlags(Qt::ItemIsEnabled);
            group->setExpanded(true);
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
        }
        auto* item = new QTreeWidgetItem(group, {to_qt(row.caption)});  // owned by the list
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        item->setIcon(0, images.icon(row.image));
        items.push_back(item);
    }
    return items;
}

void check_all(const std::vector<QTreeWidgetItem*>& items, bool checked) {
    for (QTreeWidgetItem* item : items) item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace

bool file_type_dialog::choose(std::vector<platform::file_type_row>& rows, const scan_check& check) {
    // The dialog lives on the stack, and the grid set on it takes ownership of the widgets made
    // with new, so they all go when choose returns.
    QDialog dialog(owner_);
    dialog.setWindowTitle(QStringLiteral("Low-level file search"));
    dialog.setAccessibleName(dialog.windowTitle());
    dialog.resize(554, 438);
    auto* grid = new QGridLayout(&dialog);
    grid->addWidget(new QLabel(QStringLiteral("What file types would you like to recover ?")), 0, 0);
    auto* list = new QTreeWidget;
    list->setHeaderHidden(true);
    list->setAccessibleName(QStringLiteral("File types"));
    list->setRootIsDecorated(false);
    grid->addWidget(list, 1, 0, 5, 1);
    auto* scan = new QPushButton(QStringLiteral("Scan"));
    auto* close = new QPushButton(QStringLiteral("Close"));
    auto* all = new QPushButton(QStringLiteral("Select All"));
    auto* none = new QPushButton(QStringLiteral("Select None"));
    scan->setDefault(true);
    grid->addWidget(scan, 1, 1);
    grid->addWidget(close, 2, 1);
    grid->addWidget(all, 3, 1, Qt::AlignBottom);
    grid->addWidget(none, 4, 1, Qt::AlignTop);
    grid->setRowStretch(5, 1);
    const std::vector<QTreeWidgetItem*> items = fill(*list, rows, images_);
    // Capturing locals by reference holds because exec runs every click inside this call.
    QObject::connect(all, &QPushButton::clicked, [&] { check_all(items, true); });
    QObject::connect(none, &QPushButton::clicked, [&] { check_all(items, false); });
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    std::vector<platform::file_type_row> answer = rows;
    QObject::connect(scan, &QPushButton::clicked, [&] {
        // items[i] belongs to rows[i], and answer is a copy of rows, so index i matches in all
        // three.
        for (size_t i = 0; i < answer.size(); ++i) answer[i].checked = items[i]->checkState(0) == Qt::Checked;
        // With no check the dialog accepts at once. A check that returns false keeps it open, and
        // rows stay unchanged.
        if (!check || check(answer)) dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted) return false;
    // rows change only on an accepted Scan.
    rows = answer;
    return true;
}

}  // namespace kvl::app
