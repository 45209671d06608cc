#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

// Drives the real window as a user does: answers the dialogs it opens, finds and clicks nodes.
namespace kvl::app::driver {

// Runs `answer` on the next modal dialog of type Dialog as soon as it is open.
template <typename Dialog>
void answer_next(std::function<void(Dialog&)> answer) {
    auto* poll = new QTimer;  // deletes itself once it answered
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll->stop();
        poll->deleteLater();
        answer(*dialog);
    });
    poll->start(10);
}

// Answers the next folder choice with `folder`.
void choose_folder(const std::filesystem::path& folder);
// Presses the button captioned `caption` of a dialog; false when it has none.
bool press(QWidget& dialog, const QString& caption);

QTreeWidgetItem* find_item(QTreeWidget& tree, const QString& text);
QTreeWidgetItem* find_below(QTreeWidgetItem* item, const QString& text);
void click(QTreeWidget& tree, QTreeWidgetItem* item);

}  // namespace kvl::app::driver
