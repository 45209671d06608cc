/*
 * Dialogs that take queued answers front first and record what they were asked or shown. An empty
 * queue gives the dialog's "nothing chosen" result: nullopt, an empty string or false. The file
 * type dialog keeps taking answers until one passes the caller's check.
 */
#pragma once

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/search_dialogs.h"

// Dialogs that answer what a test or the command line told them, in order, and remember what they
// were shown.
namespace kvl::platform {

class scripted_search_dialog final : public search_dialog {
  public:
    std::optional<search_answer> ask() override {
        // With no answers left, the dialog acts as if it was cancelled.
        if (answers.empty()) return std::nullopt;
        std::optional<search_answer> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // A nullopt entry answers Cancel while still using up a turn.
    std::deque<std::optional<search_answer>> answers;
};

class scripted_file_dialogs final : public file_dialogs {
  public:
    std::u16string choose_file(bool open, const std::u16string& default_extension) override {
        // Recorded before the empty check, so each call is counted even when nothing is queued.
        asked_open.push_back(open);
        asked_extension.push_back(default_extension);
        if (answers.empty()) return {};
        std::u16string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::u16string choose_folder() override {
        if (folders.empty()) return {};
        std::u16string folder = folders.front();
        folders.pop_front();
        return folder;
    }
    std::deque<std::u16string> answers;
    std::deque<std::u16string> folders;
    std::deque<bool> asked_open;
    std::deque<std::u16string> asked_extension;
};

class scripted_partition_scan_dialog final : public partition_scan_dialog {
  public:
    std::optional<std::u16string> ask(const std::u16string& text) override {
        shown_with.push_back(text);
        if (answers.empty()) return std::nullopt;
        std::optional<std::u16string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::u16string>> answers;  // nullopt: Close
    std::vector<std::u16string> shown_with;
};

// Each answer is a choice of checks by caption (nothing: keep the rows as shown), or Close.
struct file_type_answer {
    // When true, choose returns false before checked is looked at.
    bool close = false;
    std::optional<std::vector<std::u16string>> checked;
};

class scripted_file_type_dialog final : public file_type_dialog {
  public:
    bool choose(std::vector<file_type_row>& rows, const scan_check& check) override {
        // Records the rows as they came in, before any answer changes them.
        shown.push_back(rows);
        // Repeats so a test can queue answers the check rejects before one it accepts. For
        // example, with answers checking "A" and then "B", and a check that accepts only B, the
        // first answer is rejected and the second returns true.
        while (!answers.empty()) {
            const file_type_answer answer = answers.front();
            answers.pop_front();
            if (answer.close) return false;
            // Each row ends up checked exactly when its caption is in the list, so rows the list
            // does not name are unchecked.
            if (answer.checked)
                for (file_type_row& row : rows)
                    row.checked = std::find(answer.checked->begin(), answer.checked->end(), row.caption) !=
                                  answer.checked->end();
            if (check(rows)) return true;
        }
        // Running out of answers without passing the check counts as Close.
        return false;
    }
    std::deque<file_type_answer> answers;
    std::vector<std::vector<file_type_row>> shown;
};

}  // namespace kvl::platform
