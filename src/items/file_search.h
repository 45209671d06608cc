#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/item_context.h"
#include "items/lw_columns.h"
#include "platform/dialogs.h"
#include "platform/list_control.h"

namespace kvl {

// The criteria of Find.
struct search_params {
    std::u16string mask = u"*";
    int32_t comparison = 0;  // 0 less than (or equal), 1 more than
    int32_t size = 10;
    bool use_mask = true;
    bool use_size = false;
    int32_t unit = 2;  // 0 bytes, 1 KiB, 2 MiB

    int64_t limit() const { return int64_t{size} << (unit * 10); }
};

// The wildcard test of Find: upper-cased texts, "*" greedy and never backtracking, "?" one
// character; the name need not be used up.
bool mask_matches(const std::u16string& name, const std::u16string& mask);
// Whether a file of `bytes` passes the size test.
bool size_matches(int64_t bytes, const search_params& criteria);
std::u16string describe_search(const search_params& criteria);

// A file Find matched: its row and its path below the folder the search started in.
struct search_result {
    file_row row;
    std::u16string path;
};

// Find: the files under the selection that match a mask and a size, listed as search results.
class file_search {
  public:
    explicit file_search(item_context& context) : context_(context) {}

    // Binds the search results list and defines its columns.
    void bind_results(platform::list_control* results);
    void bind_dialog(platform::search_dialog* dialog) { dialog_ = dialog; }

    // The Find command: asks the Search dialog, then searches the file list's selection.
    void find();
    // Searches the file list's selection.
    void search(const search_params& criteria);
    // Searches chosen rows, which lie in a folder whose rows are `siblings`.
    void search_rows(const std::vector<file_row>& chosen, const std::vector<file_row>& siblings,
                     const search_params& criteria);

    const std::vector<std::unique_ptr<search_result>>& results() const { return results_; }
    // The results the user selected in the results list.
    std::vector<const search_result*> selected_results() const;
    platform::list_control* results_view() const { return results_view_; }
    // The text above the results.
    const std::u16string& label() const { return label_; }
    bool running() const { return running_; }

  private:
    bool filter(const file_row& row, const std::u16string& path, bool is_file);
    void add_result(const file_row& row, const std::u16string& path);

    item_context& context_;
    platform::search_dialog* dialog_ = nullptr;
    platform::list_control* results_view_ = nullptr;
    lw_columns results_columns_;
    std::u16string label_;
    search_params criteria_;
    // What the results' rows point to.
    std::vector<std::unique_ptr<search_result>> results_;
    bool running_ = false;
};

}  // namespace kvl
