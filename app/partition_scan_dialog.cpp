/*
 * Builds the fixed-size Partition Scan dialog and runs it through ask, which fills and selects the
 * edit and runs the dialog modally. Scan accepts only when partition_scan_start takes the text.
 */
#include "partition_scan_dialog.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "qt_text.h"
#include "scan/partition_scan.h"

namespace kvl::app {

TForm9::TForm9(QWidget* owner) : QDialog(owner), edit_(this) {
    setWindowTitle(QStringLiteral("Partition Scan"));
    setAccessibleName(windowTitle());
    setFixedSize(172, 96);
    auto* from = new QLabel(QStringLiteral("Start scan from"), this);
    from->setGeometry(8, 8, 150, 16);
    edit_.setGeometry(8, 27, 74, 21);
    edit_.setAccessibleName(QStringLiteral("Start scan from"));
    auto* percent = new QLabel(QStringLiteral("% of disk size"), this);
    percent->setGeometry(88, 30, 84, 16);
    auto* scan = new QPushButton(QStringLiteral("Scan"), this);
    scan->setGeometry(7, 65, 75, 23);
    scan->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setGeometry(88, 65, 75, 23);
    connect(scan, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<std::u16string> TForm9::ask(const std::u16string& text) {
    edit_.setText(to_qt(text));
    edit_.selectAll();
    edit_.setFocus();
    // Close, Esc or the title-bar close button rejects the dialog and gives no value. On accept
    // the typed text is returned as it is, not the parsed percent.
    if (exec() != QDialog::Accepted) return std::nullopt;
    return from_qt(edit_.text());
}

// The text is checked as the search will read it; a text it cannot take keeps the dialog open.
void TForm9::Button1Click() {
    // A negative result marks text the search refuses; the message shows, the dialog stays open,
    // and the edit keeps what was typed.
    if (partition_scan_start(from_qt(edit_.text())) < 0) {
        QMessageBox::information(this, windowTitle(), QStringLiteral("Please enter value from 0 to 99 (%)"));
        return;
    }
    accept();
}

}  // namespace kvl::app
