#pragma once

#include <string>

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

// The pages below the file list: 0 Messages, 1 Preview, 2 Search Results.
class page_control {
  public:
    virtual ~page_control() = default;
    virtual void show_page(int index) = 0;
};

}  // namespace kvl::platform
