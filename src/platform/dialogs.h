#pragma once

#include <optional>
#include <string>

// The modal questions the core asks the user. The window shows real dialogs; the in-memory one
// answers what a test or the command line told it.
namespace kvl::platform {

class file_dialogs {
  public:
    virtual ~file_dialogs() = default;
    // A file to open (an existing file) or to save (with the default extension, if any); "" when
    // the user cancels. The filter is "All Files (*.*)|*.*".
    virtual std::u16string choose_file(bool open, const std::u16string& default_extension) = 0;
    // A folder ("Please select a folder"); "" when the user cancels.
    virtual std::u16string choose_folder() = 0;
};

// What the Search dialog was left with.
struct search_answer {
    bool use_mask = true;
    std::u16string mask = u"*";
    bool use_size = false;
    int comparison = 0;  // 0 less than, 1 more than
    std::u16string size = u"10";
};

class search_dialog {
  public:
    virtual ~search_dialog() = default;
    // Nothing when the dialog is closed without Find.
    virtual std::optional<search_answer> ask() = 0;
};

// The information window of a listed entry: its summary, its MFT record's header and its
// attributes, each a text whose lines end in CR LF; shown modally, titled with the entry's caption.
class item_info_window {
  public:
    virtual ~item_info_window() = default;
    virtual void show(const std::u16string& title, const std::u16string& summary,
                      const std::u16string& header, const std::u16string& attributes) = 0;
};

}  // namespace kvl::platform
