#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The controls of the main window's Preview page as the previewers see them.
namespace kvl::platform {

// How the caption above the preview reads: a file's name, or a message about it.
enum class caption_tone { name, message };

// The label above the preview area.
class caption_label {
  public:
    virtual ~caption_label() = default;
    virtual void set_text(const std::u16string& text) = 0;
    virtual void set_tone(caption_tone tone) = 0;
};

// The plain-text control of the Preview page.
class text_target {
  public:
    virtual ~text_target() = default;
    // Shows text (any character but U+0000), replacing what was shown.
    virtual void show_text(const std::u16string& text) = 0;
    virtual void hide() = 0;
};

// A picture a decoder made of a file's data: RGBA rows from the top.
struct decoded_picture {
    enum class outcome { shown, unrecognised, failed, not_converted };
    outcome result = outcome::failed;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Decodes pictures away from the window (the window's decoder runs them in a sandboxed helper).
class picture_decoder {
  public:
    virtual ~picture_decoder() = default;
    // extension: lower case, with its dot; it forces the format of data that does not tell its own.
    virtual decoded_picture decode(const std::u16string& extension, std::span<const uint8_t> data) = 0;
};

// The picture control of the Preview page: it shows a picture centred, scaled down to fit.
class image_target {
  public:
    virtual ~image_target() = default;
    virtual void show_picture(const decoded_picture& picture) = 0;
    virtual void hide() = 0;
};

// A sound a decoder made of a file's data: interleaved 16-bit samples.
struct decoded_sound {
    bool decoded = false;
    int rate = 0;
    int channels = 0;
    std::vector<uint8_t> samples;
};

// Decodes sounds away from the window (the window's decoder runs them in a sandboxed helper).
class sound_decoder {
  public:
    virtual ~sound_decoder() = default;
    virtual decoded_sound decode(const std::u16string& extension, std::span<const uint8_t> data) = 0;
};

// The speakers: one sound at a time, played from memory without waiting for its end.
class sound_output {
  public:
    virtual ~sound_output() = default;
    // Whether the system has an audio output to play on.
    virtual bool available() const = 0;
    // Starts playing, stopping what played before; false when it cannot.
    virtual bool play(const decoded_sound& sound) = 0;
    virtual void stop() = 0;
};

// The pages below the file list: 0 Messages, 1 Preview, 2 Search Results.
class page_control {
  public:
    virtual ~page_control() = default;
    virtual void show_page(int index) = 0;
};

}  // namespace kvl::platform
