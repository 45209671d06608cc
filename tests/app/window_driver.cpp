/*
 * Helpers that drive the window the way a user would: they find tree items by caption, click them
 * at their on-screen centre, press dialog buttons by their text, and answer the next file dialog
 * with a folder.
 */
#include "window_driver.h"

#include <QFileDialog>
#include <QPushButton>
#include <QTest>

namespace kvl::app::driver {

void choose_folder(const std::filesystem::path& folder) {
    // Only registers the answer, so call this before the action that opens the file dialog.
    answer_next<QFileDialog>([folder](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(folder.string()));
        static_cast<QDialog&>(dialog).accept();
    });
}

bool press(QWidget& dialog, const QString& caption) {
    // Clicks the first button whose text matches exactly and returns false when none does.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == caption) {
            button->click();
            return true;
        }
    return false;
}

QTreeWidgetItem* find_item(QTreeWidget& tree, const QString& text) {
    // The search is recursive over column 0, and the first match in tree order wins when captions
    // repeat.
    const QList<QTreeWidgetItem*> found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

QTreeWidgetItem* find_below(QTreeWidgetItem* item, const QString& text) {
    // Depth-first, so a match deep under an earlier child is found before a later sibling.
    for (int i = 0; i < item->childCount(); ++i) {
        if (item->child(i)->text(0) == text) return item->child(i);
        if (QTreeWidgetItem* found = find_below(item->child(i), text)) return found;
    }
    return nullptr;
}

void click(QTreeWidget& tree, QTreeWidgetItem* item) {
    // Scrolling comes first so the item's rectangle lies inside the viewport the click lands in.
    tree.scrollToItem(item);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(item).center());
}

}  // namespace kvl::app::driver
