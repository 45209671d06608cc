#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "items/file_item_manager.h"
#include "platform/memory/scripted_dialogs.h"
#include "terminal_ui.h"

namespace kvl::cli {

// How the command line was asked to run.
struct session_options {
    std::vector<std::string> settings;  // KEY=VALUE overrides of settings.ini
    verbosity level = verbosity::normal;
    std::string log_file;  // every log line also goes here, when given
    std::string source;    // the source the command reads, which the log may not touch
};

// A file or folder found at a path, with the rows of the folder it lies in.
struct located {
    file_row row;
    std::string path;  // from the volume root, "/"-separated; "" for the root itself
    std::vector<file_row> siblings;
};

// The core driven without a window: the manager with the dialogs answered by the command's options,
// log lines and progress on standard error, and the volumes opened for listing and reading.
class session {
  public:
    explicit session(const session_options& options);
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Whether the source is a whole disk (its listing is its partitions).
    static bool is_disk(const std::string& source);
    // A source node under the tree's root, activated as a click would; null when it does not open.
    kvl_file_item_manager::handle open_node(const std::string& source);
    // The volume of a source opened for listing, its NTFS folder tree built; null when it does not open.
    source_volume* open_volume(const std::string& source);
    // The row a "/"-separated path names below the volume's root ("/" names the root itself, as a
    // source item); nothing (reported) when a part is not there. "#ID" names an entry by its id.
    std::optional<located> locate(const std::string& path);
    // The rows of a folder in the file list's order.
    std::vector<file_row> rows(const file_item& folder);
    // False when the session cannot run as asked (its log file was refused); the reason is reported.
    bool ready() const { return ready_; }
    int exit_status(bool succeeded) const {
        return succeeded && log.errors == 0 && boxes.warnings == 0 ? 0 : 1;
    }

    terminal_log log;
    terminal_progress progress;
    terminal_boxes boxes;
    platform::scripted_file_dialogs files;
    platform::scripted_partition_scan_dialog partition_dialog;
    platform::scripted_file_type_dialog file_type_dialog;
    platform::scripted_search_dialog search_dialog;
    file_item_manager manager{files};

  private:
    // Opens the log file, refusing one that is not a plain file or would lie on the source.
    bool open_log(const std::string& path, const std::string& source);

    interrupt_pump pump_;
    std::unique_ptr<platform::scoped_ui> scope_;
    std::unique_ptr<source_volume> volume_;
    bool ready_ = true;
};

}  // namespace kvl::cli
