/*
 * Implements the command-line commands on top of a session: each builds a session from the
 * options, opens a source through it, and prints rows as a table or JSON Lines or recovers them
 * into a destination. Searches (partition search, lost records, lost entries, low-level search)
 * run by activating a command node under the disk or volume node and then collecting the source
 * nodes left beneath it. Whatever a dialog would ask is set on the session's dialog answers before
 * activation. Problems are reported through the tree's report_error, and each command ends with
 * s.exit_status, given whether all its work was done. Destinations pass through
 * ensure_destination, which refuses a folder on the disk being read.
 */
#include "commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/message_log.h"
#include "core/text.h"
#include "items/folder_trail.h"
#include "items/item_info.h"
#include "items/lost_records.h"
#include "platform/output_folder.h"
#include "row_output.h"
#include "scan/partition_scan.h"

namespace kvl::cli {

namespace {

std::string u8(const std::u16string& text) {
    return utf16_to_utf8(text);
}

// Standard output as a stream, for file data.
class stdout_stream final : public stream {
  public:
    // Write-only: seek and read fail. Position and size are the bytes written so far, which
    // command_cat uses to tell a partial read from none.
    bool flush() override { return true; }
    int64_t get_pos() override { return written_; }
    bool seek(int64_t) override { return false; }
    bool read(uint8_t*, int32_t) override { return false; }
    bool write(const uint8_t* data, int32_t size) override {
        // ::write may take fewer bytes than asked, so it loops until done. On an error or a zero
        // return it fails, and written_ is not advanced for this call.
        for (int32_t done = 0; done < size;) {
            const ssize_t n = ::write(STDOUT_FILENO, data + done, static_cast<size_t>(size - done));
            if (n <= 0) return false;
            done += static_cast<int32_t>(n);
        }
        written_ += size;
        return true;
    }
    int64_t size() override { return written_; }

  private:
    int64_t written_ = 0;
};

// Rows with their paths, printed as a table or as JSON Lines as the options ask.
class row_printer {
  public:
    // JSON rows are printed as they come, while table rows wait for finish. full_paths chooses the
    // row's path over its bare caption in the table.
    row_printer(bool json, bool full_paths) : json_(json), full_paths_(full_paths) {}
    void add(const file_row& row, const std::string& path) {
        if (json_)
            std::cout << file_json(row, path) << '\n';
        else
            table_.push_back(file_table_row(row, full_paths_ ? path : u8(row.caption)));
    }
    // when_empty goes to print_table; in JSON mode an empty listing prints nothing.
    void finish(const char* when_empty = nullptr) {
        if (!json_) print_table(table_, when_empty);
    }

