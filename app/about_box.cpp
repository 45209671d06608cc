/*
 * Builds the About dialog at fixed pixel positions. The constructor creates the labels and the OK
 * button as members parented to the dialog, places each one by hand, styles the product name and
 * the two addresses, and then centres the window. make_link turns a label into a link that can be
 * reached by mouse and keyboard and that hides itself when its address is empty. An empty support
 * page also hides the captions beside it, so the whole support block disappears.
 */
#include "about_box.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include "core/version.h"
#include "palette_colour.h"

namespace kvl::app {

namespace {

// The colour comes from readable_on, given a fixed blue and the label's palette, and is written
// into the anchor's own style.
void make_link(QLabel& label, const QString& address) {
    const QString colour = readable_on(QColor(29, 96, 169), label.palette()).name();
    // fromUserInput accepts an address typed without a scheme, and its encoded form becomes the
    // href. The visible text is the address as given. Both are HTML-escaped so that quotes or
    // ampersands cannot break the markup.
    const QString target = QUrl::fromUserInput(address).toString(QUrl::FullyEncoded);
    label.setTextFormat(Qt::RichText);
    label.setText(QStringLiteral("<a href=\"%1\" style=\"color:%2; font-weight:bold;\">%3</a>")
                      .arg(target.toHtmlEscaped(), colour, address.toHtmlEscaped()));
    label.setOpenExternalLinks(true);
    label.setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The labels are placed with move alone, so each one must be sized to its new text here or it
    // would clip the link.
    label.adjustSize();
    label.setVisible(!address.isEmpty());
}

void bold(QLabel& label) {
    QFont font = label.font();
    font.setBold(true);
    label.setFont(font);
}

}  // namespace

about_box::about_box(QWidget* owner, const QString& web_site, const QString& support_page)
    : QDialog(owner),
      product_(QStringLiteral("Korvalen"), this),
      version_(QStringLiteral("Version ") + QString::fromLatin1(version_text), this),
      summary_(QStringLiteral("Recovers files from drives, partitions and disk images. It only ever reads "
                              "them: nothing is written to a source."),
               this),
      web_site_(this),
      information_(QStringLiteral("Information"), this),
      support_caption_(QStringLiteral("Official support:"), this),
      support_(this),
      ok_(QStringLiteral("OK"), this) {
    setWindowTitle(QStringLiteral("About Korvalen ..."));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(343 - 16, 300 - 39);
    QFont large = product_.font();
    large.setPointSize(16);
    product_.setFont(large);
    QPalette tone = product_.palette();
    tone.setColor(QPalette::WindowText, readable_on(QColor(7, 61, 92), palette()));
    product_.setPalette(tone);
    product_.move(19, 21);
    version_.move(19, 52);
    web_site_.move(19, 73);
    summary_.setWordWrap(true);
    summary_.setGeometry(19, 100, 290, 60);
    make_link(web_site_, web_site);
    bold(information_);
    information_.move(8, 173);
    support_caption_.move(8, 192);
    support_.move(101, 192);
    make_link(support_, support_page);
    // These captions follow the support address, just as make_link hides the support link itself
    // when that address is empty.
    for (QLabel* part : {&information_, &support_caption_}) part->setVisible(!support_page.isEmpty());
    // summary_ has explicit geometry, and make_link has already sized the two link labels, so only
    // these labels still need sizing.
    for (QLabel* label : {&product_, &version_, &information_, &support_caption_}) label->adjustSize();
    ok_.setGeometry(246, 230, 75, 25);
    ok_.setDefault(true);
    connect(&ok_, &QPushButton::clicked, this, &QDialog::accept);
    // primaryScreen can be null. In that case the window keeps the place the window system gives
    // it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

}  // namespace kvl::app
