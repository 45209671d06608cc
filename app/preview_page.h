#pragma once

#include <QLabel>
#include <QPlainTextEdit>

#include "picture_view.h"
#include "platform/preview_controls.h"

// The Preview page as the previewers see it: the caption above the preview (`Label4`), navy for a
// file's name and maroon for a message, drawn readable on the palette; the text control
// (`RichEdit1`) and the picture control (`Image1`), each hidden until it shows something.
namespace kvl::app {

class preview_page final : public platform::caption_label,
                           public platform::text_target,
                           public platform::image_target {
  public:
    preview_page(QLabel& caption, QPlainTextEdit& text, picture_view& picture);

    // platform::caption_label
    void set_text(const std::u16string& text) override;
    void set_tone(platform::caption_tone tone) override;
    // platform::text_target
    void show_text(const std::u16string& text) override;
    void hide() override;
    // platform::image_target
    void show_picture(const platform::decoded_picture& picture) override;

  private:
    QLabel& caption_;
    QPlainTextEdit& text_;
    picture_view& picture_;
};

}  // namespace kvl::app
