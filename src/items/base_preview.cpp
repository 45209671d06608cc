#include "items/base_preview.h"

#include "items/file_types.h"

namespace kvl {

// The previewers' lists are ASCII, so A-Z is all that needs lowering.
std::u16string preview_extension(const std::u16string& name) {
    std::u16string extension = extension_of(name);
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return extension;
}

}  // namespace kvl
