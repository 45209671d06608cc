#pragma once

#include <boost/function.hpp>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "items/file_row.h"
#include "items/folder_trail.h"
#include "items/source_volume.h"
#include "scan/scan_results.h"

namespace kvl {

// The walk Recover and Find share over chosen rows: a file is handed to the action as it is; a
// folder is handed over, entered (its rows read from its source in the file list's order) and
// walked to the bottom. Sources stay open for the whole walk, so each volume's structures are read
// once however many folders and files are walked.
class selection_walk : public base {
  public:
    // What the walk does with one row: (the row, the rows of its folder, its folder's path below the
    // start, or the folder's own path for a folder; its depth; whether it is a file). False stops
    // the walk.
    using entry_fn = boost::function<bool(const file_row& row, const std::vector<file_row>& siblings,
                                          const std::u16string& path, int depth, bool is_file)>;
    // Called when the walk leaves a folder it entered (its row and depth).
    using leave_fn = boost::function<void(const file_row& folder, int depth)>;

    selection_walk(icon_cache& icons, scan_results_cache& results, const bool& cancel_requested)
        : icons_(icons), results_(results), cancel_requested_(cancel_requested) {}

    // Walks the chosen rows, which lie in a folder whose rows are `siblings`; false when the action
    // stopped it.
    bool run(const std::vector<file_row>& chosen, const std::vector<file_row>& siblings,
             const entry_fn& on_entry, const leave_fn& on_leave = {});
    // How many files the walk of the chosen rows meets (folders counted from their sources).
    int64_t count_files(const std::vector<file_row>& chosen);
    // The open source of a row, opened on first use.
    source_volume* volume_of(const std::u16string& source);

  private:
    source_volume* folder_volume(const std::u16string& source);
    bool walk(const std::vector<file_row>& chosen, const std::vector<file_row>& siblings,
              const std::u16string& path, int64_t folder, int depth);

    icon_cache& icons_;
    scan_results_cache& results_;
    const bool& cancel_requested_;
    std::map<std::u16string, std::unique_ptr<source_volume>> volumes_;
    // The folders entered on the way down, so a folder loop is walked round once.
    folder_trail entered_;
    entry_fn on_entry_;
    leave_fn on_leave_;
};

}  // namespace kvl
