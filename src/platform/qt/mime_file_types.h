#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_types.h"

// Type descriptions from the desktop's shared MIME database, through QtCore alone, so that the
// command line and the window name a file's type alike. QtCore draws no pictures: icons are the
// window's to find, by the icon names given here.
namespace kvl::platform {

class mime_file_types final : public file_type_provider {
  public:
    // The MIME type's comment with a capital first letter ("Plain text document"), or nothing
    // when the database knows no type for the extension.
    std::optional<std::u16string> description(const std::u16string& extension) override;
    std::optional<icon16> icon(const std::u16string&) override { return std::nullopt; }
    // The icon names to try for an extension, most particular first (the type's own icon, then
    // its generic one); none when the database knows no type for it.
    std::vector<std::u16string> icon_names(const std::u16string& extension);

  private:
    struct known_type {
        std::optional<std::u16string> description;
        std::vector<std::u16string> icon_names;
    };
    // Listings ask once per file; the database is asked once per extension.
    const known_type& lookup(const std::u16string& extension);

    std::mutex lock_;
    std::map<std::u16string, known_type> known_;
};

}  // namespace kvl::platform
