/*
 * Opens the desktop's file and folder dialogs over the owner window and hands back the chosen path
 * as UTF-16, or an empty string when the user cancels.
 */
#include "qt_file_dialogs.h"

#include <QFileDialog>

#include "qt_text.h"

namespace kvl::app {

std::u16string qt_file_dialogs::choose_file(bool open, const std::u16string& default_extension) {
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("All Files (*)"));
    QString extension = to_qt(default_extension);
    // A default extension of ".txt" becomes the suffix "txt", which the dialog appends to a typed
    // name that has none.
    if (extension.startsWith(u'.')) extension.remove(0, 1);
    if (!extension.isEmpty()) dialog.setDefaultSuffix(extension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return from_qt(dialog.selectedFiles().front());
}

std::u16string qt_file_dialogs::choose_folder() {
    return from_qt(QFileDialog::getExistingDirectory(owner_, QStringLiteral("Please select a folder")));
}

}  // namespace kvl::app
