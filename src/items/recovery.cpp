/*
 * Copies chosen list rows and search results out of their source volumes into a folder the user
 * picks. recover and recover_rows guard against running twice, gather the sources, then call
 * begin. begin opens the folder, refuses it when it lies on a source's device, and creates the
 * selection walk. Next, walk sends each entry to on_entry, which opens output subfolders or writes
 * files, and recover_results writes search results into the top folder. finish logs the summary
 * and releases everything. output_folders_ acts as a stack by depth: entry 0 is the chosen folder
 * and entry depth+1 the folder made for a row at depth.
 */
#include <algorithm>
#include <cerrno>

#include "core/format.h"
#include "core/message_log.h"
#include "core/text.h"
#include "items/recovery.h"
#include "items/source_volume.h"
#include "platform/ui.h"

namespace kvl {

namespace {

constexpr size_t max_name_bytes = 255;

// UTF-8 of text, cut at a character boundary to at most `bytes` bytes.
std::string utf8_within(const std::u16string& text, size_t bytes) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A high surrogate is converted together with the unit after it, so a pair is never split.
        const size_t units = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
        const std::string next = utf16_to_utf8(std::u16string_view(text).substr(i, units));
        // The loop stops at the first character that does not fit. For example, cutting "aé" to 2
        // bytes gives "a", since "é" takes 2 bytes of UTF-8.
        if (out.size() + next.size() > bytes) break;
        out += next;
        i += units - 1;
    }
    return out;
}

platform::file_moment moment_of(const disk_time& time) {
    platform::file_moment moment;
    // When unix_time fails, known stays false.
    moment.known = unix_time(time, moment.seconds, moment.nanoseconds);
    return moment;
}

}  // namespace

void sanitize_path(std::u16string& text) {
    // Control characters and the listed characters all become '-': "a/b?c" becomes "a-b-c".
    for (char16_t& c : text)
        if (c < 0x20 || c == u'"' || c == u'*' || c == u'/' || c == u'<' || c == u'>' || c == u'?' ||
            c == u'|' || c == u'\\')
            c = u'-';
}

std::string output_name(const std::u16string& caption, int copy) {
    std::u16string name = caption;
    sanitize_path(name);
    // A name that is empty or would refer to the current or parent folder becomes "_".
    if (name.empty() || name == u"." || name == u"..") name = u"_";
    std::u16string extension = extension_of(name);
    // An extension that spans the whole name, or is longer than 32 units, is kept as part of the
    // stem, so it may be cut.
    if (extension.size() == name.size() || extension.size() > 32) extension.clear();
    const std::u16string stem = name.substr(0, name.size() - extension.size());
    // Copy 1 has no suffix; copy 3 adds " (3)".
    const std::string suffix = copy > 1 ? " (" + std::to_string(copy) + ")" : "";
    const std::string tail = suffix + utf16_to_utf8(extension);
    // Only the stem is cut, so the suffix and the extension survive. At most 32 units of extension
    // plus the suffix stay far below 255 bytes, so the subtraction cannot wrap. For example, a
    // 300-character ASCII stem with copy 2 and ".txt" gives an 8-byte tail and a 247-byte stem.
    return utf8_within(stem, max_name_bytes - tail.size()) + tail;
}

