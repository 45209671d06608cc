#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui.h"

// Change File Size `TForm8`: the size, in whole MiB, that the selected hits of a low-level search
// show and sort by.
namespace kvl::app {

class TForm8 final : public QDialog {
    Q_OBJECT

  public:
    TForm8(QWidget* owner, platform::message_box& boxes);

    QLineEdit& Edit1() { return size_; }
    QPushButton& Button1() { return change_; }
    QPushButton& Button2() { return cancel_; }
    // The size entered, once Change took it.
    int32_t mebibytes() const { return mebibytes_; }

    void Button1Click();
    void Button2Click();
    // Esc and the close box leave as Cancel does.
    void reject() override;

    bool accepted = false;

  private:
    platform::message_box& boxes_;
    QLineEdit size_;
    QLabel unit_;
    QPushButton change_;
    QPushButton cancel_;
    int32_t mebibytes_ = 0;
};

}  // namespace kvl::app
