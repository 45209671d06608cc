/*
 * Derives a name's extension and type text, and hands out image-list indices of type icons, paling
 * them for deleted files.
 */
#include "items/file_types.h"

#include "platform/text_case.h"

namespace kvl {

std::u16string extension_of(const std::u16string& name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) return {};
    const size_t separator = name.find_last_of(u"\\:/");
    // A dot before the last separator belongs to a folder, so "dir.d/file" has no extension, while
    // "a.txt" gives ".txt" with its dot.
    if (separator != std::u16string::npos && separator > dot) return {};
    return name.substr(dot);
}

type_description lookup_type_description(const std::u16string& extension) {
    const auto text = platform::file_types().description(extension);
    if (!text || text->empty()) return {};
    return {true, *text};
}

std::u16string file_type_text(const std::u16string& name, bool is_folder) {
    if (is_folder) return u"Folder";
    const std::u16string ext = extension_of(name);
    if (const type_description found = lookup_type_description(ext); found.found) return found.description;
    if (!ext.empty()) return u"File \"" + platform::to_upper(ext) + u"\"";
    return u"File";
}

platform::icon16 pale_icon(const platform::icon16& icon) {
    platform::icon16 pale = icon;
    for (size_t i = 0; i < pale.color.size(); ++i) {
        if (!icon.opaque[i]) {
            pale.color[i] = 0;
            continue;
        }
        uint32_t out = 0;
        // Each of the low three bytes moves halfway to 255, e.g. 0x40 becomes (64 + 255) / 2 =
        // 159; the top byte ends up zero.
        for (int shift : {16, 8, 0}) out |= (((icon.color[i] >> shift & 0xFF) + 255) / 2) << shift;
        pale.color[i] = out;
    }
    return pale;
}

int icon_cache::icon_index(const std::u16string& extension) {
    if (!image_list_) return -1;  // a front end without pictures (the command line) asks for none
    const auto key = std::make_pair(extension, deleted_look);
    if (const auto found = index_by_extension_.find(key); found != index_by_extension_.end())
        return found->second;
    const auto icon = platform::file_types().icon(extension);
    // Missing icons are not cached, so the same extension asks again on its next row; -1 makes the
    // caller fall back to a plain image.
    if (!icon) return -1;
    const int index = image_list_->add(deleted_look ? pale_icon(*icon) : *icon);
    index_by_extension_[key] = index;
    return index;
}

}  // namespace kvl
