/*
 * Drives the Preview page's widgets for the previewers: the caption takes text and a tone, the
 * text and picture controls are filled and shown on demand, and hide hides and empties both. All
 * three widgets are held by reference and must outlive the page.
 */
#include "preview_page.h"

#include <QApplication>
#include <algorithm>

#include "palette_colour.h"
#include "qt_text.h"

namespace kvl::app {

preview_page::preview_page(QLabel& caption, QPlainTextEdit& text, picture_view& picture)
    : caption_(caption), text_(text), picture_(picture) {
    picture_.hide();
    // Read-only and frameless so the text reads as a preview rather than an editor, wrapped at the
    // widget width.
    text_.setReadOnly(true);
    text_.setFrameShape(QFrame::NoFrame);
    text_.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_.hide();
}

void preview_page::set_text(const std::u16string& text) {
    caption_.setText(to_qt(text));
}

void preview_page::set_tone(platform::caption_tone tone) {
    // Any tone other than name gets the second colour.
    const QColor colour =
        tone == platform::caption_tone::name ? QColor(0x00, 0x00, 0x80) : QColor(0x80, 0x00, 0x00);
    QPalette palette = caption_.palette();
    palette.setColor(QPalette::WindowText, readable_on(colour, QApplication::palette()));
    caption_.setPalette(palette);
}

void preview_page::show_text(const std::u16string& text) {
    text_.setPlainText(to_qt(text));
    text_.show();
}

// Both previewers' controls share hide: whichever resets, its control is hidden, and the other is
// hidden already (every previewer is reset before a file is shown).
void preview_page::hide() {
    text_.hide();
    text_.clear();
    picture_.hide();
    picture_.set_image({});
}

void preview_page::show_picture(const platform::decoded_picture& picture) {
    QImage image(picture.width, picture.height, QImage::Format_RGBA8888);
    // The pixels must fill exactly width × height × 4 bytes, e.g. 24 for a 3 × 2 picture; a zero
    // size or any mismatch returns with the control left as it was.
    if (image.isNull() || picture.rgba.size() != static_cast<size_t>(image.sizeInBytes())) return;
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.rgba.data() + static_cast<size_t>(y) * picture.width * 4, picture.width * 4,
                    image.scanLine(y));
    picture_.set_image(std::move(image));
    picture_.show();
}

}  // namespace kvl::app
