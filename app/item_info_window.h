#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/dialogs.h"

// View Information: an entry's summary, its MFT record's header and its attributes, side by side
// in three read-only panes that keep each line whole.
namespace kvl::app {

class item_info_window final : public platform::item_info_window {
  public:
    explicit item_info_window(QWidget* owner) : owner_(owner) {}
    void show(const std::u16string& title, const std::u16string& summary, const std::u16string& header,
              const std::u16string& attributes) override;

    // A text as a pane shows it: a line per piece between CRs, LFs dropped, no empty lines.
    static QString pane_text(const std::u16string& text);

  private:
    QWidget* owner_;
};

// The window itself, built for each showing.
class item_info_form final : public QDialog {
    Q_OBJECT

  public:
    item_info_form(QWidget* owner, const QString& title);
    QPlainTextEdit& Memo1() { return summary_; }
    QPlainTextEdit& Memo2() { return header_; }
    QPlainTextEdit& Memo3() { return attributes_; }
    QPushButton& Button1() { return close_; }

  private:
    QPushButton close_;
    QLabel summary_label_;
    QPlainTextEdit summary_;
    QLabel header_label_;
    QPlainTextEdit header_;
    QLabel attributes_label_;
    QPlainTextEdit attributes_;
};

}  // namespace kvl::app
