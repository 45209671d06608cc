/*
 * Picks which previewer shows a file and sets the caption to match. The constructor builds the
 * sound, picture and text previewers in that order and keeps plain pointers to each, so the bind
 * calls can hand them their platform controls. show_stream caps the data, resets every previewer
 * and then offers the data to each one in order until one takes it. reset_all clears them all.
 */
#include "items/preview.h"

#include <algorithm>

#include "config/config.h"

namespace kvl {

// The order of trial: sounds, pictures, then text, which takes every file.
preview::preview() {
    // The raw pointers stay valid for as long as this object lives, because previewers_ owns the
    // objects.
    auto sound = std::make_unique<preview_sound>();
    sound_ = sound.get();
    previewers_.push_back(std::move(sound));
    auto image = std::make_unique<preview_image>();
    image_ = image.get();
    previewers_.push_back(std::move(image));
    auto text = std::make_unique<preview_text>();
    text_ = text.get();
    previewers_.push_back(std::move(text));
}

void preview::bind(platform::caption_label* caption, platform::text_target* text) {
    caption_label = caption;
    text_->target = text;
}

void preview::bind_pictures(platform::image_target* target, platform::picture_decoder* decoder) {
    image_->target = target;
    image_->decoder = decoder;
}

void preview::bind_sounds(platform::sound_output* output, platform::sound_decoder* decoder) {
    // Resetting first stops a sound still playing on the old output before the output is replaced.
    sound_->reset();
    sound_->output = output;
    sound_->decoder = decoder;
    if (!sound_->ready())
        sound_->report_error("preview_sound::preview_sound", u"Sound subsystem core file is does not exist");
}

std::u16string preview_caption_name(const std::u16string& name) {
    // For example, "C:\dir\a.txt" gives "a.txt"; a name with neither separator comes back whole.
    const size_t separator = name.find_last_of(u"\\:");
    return separator == std::u16string::npos ? name : name.substr(separator + 1);
}

void preview::show_stream(const std::u16string& name, memory_stream& data) {
    // The setting is in mebibytes; a value past the buffer's own limit is that limit.
    const int64_t cap = std::clamp<int64_t>(
        int64_t{app_config().get(u"preview_max_stream_data_size_mb").as_int()} * 1048576, 0, INT32_MAX);
    if (data.size() > cap) data.set_length(static_cast<int32_t>(cap));
    // Every previewer is reset before any trial, so a picture or sound from the last file does not
    // stay up beside the new one.
    for (const auto& previewer : previewers_) previewer->reset();
    for (const auto& previewer : previewers_) {
        if (!previewer->show(name, data)) continue;
        // A file that has been taken is still shown when no caption is bound.
        if (!caption_label) return;
        // A previewer that takes a file but cannot show it leaves a non-empty status_text. The
        // caption then shows that message in the message tone instead of the name.
        const bool message = !previewer->status_text.empty();
        caption_label->set_text(message ? previewer->status_text : preview_caption_name(name));
        caption_label->set_tone(message ? platform::caption_tone::message : platform::caption_tone::name);
        return;
    }
}

void preview::reset_all() {
    for (const auto& previewer : previewers_) previewer->reset();
    // The tone is not set here.
    if (caption_label) caption_label->set_text(u"Please select a file");
}

}  // namespace kvl
