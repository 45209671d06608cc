/*
 * Implements the core's user-interface services on Qt widgets: a log list that adds icon-marked
 * lines, modal message boxes, a reusable progress dialog with a cancel callback, an event pump for
 * long work, and a status label.
 */
#include "qt_ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "qt_text.h"
#include "tree_images.h"

namespace kvl::app {

void qt_log_list::add_line(const std::u16string& line, int image) {
    auto* item = new QListWidgetItem(to_qt(line));  // owned by the list from here on
    // Image 1 marks an error; any other value gets the information icon.
    item->setIcon(theme_icon(image == 1 ? "dialog-error" : "dialog-information"));
    list_.addItem(item);
    // Runs after the row is in the list, so the callback can scroll to it.
    if (on_insert) on_insert();
}

void qt_message_box::show(std::u16string_view caption, std::u16string_view text, platform::box_icon icon) {
    QMessageBox box(icon == platform::box_icon::warning ? QMessageBox::Warning : QMessageBox::Information,
                    to_qt(caption), to_qt(text), QMessageBox::Ok, owner_);
    box.setAccessibleName(to_qt(caption));
    box.exec();
}

bool qt_message_box::ask(std::u16string_view caption, std::u16string_view text) {
    // No is the default button, so Enter alone declines.
    return QMessageBox::question(owner_, to_qt(caption), to_qt(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

qt_progress_window::qt_progress_window(boost::function<void()> on_cancel)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      title_(this),
      bar_(this),
      estimate_(this),
      on_cancel_(std::move(on_cancel)) {
    // The positions are those of a font 13 pixels high; a taller one moves the lines apart.
    const int line = std::max(13, fontMetrics().height());
    // For example a 17-pixel font gives extra 4: the window is 297 × 142, the bar 19 high at y 51
    // and the estimate at y 85.
    const int extra = line - 13;
    setFixedSize(297, 134 + 2 * extra);
    setAccessibleName(QStringLiteral("Progress"));
    title_.setGeometry(9, 20, 265, line);
    title_.setAccessibleName(QStringLiteral("Operation"));
    bar_.setGeometry(8, 47 + extra, 273, 17 + extra / 2);
    bar_.setRange(0, 100);
    bar_.setAccessibleName(QStringLiteral("Progress"));
    estimate_.setGeometry(9, 79 + 2 * extra - extra / 2, 184, line);
    estimate_.setAccessibleName(QStringLiteral("Estimated time"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // The button is at least 24 pixels high, or the line height plus 8 when that is more.
    cancel->setGeometry(206, 74 + 2 * extra - extra / 2, 75, std::max(24, line + 8));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void qt_progress_window::show(std::u16string_view title, std::u16string_view estimate, int percent) {
    title_.setText(to_qt(title));
    estimate_.setText(to_qt(estimate));
    bar_.setValue(percent);
    // Each call updates the texts and the bar and shows the window again, so a hidden window can
    // be reused.
    QDialog::show();
}

// Cancel, Esc and the close box: the operation is told, the window hides and is kept for reuse.
void qt_progress_window::reject() {
    if (on_cancel_) on_cancel_();
    QDialog::hide();
}

std::unique_ptr<platform::progress_window> qt_progress_factory::create(boost::function<void()> on_cancel) {
    return std::make_unique<qt_progress_window>(std::move(on_cancel));
}

void qt_message_pump::process_pending() {
    // Returns once the pending events are handled; it does not wait for new ones.
    QApplication::processEvents(QEventLoop::AllEvents);
}

void qt_status_bar::set_text(const std::u16string& text) {
    panel_.setText(to_qt(text));
}

}  // namespace kvl::app
