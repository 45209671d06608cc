#pragma once

#include <QWidget>

#include "platform/search_dialogs.h"
#include "tree_images.h"

// The "Low-level file search" dialog: the file types to look for, in their groups, with check
// boxes; built afresh each time it is shown.
namespace kvl::app {

class file_type_dialog final : public platform::file_type_dialog {
  public:
    file_type_dialog(QWidget* owner, const tree_images& images) : owner_(owner), images_(images) {}
    bool choose(std::vector<platform::file_type_row>& rows, const scan_check& check) override;

  private:
    QWidget* owner_;
    const tree_images& images_;
};

}  // namespace kvl::app
