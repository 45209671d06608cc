#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/file_types.h"

// Type descriptions and icons a test sets, and an image list that records what is added to it.
namespace kvl::platform {

class memory_file_types final : public file_type_provider {
  public:
    std::optional<std::u16string> description(const std::u16string& extension) override {
        const auto found = descriptions.find(extension);
        return found == descriptions.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<icon16> icon(const std::u16string& extension) override {
        ++icon_lookups;
        const auto found = icons.find(extension);
        return found == icons.end() ? std::nullopt : std::optional(found->second);
    }
    std::map<std::u16string, std::u16string> descriptions;
    std::map<std::u16string, icon16> icons;
    int icon_lookups = 0;
};

class memory_image_list final : public image_list {
  public:
    // Starts with `reserved` fixed images, as the window's list starts with its own pictures.
    explicit memory_image_list(int reserved = 40) : reserved_(reserved) {}
    int add(const icon16& icon) override {
        added.push_back(icon);
        return reserved_ + static_cast<int>(added.size()) - 1;
    }
    std::vector<icon16> added;

  private:
    int reserved_;
};

}  // namespace kvl::platform
