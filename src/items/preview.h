#pragma once

#include <memory>
#include <string>
#include <vector>

#include "items/base_preview.h"
#include "items/preview_image.h"
#include "items/preview_sound.h"
#include "items/preview_text.h"
#include "platform/preview_controls.h"

namespace kvl {

// The dispatcher of the Preview page: it owns the previewers and hands each file to the first
// that takes it, in their fixed order of trial; the text previewer, last, takes every file.
class preview {
  public:
    preview();

    // Shows data, shortened to "preview_max_stream_data_size_mb" first; the caption then reads
    // the file's name, or the message of the previewer that took it.
    void show_stream(const std::u16string& name, memory_stream& data);
    // Resets every previewer; the caption reads "Please select a file" in its last tone.
    void reset_all();

    void bind(platform::caption_label* caption, platform::text_target* text);
    void bind_pictures(platform::image_target* target, platform::picture_decoder* decoder);
    // Reports when no sound can play (no decoder, or no audio output on this system).
    void bind_sounds(platform::sound_output* output, platform::sound_decoder* decoder);

    platform::caption_label* caption_label = nullptr;

  private:
    std::vector<std::unique_ptr<base_preview>> previewers_;
    preview_sound* sound_ = nullptr;
    preview_image* image_ = nullptr;
    preview_text* text_ = nullptr;
};

// The name part of a listed name: the text after its last backslash or colon.
std::u16string preview_caption_name(const std::u16string& name);

}  // namespace kvl
