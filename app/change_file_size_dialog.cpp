#include "change_file_size_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>

namespace kvl::app {

TForm8::TForm8(QWidget* owner, platform::message_box& boxes)
    : QDialog(owner), boxes_(boxes), size_(QStringLiteral("0")), unit_(QStringLiteral("Mb")) {
    setWindowTitle(QStringLiteral("Change File Size"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    size_.setAccessibleName(QStringLiteral("Size in MiB"));
    change_.setText(QStringLiteral("Change"));
    change_.setDefault(true);
    cancel_.setText(QStringLiteral("Cancel"));
    auto* layout = new QGridLayout(this);
    auto* entry = new QHBoxLayout;
    entry->addWidget(&size_, 1);
    entry->addWidget(&unit_);
    layout->addLayout(entry, 0, 0, 1, 2);
    layout->addWidget(&change_, 1, 0);
    layout->addWidget(&cancel_, 1, 1);
    connect(&change_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(&cancel_, &QPushButton::clicked, this, [this] { Button2Click(); });
    setFixedSize(sizeHint().expandedTo(QSize(240, 0)));
}

// Only a whole number of MiB above 0 is a size; anything else keeps the dialog open to be mended
// (a negative size, or text, would give every selected row a size no file has).
void TForm8::Button1Click() {
    bool number = false;
    const int value = size_.text().trimmed().toInt(&number, 10);
    if (!number || value <= 0) {
        boxes_.show(u"Change File Size", u"Please enter a valid value", platform::box_icon::warning);
        size_.setFocus();
        return;
    }
    mebibytes_ = value;
    accepted = true;
    accept();
}

void TForm8::Button2Click() {
    reject();
}

void TForm8::reject() {
    accepted = false;
    QDialog::reject();
}

}  // namespace kvl::app
