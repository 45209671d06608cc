/*
 * Shows an item's summary, MFT record header and attributes in a modal, fixed-size dialog of three
 * read-only panes. item_info_window::show runs each text through pane_text, builds a fresh
 * item_info_form and runs it until it is closed. The form places its labels, panes and Close
 * button at fixed pixel positions and centres itself on the primary screen.
 */
#include "item_info_window.h"

#include <QGuiApplication>
#include <QScreen>

#include "qt_text.h"

namespace kvl::app {

namespace {

// With no wrapping, each line stays whole, and a long line scrolls sideways instead.
void place_pane(QPlainTextEdit& pane, const QRect& where) {
    pane.setGeometry(where);
    pane.setReadOnly(true);
    pane.setFrameShape(QFrame::NoFrame);
    pane.setLineWrapMode(QPlainTextEdit::NoWrap);
    // Short tab stops: the summary's names end in tabs, and its values must fit the narrow pane.
    pane.setTabStopDistance(4 * pane.fontMetrics().averageCharWidth());
}

}  // namespace

QString item_info_window::pane_text(const std::u16string& text) {
    QString lines = to_qt(text);
    // Lines break at CR only: LFs are removed first, so CR LF and a lone CR each end a line, while
    // a lone LF joins its neighbours. For example, "a\r\n\r\nb" gives "a\nb".
    lines.remove(u'\n');
    return lines.split(u'\r', Qt::SkipEmptyParts).join(u'\n');
}

void item_info_window::show(const std::u16string& title, const std::u16string& summary,
                            const std::u16string& header, const std::u16string& attributes) {
    // The form is built for each call and lives only until exec returns.
    item_info_form form(owner_, to_qt(title));
    form.Memo1().setPlainText(pane_text(summary));
    form.Memo2().setPlainText(pane_text(header));
    form.Memo3().setPlainText(pane_text(attributes));
    form.exec();
}

item_info_form::item_info_form(QWidget* owner, const QString& title)
    : QDialog(owner),
      close_(this),
      summary_label_(QStringLiteral("Item info:"), this),
      summary_(this),
      header_label_(QStringLiteral("MFT record:"), this),
      header_(this),
      attributes_label_(QStringLiteral("Attributes:"), this),
      attributes_(this) {
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The panes and button below sit at absolute pixel positions inside this size, and no layout
    // moves or resizes them.
    setFixedSize(647, 551);
    summary_label_.move(6, 8);
    place_pane(summary_, QRect(6, 24, 273, 143));
    header_label_.move(6, 174);
    place_pane(header_, QRect(6, 192, 273, 321));
    attributes_label_.move(292, 8);
    place_pane(attributes_, QRect(288, 24, 349, 489));
    attributes_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    summary_.setAccessibleName(QStringLiteral("Item info"));
    header_.setAccessibleName(QStringLiteral("MFT record"));
    attributes_.setAccessibleName(QStringLiteral("Attributes"));
    close_.setText(QStringLiteral("Close"));
    close_.setGeometry(538, 519, 99, 25);
    close_.setDefault(true);
    // Close accepts the dialog and Esc rejects it through QDialog; either one ends exec in show.
    connect(&close_, &QPushButton::clicked, this, &QDialog::accept);
    // Close comes first when the window opens, so Enter closes it as Esc does.
    setTabOrder(&close_, &summary_);
    setTabOrder(&summary_, &header_);
    setTabOrder(&header_, &attributes_);
    close_.setFocus();
    // Without a primary screen, the window keeps whatever position the system gives it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

}  // namespace kvl::app
