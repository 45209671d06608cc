#pragma once

#include "items/base_preview.h"
#include "platform/preview_controls.h"

namespace kvl {

// The picture previewer: files whose extension names a picture format, decoded by the decoder it
// is given and shown centred, scaled down to fit. Without a decoder it takes no file.
class preview_image final : public base_preview {
  public:
    bool show(const std::u16string& name, memory_stream& data) override;
    void reset() override;

    platform::image_target* target = nullptr;
    platform::picture_decoder* decoder = nullptr;
    bool shown = false;
};

// Whether the picture previewer takes a lower-case extension.
bool is_picture_extension(const std::u16string& extension);

}  // namespace kvl
