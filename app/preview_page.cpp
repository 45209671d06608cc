#include "preview_page.h"

#include <QApplication>

#include "palette_colour.h"
#include "qt_text.h"

namespace kvl::app {

preview_page::preview_page(QLabel& caption, QPlainTextEdit& text) : caption_(caption), text_(text) {
    text_.setReadOnly(true);
    text_.setFrameShape(QFrame::NoFrame);
    text_.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_.hide();
}

void preview_page::set_text(const std::u16string& text) {
    caption_.setText(to_qt(text));
}

void preview_page::set_tone(platform::caption_tone tone) {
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

void preview_page::hide() {
    text_.hide();
    text_.clear();
}

}  // namespace kvl::app
