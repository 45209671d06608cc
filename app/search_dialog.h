#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "platform/dialogs.h"

// The Search dialog `TForm5`: a name mask and a size limit; it keeps what was entered last.
namespace kvl::app {

class TForm5 final : public QDialog, public platform::search_dialog {
    Q_OBJECT

  public:
    explicit TForm5(QWidget* owner);
    std::optional<platform::search_answer> ask() override;

    QCheckBox& CheckBox1() { return by_name_; }
    QCheckBox& CheckBox2() { return by_size_; }
    QLineEdit& Edit1() { return mask_; }
    QLineEdit& Edit2() { return size_; }
    QComboBox& ComboBox1() { return comparison_; }
    QPushButton& Button1() { return find_; }

  private:
    void FormShow();
    void apply_enabling();

    QCheckBox by_name_;
    QLineEdit mask_;
    QCheckBox by_size_;
    QComboBox comparison_;
    QLineEdit size_;
    QPushButton find_;
    QPushButton close_;
};

}  // namespace kvl::app
