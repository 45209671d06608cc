/*
 * Terminal versions of the platform UI services: log lines, message boxes and a progress bar on
 * standard error, with Ctrl-C turned into cancellation. Log and box lines begin with line_start so
 * they overwrite a progress bar drawn on the same line. terminal_progress keeps a list of cancel
 * callbacks: each terminal_window adds its own when made and erases it when destroyed. Only the
 * last window in the list draws, and cancel_all calls every callback. The signal handler only
 * counts presses, and interrupt_pump::process_pending turns a nonzero count into the cancel flag
 * and cancel_all.
 */
#include "terminal_ui.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/text.h"

namespace kvl::cli {

namespace {

// Clears a progress bar drawn on the line, where there can be one.
const char* line_start() {
    // Checked once. When standard error is a pipe or a file, no escape codes are written into it.
    static const bool terminal = ::isatty(STDERR_FILENO) != 0;
    return terminal ? "\r\033[K" : "";
}

}  // namespace

void terminal_log::write(const std::u16string& line, bool to_terminal) {
    const std::string text = utf16_to_utf8(line);
    if (to_terminal) std::fprintf(stderr, "%s%s\n", line_start(), text.c_str());
    // The log file gets every line whatever the verbosity, including details a quiet or normal
    // terminal does not show.
    if (file_.is_open()) {
        const std::string line_text = text + "\n";
        file_.write_full(reinterpret_cast<const uint8_t*>(line_text.data()),
                         static_cast<int64_t>(line_text.size()));
    }
}

void terminal_log::add_line(const std::u16string& line, int image) {
    // A line with image 1 is counted in errors and is always shown, even when quiet.
    if (image == 1) ++errors;
    write(line, image == 1 || level_ != verbosity::quiet);
}

void terminal_log::add_detail(const std::u16string& line) {
    write(line, level_ == verbosity::verbose);
}

void terminal_log::add_summary(const std::u16string& line) {
    write(line, true);
}

void terminal_boxes::show(std::u16string_view caption, std::u16string_view text, platform::box_icon icon) {
    // Every box is printed; only warnings are counted.
    if (icon == platform::box_icon::warning) ++warnings;
    std::fprintf(stderr, "%s%s: %s\n", line_start(), utf16_to_utf8(caption).c_str(),
                 utf16_to_utf8(text).c_str());
}

class terminal_window final : public platform::progress_window {
  public:
    terminal_window(terminal_progress& owner, boost::function<void()> cancel)
        : owner_(owner), cancel_(std::move(cancel)) {
        owner_.cancels_.push_back(&cancel_);
    }
    ~terminal_window() override {
        hide();
        std::erase(owner_.cancels_, &cancel_);
    }
    void show(std::u16string_view title, std::u16string_view estimate, int percent) override {
        // One line for all: the innermost job (a large file within a recovery) draws while it runs.
        if (!owner_.draw_ || owner_.cancels_.back() != &cancel_) return;
        // A recovery steps once a file, tens of thousands of times a second: the line is drawn
        // again when its percentage moves, and otherwise ten times a second.
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && percent == drawn_percent_ && now - drawn_at_ < std::chrono::milliseconds(100)) return;
        drawn_at_ = now;
        drawn_percent_ = percent;
        // The bar has 30 cells. For example, 45% fills 45*30/100 = 13 cells and leaves 17 blank.
        // The number printed next to it is not clamped.
        const int filled = std::clamp(percent, 0, 100) * 30 / 100;
        std::fprintf(stderr, "\r\033[K[%s%s] %3d%% %s %s",
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(30 - filled), ' ').c_str(), percent,
                     utf16_to_utf8(title).c_str(), utf16_to_utf8(estimate).c_str());
        shown_ = true;
    }
    void hide() override {
        // The line is cleared only if this window drew on it, so hiding a window that never drew
        // leaves another's bar in place.
        if (shown_) std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }

  private:
    terminal_progress& owner_;
    boost::function<void()> cancel_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point drawn_at_;
    int drawn_percent_ = -1;
};

std::unique_ptr<platform::progress_window> terminal_progress::create(boost::function<void()> on_cancel) {
    return std::make_unique<terminal_window>(*this, std::move(on_cancel));
}

void terminal_progress::cancel_all() {
    // The list is copied because a callback that destroys its window erases that window's entry
    // from cancels_ while the loop is still running.
    const auto pending = cancels_;
    for (auto* cancel : pending) (*cancel)();
}

namespace {

std::atomic<int> interrupts{0};

void on_interrupt(int) {
    // The first press is only counted. Any later press ends the process at once with _exit, which
    // may be called from a signal handler.
    if (interrupts.fetch_add(1) >= 1) _exit(130);
}

}  // namespace

interrupt_pump::interrupt_pump(terminal_progress& progress, bool& cancel_requested)
    : progress_(progress), cancel_requested_(cancel_requested) {
    // The handler is installed when each pump is constructed, and no SA_ flags are set.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void interrupt_pump::process_pending() {
    // The count is never reset, so after one press every later call sets the flag and cancels
    // again.
    if (interrupts.load() == 0) return;
    cancel_requested_ = true;
    progress_.cancel_all();
}

}  // namespace kvl::cli
