#pragma once

#include "items/base_preview.h"
#include "platform/preview_controls.h"

namespace kvl {

// The sound previewer, tried first: files whose extension names a sound format, decoded by the
// decoder it is given and played on the output it is given while the caption shows the name.
// Without a decoder or an output it takes no file.
class preview_sound final : public base_preview {
  public:
    bool show(const std::u16string& name, memory_stream& data) override;
    void reset() override;
    // Whether it can play at all; when not, sound files go on to the other previewers.
    bool ready() const { return decoder && output && output->available(); }

    platform::sound_decoder* decoder = nullptr;
    platform::sound_output* output = nullptr;
    bool playing = false;
};

// Whether the sound previewer takes a lower-case extension.
bool is_sound_extension(const std::u16string& extension);

}  // namespace kvl