  private:
    bool json_;
    bool full_paths_;
    std::vector<std::vector<std::string>> table_ = {file_table_header()};
};

void report(session& s, const std::u16string& message) {
    s.manager.tree().report_error("korvalen", message);
}

// The folder a path names, opened: the root for "/"; nothing (reported) when it is not a folder.
std::optional<located> open_folder(session& s, const std::string& source, const std::string& path) {
    // The root (an empty located path) is accepted without the folder check.
    if (!s.open_volume(source)) return std::nullopt;
    std::optional<located> at = s.locate(path);
    if (at && !at->path.empty() && !at->row.is_folder()) {
        report(s, u"\"" + utf8_to_utf16(path) + u"\" is not a folder");
        return std::nullopt;
    }
    return at;
}

// Prints the rows below a folder depth first, at most 256 deep, a folder loop walked round once: a
// damaged volume may hold a folder inside itself or nest folders without end.
void print_below(session& s, const file_item& folder, const std::string& prefix, row_printer& out,
                 bool deleted_only, int depth, folder_trail& entered) {
    for (const file_row& row : s.rows(folder)) {
        const std::string path = prefix + "/" + u8(row.caption);
        // Folders are printed even with deleted_only, as the walk goes on into them and deleted
        // entries may lie below.
        if (!deleted_only || row.item.deleted || row.is_folder()) out.add(row, path);
        if (!row.is_folder()) continue;
        // A repeat is keyed by source, parent position and position; it is logged once and
        // skipped, so a folder inside itself ends the walk there.
        if (const std::u16string* earlier =
                entered.repeated(row.item.source, folder.position, row.item.position)) {
            log_note(u"\"" + utf8_to_utf16(path) + u"\" is \"" + *earlier +
                     u"\" again (the folders loop); it is not entered twice");
            continue;
        }
        // depth starts at 0 in the listed folder, so a folder found at depth 256 is printed but
        // not entered.
        if (depth >= 256) {
            report(s, u"\"" + utf8_to_utf16(path) + u"\" is not entered: it lies deeper than 256 folders");
            continue;
        }
        // leave after the recursion undoes enter, so the trail follows the current chain of
        // folders.
        entered.enter(row.item.source, folder.position, row.item.position, utf8_to_utf16(path));
        print_below(s, row.item, path, out, deleted_only, depth + 1, entered);
        entered.leave();
    }
}

// The sources below a node, and below its groups (a GPT the partition search found holds its own).
std::vector<kvl_file_item_manager::handle> source_children(kvl_file_item_manager::handle node) {
    // Groups are looked into one level deep only; sources nested further are not collected.
    std::vector<kvl_file_item_manager::handle> out;
    for (const auto& child : node->children) {
        if (child->data.item.type == FILE_ITEM_TYPE_SRC_ITEM) out.push_back(child.get());
        if (child->data.item.type == FILE_ITEM_TYPE_GROUP)
            for (const auto& below : child->children)
                if (below->data.item.type == FILE_ITEM_TYPE_SRC_ITEM) out.push_back(below.get());
    }
    return out;
}

void print_partitions(const std::vector<kvl_file_item_manager::handle>& nodes, bool json) {
    std::vector<std::vector<std::string>> rows = {{"Caption", "Source"}};
    // In JSON mode rows is still filled but never printed.
    for (const auto node : nodes) {
        if (json)
            std::cout << nlohmann::json{{"caption", u8(node->data.caption)},
                                        {"source", u8(node->data.item.source)}}
                             .dump()
                      << '\n';
        rows.push_back({u8(node->data.caption), u8(node->data.item.source)});
    }
    if (!json) print_table(rows);
}

// The nearest folder of a path that exists (the path itself when it does).
std::filesystem::path existing_part(const std::string& path) {
    std::error_code error;
    std::filesystem::path at = std::filesystem::absolute(path, error);
    while (!std::filesystem::exists(at, error) && at.has_relative_path()) at = at.parent_path();
    return at;
}

// A destination not there yet is made with its missing parents, unless it would lie on the disk
// being read: that is refused before anything is made.
bool ensure_destination(session& s, const std::string& source, const std::string& destination) {
    std::error_code error;
    // An existing folder is accepted without the on-disk check.
    if (std::filesystem::is_directory(destination, error)) return true;
    const std::u16string shown = u"\"" + utf8_to_utf16(destination) + u"\"";
    struct stat st {};
    const source_name name = parse_source(utf8_to_utf16(source));
    // The device of the nearest existing part stands for where the folder would go. When stat
    // fails or the source name does not parse, no check is made.
    if (::stat(existing_part(destination).c_str(), &st) == 0 && name.valid &&
        platform::destination_on_source(st.st_dev, utf16_to_utf8(name.device))) {
        report(s, u"The folder " + shown +
                      u" would lie on the disk being recovered; choose a folder on another disk");
        return false;
    }
    // create_directories returns false also when it made nothing, for example when the folder
    // appeared meanwhile, hence the second is_directory test.
    if (!std::filesystem::create_directories(destination, error) &&
        !std::filesystem::is_directory(destination)) {
        report(s, u"Cannot make the folder " + shown + u": " + utf8_to_utf16(error.message()));
        return false;
    }
    log_note(u"The folder " + shown + u" was made");
    return true;
}

// Runs a command node under a volume node and returns the folders it made.
std::vector<kvl_file_item_manager::handle> run_search(session& s, kvl_file_item_manager::handle volume,
                                                      int64_t command_id) {
    // The last matching command child wins; with none, nothing is activated and the result is
    // empty.
    kvl_file_item_manager::handle command = nullptr;
    for (const auto& child : volume->children)
        if (child->data.item.type == FILE_ITEM_TYPE_COMMAND && child->data.item.position == command_id)
            command = child.get();
    if (!command) return {};
    s.manager.activate(command);
    return source_children(command);
}

}  // namespace

int command_sources(const common& options) {
    session s(options.session);
    if (!s.ready()) return 1;
    s.manager.update_sources();
    std::vector<std::vector<std::string>> rows = {{"Caption", "Source"}};
    // std::function lets the lambda call itself. Depth 0 is the root's children, and tables indent
    // two spaces per level.
    const std::function<void(kvl_file_item_manager::handle, int)> visit =
        [&](kvl_file_item_manager::handle node, int depth) {
            for (const auto& child : node->children) {
                const std::string caption = u8(child->data.caption);
                if (options.json)
                    std::cout << nlohmann::json{{"caption", caption},
                                                {"source", u8(child->data.item.source)},
                                                {"depth", depth}}
                                     .dump()
                              << '\n';
                else
                    rows.push_back({std::string(static_cast<size_t>(2 * depth), ' ') + caption,
                                    u8(child->data.item.source)});
                visit(child.get(), depth + 1);
            }
        };
    visit(s.manager.tree().root(), 0);
    if (!options.json) print_table(rows);
    return 0;
}

int command_ls(const common& options, const std::string& source, const std::string& path, bool recursive,
               bool deleted_only) {
    common settings = options;
    // The setting goes into a copy of the options before the session is built from them.
    if (deleted_only) settings.session.settings.push_back("ntfs.show_only_deleted=true");
    session s(settings.session);
    if (!s.ready()) return 1;
    // A disk lists the partitions below it, not folders.
    if (session::is_disk(source)) {
        const auto disk = s.open_node(source);
        if (!disk) return 1;
        print_partitions(source_children(disk), options.json);
        return s.exit_status(true);
    }
    const std::optional<located> folder = open_folder(s, source, path);
    if (!folder) return 1;
    // A recursive listing prints full paths, a flat one bare captions.
    row_printer out(options.json, recursive);
    folder_trail entered;
    if (recursive) {
        print_below(s, folder->row.item, folder->path, out, deleted_only, 0, entered);
    } else {
        for (const file_row& row : s.rows(folder->row.item))
            if (!deleted_only || row.item.deleted || row.is_folder())
                out.add(row, folder->path + "/" + u8(row.caption));
    }
    out.finish();
    return s.exit_status(true);
}

int command_cat(const common& options, const std::string& source, const std::string& path) {
    common quiet = options;
    // Quiet, so standard output carries only the file's bytes.
    quiet.session.level = verbosity::quiet;
    session s(quiet.session);
    if (!s.ready()) return 1;
    source_volume* volume = s.open_volume(source);
    if (!volume) return 1;
    const std::optional<located> target = s.locate(path);
    if (!target) return 1;
    if (!has_data(target->row.item)) {
        report(s, u"\"" + utf8_to_utf16(path) + u"\" is a folder");
        return 1;
    }
    stdout_stream out;
    if (!volume->read_data(target->row.item, out, data_options::from_settings(false))) {
        // out.size() separates a read that stopped partway from one that wrote nothing.
        report(s, u"\"" + utf8_to_utf16(path) +
                      (out.size() > 0 ? u"\" could not be read whole" : u"\" has no data that can be read"));
        return 1;
    }
    return s.exit_status(true);
}

int command_recover(const common& options, const std::string& source, const std::vector<std::string>& paths,
                    const std::string& destination) {
    session s(options.session);
    if (!s.ready()) return 1;
    if (!s.open_volume(source) || !ensure_destination(s, source, destination)) return 1;
    bool all_done = true;
    for (const std::string& path : paths) {
        const std::optional<located> target = s.locate(path);
        if (!target) return 1;
        std::vector<file_row> siblings = target->siblings;
        std::vector<file_row> chosen = {target->row};
        // An empty located path (the root) recovers every row in it, with those rows as their own
        // siblings.
        if (target->path.empty()) chosen = siblings = s.rows(target->row.item);
        const recovery_summary done = s.manager.recover_rows(chosen, siblings, utf8_to_utf16(destination));
        // A cancelled recovery has not written all it was asked for.
        all_done = all_done && !done.cancelled && !done.failed;
        // A cancel stops the remaining paths; a failure is remembered and the next path still
        // runs.
        if (done.cancelled) break;
    }
    return s.exit_status(all_done);
}

int command_partitions(const common& options, const std::string& source, bool search,
                       const std::string& from) {
    // The start is checked before any session is built, so a bad --from exits with 2 having opened
    // nothing.
    if (search && partition_scan_start(utf8_to_utf16(from)) < 0) {
        std::fprintf(stderr, "korvalen: --from: Please enter value from 0 to 99 (%%)\n");
        return 2;
    }
    session s(options.session);
    if (!s.ready()) return 1;
    const auto disk = s.open_node(source);
    if (!disk) return 1;
    std::vector<kvl_file_item_manager::handle> found;
    if (search) {
        kvl_file_item_manager::handle command = nullptr;
        for (const auto& child : disk->children)
            if (child->data.item.type == FILE_ITEM_TYPE_COMMAND &&
                child->data.item.position == COMMAND_PARTITION_SEARCH)
                command = child.get();
        // A partition-search command already under the disk is reused; otherwise one is added.
        if (!command) command = s.manager.tree().add_command_item(COMMAND_PARTITION_SEARCH, disk);
        // The partition dialog's answer is set to --from before activation.
        s.partition_dialog.answers = {utf8_to_utf16(from)};
        s.manager.activate(command);
        found = source_children(command);
    } else if (session::is_disk(source)) {
        // A volume has no partition table: its folders are no partitions.
        found = source_children(disk);
    }
    std::vector<std::vector<std::string>> rows = {{"Caption", "Source", "Sector", "File system"}};
    for (const auto node : found) {
        const source_name name = parse_source(node->data.item.source);
        // Each partition is opened silently to name its file system. When the open fails the name
        // is empty, and the storage is closed only when it opened.
        disk_storage storage;
        storage.silent = true;
        const std::string fs = storage.open(node->data.item.source) ? u8(storage.file_system_name()) : "";
        if (storage.is_open()) storage.close();
        // A partition of a GPT the search found says which copy of the table named it.
        const auto* group = node->parent;
        const std::string caption = u8(group && group->data.item.type == FILE_ITEM_TYPE_GROUP
                                           ? group->data.caption + u": " + node->data.caption
                                           : node->data.caption);
        if (options.json)
            std::cout << nlohmann::json{{"caption", caption},
                                        {"source", u8(node->data.item.source)},
                                        {"sector", name.start_sector},
                                        {"fs", fs}}
                             .dump()
                      << '\n';
        rows.push_back({caption, u8(node->data.item.source), std::to_string(name.start_sector), fs});
    }
    if (!options.json) print_table(rows, "No partitions found");
    return s.exit_status(true);
}

int command_lost(const common& options, const std::string& source, const std::string& destination) {
    session s(options.session);
    if (!s.ready()) return 1;
    const auto volume_node = s.open_node(source);
    if (!volume_node) return 1;
    std::vector<kvl_file_item_manager::handle> folders =
        run_search(s, volume_node, COMMAND_NTFS_LOST_RECORDS);
    // FAT lost entries are searched only when the NTFS lost-record search yields no folders.
    if (folders.empty()) folders = run_search(s, volume_node, COMMAND_FAT_LOST_ENTRIES);
    source_volume* volume = s.open_volume(source);
    if (!volume) return 1;
    row_printer out(options.json, true);
    for (const auto folder : folders) {
        const std::string caption = u8(folder->data.caption);
        std::vector<file_row> rows;
        const auto keep = [&rows](file_row& row) {
            rows.push_back(std::move(row));
            return true;
        };
        // NTFS second-scan folders read their rows from the volume's storage; every other folder
        // gives its rows through the session.
        if (folder->data.item.subtype == FILE_ITEM_SUBTYPE_NTFS_SECOND_SCAN_FOLDER)
            lost_record_rows(volume->storage(), *folder, s.manager.tree().icons, keep);
        else
            rows = s.rows(folder->data.item);
        for (const file_row& row : rows) out.add(row, "/" + caption + "/" + u8(row.caption));
        if (destination.empty()) continue;
        // Each found folder is recovered into its own subfolder named by output_name from its
        // caption, checked like any destination.
        const std::filesystem::path into =
            std::filesystem::path(destination) / output_name(utf8_to_utf16(caption), 1);
        if (!ensure_destination(s, source, into.string())) return 1;
        s.manager.recover_rows(rows, rows, utf8_to_utf16(into.string()));
    }
    out.finish("No files found");
    return s.exit_status(true);
}

int command_carve(const common& options, const std::string& source, const std::string& types, int size_mb,
                  const std::string& destination) {
    common settings = options;
    // Only a positive size reaches the settings; zero or less leaves the configured expectation.
    if (size_mb > 0)
        settings.session.settings.push_back("generic_scan_expected_file_size=" + std::to_string(size_mb));
    session s(settings.session);
    if (!s.ready()) return 1;
    if (!destination.empty() && !ensure_destination(s, source, destination)) return 1;
    const auto volume = s.open_node(source);
    if (!volume) return 1;
    const xfs_nodes& formats = s.manager.low_level_scanner().definitions;
    platform::file_type_answer answer;
    if (!types.empty()) {
        std::u16string list = utf8_to_utf16(types);
        // Commas become semicolons before the list goes to select. Empty types leave the answer
        // with no checked list.
        std::replace(list.begin(), list.end(), u',', u';');
        std::vector<int> chosen;
        formats.select(list, chosen);
        // An extension stands for every format of that name: MP3 files start in two ways.
        answer.checked = std::vector<std::u16string>{};
        for (int index : chosen)
            for (const xfs_node& format : formats.nodes)
                if (format.extension == formats.nodes[static_cast<size_t>(index)].extension)
                    answer.checked->push_back(format.description);
    }
    s.file_type_dialog.answers = {answer};
    std::vector<std::vector<std::string>> table = {{"Offset", "Size", "Type", "Caption"}};
    for (const auto folder : run_search(s, volume, COMMAND_LOW_LEVEL_SEARCH)) {
        const std::vector<file_row> rows = found_file_rows(*folder, formats, s.manager.tree().icons);
        for (const file_row& row : rows) {
            // value3 is the index of the found file's format in formats.nodes.
            const xfs_node& format = formats.nodes[static_cast<size_t>(row.item.value3)];
            if (options.json)
                std::cout << nlohmann::json{{"offset", row.item.position},
                                            {"size", row.item.value2},
                                            {"ext", u8(format.extension)},
                                            {"cut", row.item.cut},
                                            {"description", u8(format.description)},
                                            {"caption", u8(row.caption)}}
                                 .dump()
                          << '\n';
            table.push_back({std::to_string(row.item.position), std::to_string(row.item.value2),
                             u8(format.extension) + (row.item.cut ? " (cut)" : ""), u8(row.caption)});
        }
        // With a destination, each folder's rows are recovered as soon as they are listed.
        if (!destination.empty()) s.manager.recover_rows(rows, rows, utf8_to_utf16(destination));
    }
    if (!options.json) print_table(table, "No files found");
    return s.exit_status(true);
}

int command_find(const common& options, const std::string& source, const std::string& path,
                 const std::string& mask, std::optional<int> more_than, std::optional<int> less_than) {
    session s(options.session);
    if (!s.ready()) return 1;
    const std::optional<located> folder = open_folder(s, source, path);
    if (!folder) return 1;
    search_params criteria;
    // The mask applies when given or when no size limit is given, so plain find matches "*". When
    // both limits are given, more_than wins: comparison 1 and size more_than, and less_than is
    // ignored.
    criteria.use_mask = !mask.empty() || (!more_than && !less_than);
    criteria.mask = utf8_to_utf16(mask.empty() ? "*" : mask);
    criteria.use_size = more_than || less_than;
    criteria.comparison = more_than ? 1 : 0;
    criteria.size = more_than ? *more_than : less_than.value_or(0);
    const std::vector<file_row> rows = s.rows(folder->row.item);
    s.manager.search_rows(rows, rows, criteria);
    row_printer out(options.json, true);
    for (const auto& found : s.manager.finder().results())
        out.add(found->row, folder->path + u8(found->path));
    out.finish("No files found");
    // The finder's label goes to standard error, so standard output stays the table.
    if (!options.json) std::cerr << u8(s.manager.finder().label()) << '\n';
    return s.exit_status(true);
}

int command_info(const common& options, const std::string& source, const std::string& path) {
    session s(options.session);
    if (!s.ready()) return 1;
    source_volume* volume = s.open_volume(source);
    if (!volume) return 1;
    const std::optional<located> target = s.locate(path);
    if (!target) return 1;
    const file_item& item = target->row.item;
    std::cout << u8(item_info_text(item, false));
    // An NTFS entry shows its MFT record and every attribute too.
    if (item.type == FILE_ITEM_TYPE_FILE) {
        if (const std::optional<record_texts> texts = read_record_texts(volume->storage(), item))
            std::cout << "\r\n" << u8(texts->header) << "\r\n" << u8(texts->attributes);
    }
    return s.exit_status(true);
}

int command_save_image(const common& options, const std::string& source, const std::string& out, bool force,
                       bool resume) {
    session s(options.session);
    if (!s.ready()) return 1;
    // resume takes precedence over force; with neither, an existing output is not replaced.
    const platform::output_mode mode = resume  ? platform::output_mode::resume
                                       : force ? platform::output_mode::replace
                                               : platform::output_mode::create_new;
    const bool saved = s.manager.save_source_image(utf8_to_utf16(source), utf8_to_utf16(out), mode);
    std::error_code error;
    // The hint prints only when a new image failed and something, even a dangling link
    // (symlink_status), already sits at the output path.
    if (!saved && mode == platform::output_mode::create_new &&
        std::filesystem::exists(std::filesystem::symlink_status(out, error)))
        std::fprintf(stderr,
                     "korvalen: --force replaces an existing image, --resume goes on with its copy\n");
    return s.exit_status(saved);
}

}  // namespace kvl::cli
