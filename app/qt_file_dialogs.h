#pragma once

#include <QWidget>

#include "platform/dialogs.h"

// The file and folder choices of Mount, Save and Recover, as the desktop's own dialogs.
namespace kvl::app {

class qt_file_dialogs final : public platform::file_dialogs {
  public:
    explicit qt_file_dialogs(QWidget* owner) : owner_(owner) {}
    std::u16string choose_file(bool open, const std::u16string& default_extension) override;
    std::u16string choose_folder() override;

  private:
    QWidget* owner_;
};

}  // namespace kvl::app