bool recovery::create_output(size_t depth, const std::u16string& caption, file_stream& out,
                             std::u16string& made, int first_copy) {
    // An EEXIST answer moves on to the next copy number; any other errno ends the attempt.
    for (int copy = first_copy; copy < 10000; ++copy) {
        const std::string name = output_name(caption, copy);
        platform::os_file file;
        if (output_folders_[depth].create_file(name, file)) {
            made = utf8_to_utf16(name);
            if (copy > 1) log_note(u"\"" + caption + u"\" is saved as \"" + made + u"\": the name was taken");
            // out takes over the created file.
            return out.adopt(std::move(file), made);
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool recovery::begin(const std::u16string& chosen_folder, const std::vector<std::u16string>& sources) {
    // The flag is shared with the tree, so a cancel left from an earlier run would otherwise stop
    // this one.
    context_.tree.cancel_requested = false;
    summary_ = {};
    std::u16string folder = chosen_folder;
    // A trailing slash is trimmed. The root is kept as "/" for opening but stored as empty, so
    // destination_folder_ + "/" + name reads "/name".
    if (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    destination_folder_ = folder == u"/" ? u"" : folder;
    output_folders_.clear();
    output_folders_.emplace_back();
    if (!output_folders_[0].open_chosen(utf16_to_utf8(folder))) {
        report_error("recovery::begin", u"");
        return false;
    }
    // Writing onto the disk being read would overwrite the very data being recovered.
    for (const std::u16string& source : sources) {
        const source_name name = parse_source(source);
        if (name.valid &&
            platform::destination_on_source(output_folders_[0].device(), utf16_to_utf8(name.device))) {
            report_error("recovery::begin",
                         u"The folder \"" + folder +
                             u"\" lies on the disk being recovered; choose a folder on another disk");
            // Clearing the list drops the chosen folder that was just opened.
            output_folders_.clear();
            return false;
        }
    }
    walk_ = std::make_unique<selection_walk>(context_.tree.icons, context_.scan_results,
                                             context_.tree.cancel_requested);
    options_ = data_options::from_settings(false);
    started_ms_ = platform::ui().clock->now_ms();
    return true;
}

void recovery::count_done() {
    const uint64_t elapsed = platform::ui().clock->now_ms() - started_ms_;
    // Bytes per second. For example, 3000000 bytes in 1500 ms gives 2000000. An elapsed time of 0
    // gives 0 rather than a division by zero.
    const int64_t rate = elapsed > 0 ? summary_.bytes * 1000 / static_cast<int64_t>(elapsed) : 0;
    progress.set_title(u"Recovering: " + decimal(summary_.files) + u" of " + decimal(progress.total()) +
                       u" files, " + format_size_kb(summary_.bytes) + u", " + format_size_kb(rate) + u"/s");
    progress.step(1);
    // A cancel from the progress dialog reaches the shared flag, which recover_results checks
    // before each file.
    if (progress.cancelled) context_.tree.cancel_requested = true;
}

bool recovery::copy_into(const file_row& row, file_stream& out, const std::u16string& shown_path,
                         const std::u16string& made) {
    source_volume* volume = walk_->volume_of(row.item.source);
    // read is false when no volume matches the row's source.
    const bool read = volume && volume->read_data(row.item, out, options_);
    const bool refused = volume && volume->destination_failed();
    // Times are set before closing even after a failed read, so a partial file still carries the
    // source's times.
    platform::set_file_times(out.file(), moment_of(row.modified), moment_of(row.accessed));
    out.close();
    // The file is counted even when its read failed, since the output file exists.
    ++summary_.files;
    if (volume) summary_.bytes += volume->delivered_bytes();
    // A failed write to the destination stops the whole recovery. A failed read only marks this
    // file not whole, and the recovery goes on.
    if (!read && refused) {
        report_error("recovery::copy_into",
                     u"Can't write \"" + destination_folder_ + shown_path + u"/" + made + u"\"");
        summary_.failed = true;
        return false;
    }
    if (!read) {
        ++summary_.not_whole;
        const bool cancelled = volume && volume->cancelled();
        report_error("recovery::copy_into",
                     u"\"" + row.caption +
                         (cancelled ? u"\" was cancelled part-way; \"" : u"\" could not be read whole; \"") +
                         made + u"\" holds what was read");
    }
    // On a write failure the progress bar is not stepped.
    count_done();
    return true;
}

bool recovery::write_file(const file_row& row, const std::u16string& path, size_t depth, int first_copy) {
    file_stream out;
    std::u16string made;
    if (!create_output(depth, row.caption, out, made, first_copy)) {
        report_error("output_folder::create_file", u"");  // the system's reason
        report_error("recovery::write_file",
                     u"Can't create file \"" + destination_folder_ + path + u"/" + row.caption + u"\"");
        summary_.failed = true;
        return false;
    }
    return copy_into(row, out, path, made);
}

bool recovery::enter_folder(const file_row& row, const std::u16string& path, size_t depth) {
    // Resizing makes slot depth+1 exist and drops deeper slots left over from an earlier sibling's
    // subtree.
    output_folders_.resize(depth + 2);
    for (int copy = 1; copy < 10000; ++copy) {
        // EEXIST, ENOTDIR or ELOOP means another entry already holds that name, so the next copy
        // number is tried.
        if (output_folders_[depth + 1].open_child(output_folders_[depth], output_name(row.caption, copy)))
            return true;
        if (errno != EEXIST && errno != ENOTDIR && errno != ELOOP)
            break;  // something else stands there: another name
    }
    // Reached after 9999 names, or at once on any other error.
    report_error("output_folder::open_child", u"");  // the system's reason
    report_error("recovery::enter_folder", u"Can't create directory \"" + destination_folder_ + path + u"\"");
    summary_.failed = true;
    return false;
}

bool recovery::on_entry(const file_row& row, const std::vector<file_row>& siblings,
                        const std::u16string& path, int depth, bool is_file) {
    log_detail(u"Extracting " + std::u16string(static_cast<size_t>(4 * depth), u' ') + row.caption);
    const size_t level = static_cast<size_t>(depth);
    // A folder only opens its output folder here; its children come back through later calls at
    // depth+1.
    if (!is_file) return enter_folder(row, path, level);
    // A deleted file leaves its name to a live file of the same name in the folder.
    const bool live_namesake =
        row.item.deleted && std::any_of(siblings.begin(), siblings.end(), [&](const file_row& other) {
            return !other.item.deleted && other.caption == row.caption;
        });
    return write_file(row, path, level, live_namesake ? 2 : 1);
}

void recovery::walk(const std::vector<file_row>& chosen, const std::vector<file_row>& siblings) {
    walk_->run(
        chosen, siblings,
        [this](const file_row& row, const std::vector<file_row>& shown, const std::u16string& path, int depth,
               bool is_file) { return on_entry(row, shown, path, depth, is_file); },
        [this](const file_row& folder, int depth) {
            // The folder's output is at slot depth+1, which enter_folder opened.
            const size_t below = static_cast<size_t>(depth) + 1;
            if (below < output_folders_.size() && output_folders_[below].is_open())
                output_folders_[below].set_times(moment_of(folder.modified), moment_of(folder.accessed));
        });
    if (context_.tree.status_bar) context_.tree.status_bar->set_text(u"");
}

void recovery::recover_results(const std::vector<search_result>& chosen) {
    // Inside the loop selected is at least 1, so the percentage cannot divide by zero. For
    // example, 2 done of 3 shows 66%.
    const int64_t selected = static_cast<int64_t>(chosen.size());
    int64_t done = 0;
    for (const search_result& found : chosen) {
        if (context_.tree.cancel_requested) return;
        file_stream out;
        std::u16string made;
        // Search results go straight into the chosen folder, with an empty path.
        if (!create_output(0, found.row.caption, out, made, 1)) {
            report_error("output_folder::create_file", u"");  // the system's reason
            report_error("recovery::recover_results",
                         u"Can't create file \"" + destination_folder_ + u"/" + found.row.caption + u"\"");
            summary_.failed = true;
            return;
        }
        // copy_into answers false only when writing failed; that ends the loop.
        if (!copy_into(found.row, out, u"", made)) return;
        ++done;
        if (context_.tree.status_bar)
            context_.tree.status_bar->set_text(u"Extracting ... (" + decimal(done * 100 / selected) +
                                               u"% completed)");
    }
}

void recovery::finish() {
    // A failure takes precedence, so a run that failed is never also reported as cancelled.
    summary_.cancelled = context_.tree.cancel_requested && !summary_.failed;
    std::u16string text = u"Recovered " + decimal(summary_.files) + u" files (" + decimal(summary_.bytes) +
                          u" bytes) into \"" + (destination_folder_.empty() ? u"/" : destination_folder_) +
                          u"\"";
    if (summary_.not_whole > 0) text += u"; " + decimal(summary_.not_whole) + u" could not be read whole";
    if (summary_.cancelled) text += u"; cancelled";
    if (summary_.failed) text += u"; stopped at a failure";
    log_summary(text);
    if (context_.tree.status_bar) context_.tree.status_bar->set_text(u"");
    // The folders are closed and the walk dropped here; the next begin creates them again.
    output_folders_.clear();
    walk_.reset();
}

namespace {

void add_sources(const std::vector<file_row>& rows, std::vector<std::u16string>& sources) {
    // Each source is kept once, in first-seen order.
    for (const file_row& row : rows)
        if (std::find(sources.begin(), sources.end(), row.item.source) == sources.end())
            sources.push_back(row.item.source);
}

}  // namespace

recovery_summary recovery::recover_rows(const std::vector<file_row>& chosen,
                                        const std::vector<file_row>& siblings, const std::u16string& folder) {
    // A call made while a recovery runs returns at once and leaves summary_ untouched.
    if (running_) return {0, 0, 0, false, true};
    running_ = true;
    std::vector<std::u16string> sources;
    add_sources(chosen, sources);
    if (begin(folder, sources)) {
        progress.start(u"Recovering", walk_->count_files(chosen));
        walk(chosen, siblings);
        finish();
    } else {
        // begin has already reset summary_, so the summary returned holds zero counts with failed
        // set.
        summary_.failed = true;
    }
    running_ = false;
    return summary_;
}

void recovery::recover() {
    if (running_) return;
    std::vector<file_row> chosen;
    std::vector<file_row> shown;
    context_.tree.selection(chosen, shown);
    // The results are copied: a search run meanwhile may not pull them from under the recovery.
    std::vector<search_result> results;
    for (const search_result* found : finder_.selected_results()) results.push_back(*found);
    if (chosen.empty() && results.empty()) {
        platform::ui().boxes->show(u"Recover", u"Please select a files", platform::box_icon::information);
        return;
    }
    const std::u16string folder = dialogs_.choose_folder();
    // An empty answer ends here, before running_ is set or the log is cleared.
    if (folder.empty()) return;
    if (platform::log_list* log = message_log()) log->clear();
    running_ = true;
    // The current source is always checked against the destination, even when only search results
    // were chosen.
    std::vector<std::u16string> sources = {context_.current_source};
    add_sources(chosen, sources);
    for (const search_result& found : results) sources.push_back(found.row.item.source);
    if (begin(folder, sources)) {
        const int64_t files = chosen.empty() ? 0 : walk_->count_files(chosen);
        progress.start(u"Recovering", files + static_cast<int64_t>(results.size()));
        if (!chosen.empty()) walk(chosen, shown);
        // Search results are skipped once the row walk was cancelled or failed.
        if (!results.empty() && !context_.tree.cancel_requested && !summary_.failed) recover_results(results);
        finish();
    }
    // running_ is cleared whether or not begin succeeded.
    running_ = false;
}

}  // namespace kvl
