#pragma once

#include <boost/function.hpp>
#include <optional>
#include <string>
#include <vector>

// The dialogs of the searches: the start percentage of the partition search and the file types of
// the low-level search. Their checks are the core's; the window draws them, the in-memory ones
// answer what a test or the command line told them.
namespace kvl::platform {

class partition_scan_dialog {
  public:
    virtual ~partition_scan_dialog() = default;
    // Shows the dialog with the edit's text; the text when Scan is pressed, nothing on Close.
    virtual std::optional<std::u16string> ask(const std::u16string& text) = 0;
};

struct file_type_row {
    std::u16string caption;
    std::u16string group;
    int image = -1;
    bool checked = false;
};

class file_type_dialog {
  public:
    using scan_check = boost::function<bool(const std::vector<file_type_row>& rows)>;
    virtual ~file_type_dialog() = default;
    // Shows the rows (grouped in order of first use) and lets the user check them; Scan is accepted
    // only when scan_check agrees. True when the dialog was left with Scan (rows hold the checks).
    virtual bool choose(std::vector<file_type_row>& rows, const scan_check& check) = 0;
};

}  // namespace kvl::platform
