/*
 * Builds the Search dialog in a grid and turns it into a search_answer. Ask resets the two check
 * boxes to name-only each time, runs the dialog modally, and reads the fields only when Find
 * accepts it. Each check box enables its own fields, and Find is enabled only while at least one
 * is checked.
 */
#include "search_dialog.h"

#include <QGridLayout>

#include "qt_text.h"

namespace kvl::app {

TForm5::TForm5(QWidget* owner)
    : QDialog(owner),
      by_name_(QStringLiteral("Name or mask")),
      mask_(QStringLiteral("*")),
      by_size_(QStringLiteral("Size (Mb)")),
      size_(QStringLiteral("10")),
      find_(QStringLiteral("Find")),
      close_(QStringLiteral("Close")) {
    setWindowTitle(QStringLiteral("Search"));
    setAccessibleName(windowTitle());
    // Index 0 is "less than" and 1 "more than"; ask passes the index on as the comparison.
    comparison_.addItems({QStringLiteral("less than"), QStringLiteral("more than")});
    mask_.setAccessibleName(QStringLiteral("Name or mask"));
    comparison_.setAccessibleName(QStringLiteral("Size comparison"));
    size_.setAccessibleName(QStringLiteral("Size (Mb)"));
    find_.setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(&by_name_, 0, 0, 1, 2);
    grid->addWidget(&mask_, 1, 0, 1, 2);
    grid->addWidget(&by_size_, 2, 0, 1, 2);
    grid->addWidget(&comparison_, 3, 0);
    grid->addWidget(&size_, 3, 1);
    grid->addWidget(&find_, 0, 2);
    grid->addWidget(&close_, 1, 2);
    // The empty stretching row keeps the controls at the top when the dialog grows.
    grid->setRowStretch(4, 1);
    connect(&by_name_, &QCheckBox::clicked, this, [this] { apply_enabling(); });
    connect(&by_size_, &QCheckBox::clicked, this, [this] { apply_enabling(); });
    connect(&find_, &QPushButton::clicked, this, &QDialog::accept);
    connect(&close_, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm5::FormShow() {
    by_name_.setChecked(true);
    by_size_.setChecked(false);
    apply_enabling();
    // Focus and a full selection let a new mask be typed straight over the old one.
    mask_.setFocus();
    mask_.selectAll();
}

void TForm5::apply_enabling() {
    mask_.setEnabled(by_name_.isChecked());
    comparison_.setEnabled(by_size_.isChecked());
    size_.setEnabled(by_size_.isChecked());
    find_.setEnabled(by_name_.isChecked() || by_size_.isChecked());
}

// The texts and choices stay for the next search; the core checks the size text.
std::optional<platform::search_answer> TForm5::ask() {
    FormShow();
    if (exec() != QDialog::Accepted) return std::nullopt;
    platform::search_answer answer;
    answer.use_mask = by_name_.isChecked();
    // The mask is trimmed of surrounding spaces; the size text is passed on as typed.
    answer.mask = from_qt(mask_.text().trimmed());
    answer.use_size = by_size_.isChecked();
    answer.comparison = comparison_.currentIndex();
    answer.size = from_qt(size_.text());
    return answer;
}

}  // namespace kvl::app
