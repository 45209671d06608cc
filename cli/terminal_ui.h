#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/os_file.h"
#include "platform/ui.h"

namespace kvl::cli {

// How much of the log a terminal shows: errors and summaries always; notes unless quiet; the
// line of every file recovered only when verbose.
enum class verbosity { quiet, normal, verbose };

// Log lines on standard error as they are written, as many as the verbosity asks for, and every
// line into a log file when one is given; errors are counted for the exit status.
class terminal_log final : public platform::log_list {
  public:
    explicit terminal_log(verbosity level = verbosity::normal) : level_(level) {}

    // Writes every line into this file as well.
    void write_into(platform::os_file&& file) { file_ = std::move(file); }
    void add_line(const std::u16string& line, int image) override;
    void add_detail(const std::u16string& line) override;
    void add_summary(const std::u16string& line) override;
    void clear() override {}
    int errors = 0;

  private:
    void write(const std::u16string& line, bool to_terminal);

    verbosity level_;
    platform::os_file file_;
};

// Message boxes as lines on standard error; warnings count as errors for the exit status.
class terminal_boxes final : public platform::message_box {
  public:
    void show(std::u16string_view caption, std::u16string_view text, platform::box_icon icon) override;
    int warnings = 0;
};

// A progress bar with the percentage and the estimate on standard error, drawn only on a terminal.
class terminal_progress final : public platform::progress_window_factory {
  public:
    explicit terminal_progress(bool draw) : draw_(draw) {}
    std::unique_ptr<platform::progress_window> create(boost::function<void()> on_cancel) override;
    // Presses Cancel on every window that is up.
    void cancel_all();

  private:
    friend class terminal_window;
    bool draw_;
    std::vector<boost::function<void()>*> cancels_;
};

// Ctrl-C: the first press cancels the running loop as Esc and Cancel do, the second exits.
class interrupt_pump final : public platform::message_pump {
  public:
    interrupt_pump(terminal_progress& progress, bool& cancel_requested);
    void process_pending() override;

  private:
    terminal_progress& progress_;
    bool& cancel_requested_;
};

}  // namespace kvl::cli
