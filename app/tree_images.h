#pragma once

#include <QIcon>
#include <vector>

#include "platform/file_types.h"

// The image list the tree, the file list and the search results draw from (`treeImages`): the
// fixed pictures the core refers to by index (drives, images, partitions, folders, files, the "Lost
// files" folder), then the icons of file types the core appends.
namespace kvl::app {

class tree_images final : public platform::image_list {
  public:
    tree_images();
    int add(const platform::icon16& icon) override;
    // The icon at index, or an empty one for -1 and indexes past the list.
    QIcon icon(int index) const;
    int count() const { return static_cast<int>(icons_.size()); }

  private:
    std::vector<QIcon> icons_;
};

// An icon from the desktop's theme by name, else from the program's own pictures.
QIcon theme_icon(const char* name);

}  // namespace kvl::app
