#pragma once

#include <QDialog>
#include <QLineEdit>

#include "platform/search_dialogs.h"

// The "Partition Scan" dialog `TForm9`: where on the disk the partition search starts, in percent.
namespace kvl::app {

class TForm9 final : public QDialog, public platform::partition_scan_dialog {
    Q_OBJECT

  public:
    explicit TForm9(QWidget* owner);
    std::optional<std::u16string> ask(const std::u16string& text) override;
    QLineEdit& Edit1() { return edit_; }

  private:
    void Button1Click();
    QLineEdit edit_;
};

}  // namespace kvl::app
