#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <boost/function.hpp>

#include "platform/list_control.h"
#include "platform/preview_controls.h"
#include "platform/ui.h"

// The user-interface services of the core in the window: the message log, message boxes, the
// progress window, the message pump and the status bar.
namespace kvl::app {

// The "Messages" list: a line per report or note with the note or error icon.
class qt_log_list final : public platform::log_list {
  public:
    explicit qt_log_list(QListWidget& list) : list_(list) {}
    void add_line(const std::u16string& line, int image) override;
    void clear() override { list_.clear(); }
    // Called after each new line (the window shows its page and scrolls to it).
    boost::function<void()> on_insert;

  private:
    QListWidget& list_;
};

class qt_message_box final : public platform::message_box {
  public:
    explicit qt_message_box(QWidget* owner) : owner_(owner) {}
    void show(std::u16string_view caption, std::u16string_view text, platform::box_icon icon) override;
    bool ask(std::u16string_view caption, std::u16string_view text) override;

  private:
    QWidget* owner_;
};

// The small progress window: a title, a bar, the estimate and Cancel (Esc in it presses Cancel).
class qt_progress_window final : public QDialog, public platform::progress_window {
  public:
    explicit qt_progress_window(boost::function<void()> on_cancel);
    void show(std::u16string_view title, std::u16string_view estimate, int percent) override;
    void hide() override { QDialog::hide(); }

  protected:
    void reject() override;

  private:
    QLabel title_;
    QProgressBar bar_;
    QLabel estimate_;
    boost::function<void()> on_cancel_;
};

class qt_progress_factory final : public platform::progress_window_factory {
  public:
    std::unique_ptr<platform::progress_window> create(boost::function<void()> on_cancel) override;
};

// Handles what is pending (clicks, Esc, Cancel, repaints) in the middle of long work.
class qt_message_pump final : public platform::message_pump {
  public:
    void process_pending() override;
};

class qt_clock final : public platform::tick_clock {
  public:
    qt_clock() { timer_.start(); }
    uint64_t now_ms() override { return static_cast<uint64_t>(timer_.elapsed()); }

  private:
    QElapsedTimer timer_;
};

class qt_status_bar final : public platform::status_bar {
  public:
    explicit qt_status_bar(QLabel& panel) : panel_(panel) {}
    void set_text(const std::u16string& text) override;

  private:
    QLabel& panel_;
};

// The pages below the file list.
class qt_page_control final : public platform::page_control {
  public:
    explicit qt_page_control(QTabWidget& pages) : pages_(pages) {}
    void show_page(int index) override { pages_.setCurrentIndex(index); }

  private:
    QTabWidget& pages_;
};

}  // namespace kvl::app
