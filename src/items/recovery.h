#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base.h"
#include "items/file_search.h"
#include "items/item_context.h"
#include "items/selection_walk.h"
#include "items/source_volume.h"
#include "platform/dialogs.h"
#include "platform/output_folder.h"
#include "storage/file_stream.h"

namespace kvl {

// Replaces what no file name may hold (control characters, " * / \ < > ? |) with "-".
void sanitize_path(std::u16string& text);
// The name a caption is written under: sanitized, never "", "." or "..", at most 255 bytes, with
// " (n)" before the extension for the n-th copy of a name.
std::string output_name(const std::u16string& caption, int copy);

// What a recovery did.
struct recovery_summary {
    int64_t files = 0;      // files written, whole or not
    int64_t bytes = 0;      // bytes written into them
    int64_t not_whole = 0;  // files that could not be read whole (what could is written)
    bool cancelled = false;
    bool failed = false;  // stopped because the destination refused a folder or a file
};

// Recovery to a folder: chosen files and whole folders written under it in the layout of their
// folders, with their names, data and times, never outside it and never onto the disk being read.
class recovery : public base {
  public:
    recovery(item_context& context, platform::file_dialogs& dialogs, file_search& finder)
        : context_(context), dialogs_(dialogs), finder_(finder) {}

    // The Recover command: the selected rows of the file list (folders whole) and the selected
    // search results, into a folder the user chooses.
    void recover();
    // Recovers chosen rows, which lie in a folder whose rows are `siblings`, into a folder.
    recovery_summary recover_rows(const std::vector<file_row>& chosen, const std::vector<file_row>& siblings,
                                  const std::u16string& folder);

    // True while the walk runs (the window then ignores list clicks and refuses to close).
    bool running() const { return running_; }

  private:
    // Opens the chosen folder, refusing one on the disk of any of the sources, and starts the walk.
    bool begin(const std::u16string& folder, const std::vector<std::u16string>& sources);
    void walk(const std::vector<file_row>& chosen, const std::vector<file_row>& siblings);
    bool on_entry(const file_row& row, const std::vector<file_row>& siblings, const std::u16string& path,
                  int depth, bool is_file);
    bool enter_folder(const file_row& row, const std::u16string& path, size_t depth);
    bool write_file(const file_row& row, const std::u16string& path, size_t depth, int first_copy);
    void recover_results(const std::vector<search_result>& chosen);
    // Makes a new file for an entry in the output folder of a depth, under a free name.
    bool create_output(size_t depth, const std::u16string& caption, file_stream& out, std::u16string& made,
                       int first_copy);
    // Reads a file's data into a new output; false when the recovery must stop.
    bool copy_into(const file_row& row, file_stream& out, const std::u16string& shown_path,
                   const std::u16string& made);
    void count_done();
    void finish();

    item_context& context_;
    platform::file_dialogs& dialogs_;
    file_search& finder_;
    // The walk with the sources it opened, for the whole of one recovery.
    std::unique_ptr<selection_walk> walk_;
    data_options options_;
    recovery_summary summary_;
    // The chosen folder as the user gave it (without a trailing "/"), for the texts of failures.
    std::u16string destination_folder_;
    // The chosen folder and the folders entered below it, by depth.
    std::vector<platform::output_folder> output_folders_;
    uint64_t started_ms_ = 0;
    bool running_ = false;
};

}  // namespace kvl
