#pragma once

#include "platform/file_types.h"
#include "platform/qt/mime_file_types.h"

// The window's file types: the MIME database's names, which the command line shows too, and the
// icon theme's pictures of them.
namespace kvl::app {

class theme_file_types final : public platform::file_type_provider {
  public:
    std::optional<std::u16string> description(const std::u16string& extension) override {
        return names_.description(extension);
    }
    // The theme's icon of the type, else of its generic type; nothing on a machine whose theme has
    // neither, so the list keeps its own file picture.
    std::optional<platform::icon16> icon(const std::u16string& extension) override;

  private:
    platform::mime_file_types names_;
};

}  // namespace kvl::app
