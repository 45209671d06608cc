/*
 * Drives the core without a window. The constructor binds the terminal log, the progress bar and
 * the Ctrl-C pump as the UI services, opens the optional log file, loads the settings files and
 * then applies the command-line overrides on top, and loads the format definitions. open_volume
 * keeps one source_volume in volume_, and rows and locate read from it. Without an open volume
 * every folder has no rows, so any path but the root is reported as not found. locate walks a path
 * one part at a time with path_parts and named, listing the current folder at each step. The
 * destructor drops the volume before it unbinds the log.
 */
#include "session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>

#include "config/config.h"
#include "config/settings_files.h"
#include "core/message_log.h"
#include "core/text.h"
#include "platform/image_output.h"
#include "platform/program_files.h"
#include "platform/stderr_ui.h"

namespace kvl::cli {

namespace {

// Each setting is split at its first '=', so "a=b=c" sets key "a" to "b=c", and a setting with no
// '=' sets its whole text as the key with an empty value. A key not yet in the config is first
// added as a new item made from "key=", and then its value is set.
void apply_settings(const std::vector<std::string>& settings) {
    for (const std::string& setting : settings) {
        const size_t equals = setting.find('=');
        const std::u16string key = utf8_to_utf16(setting.substr(0, equals));
        const std::u16string value =
            equals == std::string::npos ? u"" : utf8_to_utf16(setting.substr(equals + 1));
        auto found = app_config().items.find(key);
        if (found == app_config().items.end())
            found = app_config().items.emplace(key, conf_item(key + u"=")).first;
        found->second.value = any_type(value);
    }
}

// The parts of a "/"-separated path, empty ones dropped.
std::vector<std::string> path_parts(const std::string& path) {
    std::vector<std::string> parts;
    // The loop runs while start <= size so the text after the last slash is also read. Tracing
    // "/a//b/": the parts are "", "a", "", "b" and "", and the empty ones are dropped, leaving "a"
    // and "b". A path of "/" gives no parts.
    for (size_t start = 0; start <= path.size();) {
        const size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// The row a path part names: by name, or by id with "#ID" (an id too large for any entry names
// none); a live entry wins over deleted ones.
const file_row* named(const std::vector<file_row>& rows, const std::string& part) {
    // An id needs "#" followed by at least one digit and nothing else. "#" alone or "#1a" is
    // matched as a name.
    const bool by_id =
        part.size() > 1 && part[0] == '#' && part.find_first_not_of("0123456789", 1) == std::string::npos;
    int64_t id = -1;
    // from_chars fails on a number too large for int64_t, so such an id names nothing rather than
    // wrapping to some other id.
    if (by_id && std::from_chars(part.data() + 1, part.data() + part.size(), id).ec != std::errc())
        return nullptr;
    const std::u16string name = utf8_to_utf16(part);
    const file_row* chosen = nullptr;
    for (const file_row& row : rows) {
        const bool match = by_id ? row.item.position == id : row.caption == name;
        // The first match is kept unless it is deleted and a later match is live. Among several
        // live or several deleted matches, the first one wins.
        if (match && (!chosen || (chosen->item.deleted && !row.item.deleted))) chosen = &row;
    }
    return chosen;
}

}  // namespace

// pump_ is given manager's cancel flag by reference. This works because manager is declared before
// pump_, so it is already built.
session::session(const session_options& options)
    : log(options.level),
      progress(options.level != verbosity::quiet && ::isatty(STDERR_FILENO)),
      pump_(progress, manager.tree().cancel_requested) {
    // The clock is static so the pointer placed in ui_services stays valid for as long as scope_
    // lives.
    static platform::monotonic_clock clock;
    scope_ = std::make_unique<platform::scoped_ui>(platform::ui_services{&boxes, &progress, &pump_, &clock});
    const std::string folder = platform::program_files::of_this_process().data_folder();
    bind_message_log(&log);
    // A refused log file only clears ready_. Construction goes on, and the caller checks ready().
    if (!options.log_file.empty()) ready_ = open_log(options.log_file, options.source);
    // After the log is bound and its file open, so what loading tells reaches both.
    settings_files(utf8_to_utf16(folder)).load(app_config());
    apply_settings(options.settings);
    manager.bind_dialogs(&partition_dialog, &file_type_dialog, &search_dialog);
    manager.low_level_scanner().definitions.load_from_file(utf8_to_utf16(folder + "/formats.txt"));
}

// The volume is released while the message log is still bound, and only then is the log unbound.
session::~session() {
    volume_.reset();
    bind_message_log(nullptr);
}

bool session::open_log(const std::string& path, const std::string& source) {
    const std::u16string shown = u"The log file \"" + utf8_to_utf16(path) + u"\"";
    struct stat standing {};
    // lstat does not follow links, so a symbolic link counts as "not a plain file" and is refused.
    // A path that does not exist yet is allowed.
    const bool exists = ::lstat(path.c_str(), &standing) == 0;
    if (exists && !S_ISREG(standing.st_mode)) {
        manager.tree().report_error("korvalen",
                                    shown + u" is not a plain file; a log is written only into one");
        return false;
    }
    platform::os_file opened;
    std::u16string why;
    const source_name name = parse_source(utf8_to_utf16(source));
    platform::os_file read;
    // A source that parses as valid is opened read-only so the log's location can be compared with
    // it. If it cannot be opened, the log is refused rather than left unchecked.
    if (name.valid && !read.open(utf16_to_utf8(name.device), platform::open_access::read_only)) {
        manager.tree().report_error("korvalen",
                                    shown + u" is not written: the source cannot be opened to check it");
        return false;
    }
    if (read.is_open() && platform::output_touches_source(path, read, why)) {
        manager.tree().report_error("korvalen",
                                    shown + u" would be written onto the source; choose one on another disk");
        return false;
    }
    // With a source open, the file is made through open_image_output against it. Otherwise it is
    // opened as output and truncated to zero, so any earlier content is replaced.
    const bool made =
        read.is_open() ? platform::open_image_output(path, read, platform::output_mode::replace, opened, why)
                       : opened.open_output(path, !exists) && opened.truncate(0);
    if (!made) {
        // When neither call gave a reason, the text for errno is used.
        manager.tree().report_error(
            "korvalen", why.empty() ? shown + u" cannot be made: " + system_error_text(errno) : why);
        return false;
    }
    log.write_into(std::move(opened));
    return true;
}

bool session::is_disk(const std::string& source) {
    disk_storage storage;
    // silent keeps a source that fails to open from reporting anything. Such a source simply
    // answers false.
    storage.silent = true;
    if (!storage.open(utf8_to_utf16(source))) return false;
    const bool disk = storage.is_disk();
    storage.close();
    return disk;
}

kvl_file_item_manager::handle session::open_node(const std::string& source) {
    const std::u16string text = utf8_to_utf16(source);
    const auto node = manager.tree().add_source_item(text, text, nullptr);
    manager.activate(node);
    // A node is returned only when activating it made its text the current source. Otherwise the
    // caller gets null, but the node has still been added to the tree.
    return manager.current_source() == text ? node : nullptr;
}

source_volume* session::open_volume(const std::string& source) {
    // Each call replaces the previous volume, so a pointer from an earlier call no longer holds.
    // volume_ stays set even when opening fails.
    volume_ = std::make_unique<source_volume>(manager.tree().icons);
    const std::u16string text = utf8_to_utf16(source);
    if (!volume_->open(text) || !volume_->lists_files()) return nullptr;
    volume_->build_tree(manager.scan_results().get(text).tree, false);
    return volume_.get();
}

std::vector<file_row> session::rows(const file_item& folder) {
    return volume_ ? volume_->sorted_rows(folder) : std::vector<file_row>();
}

std::optional<located> session::locate(const std::string& path) {
    // The walk starts at the root, a source item at position 0. For "/" it is returned as is, with
    // an empty path and no siblings.
    located at;
    at.row.item.type = FILE_ITEM_TYPE_SRC_ITEM;
    at.row.item.position = 0;
    at.row.item.source = volume_ ? volume_->source() : u"";
    for (const std::string& part : path_parts(path)) {
        // A file in the middle of the path stops the walk. For "/a.txt/b" this reports "/a.txt" as
        // not a folder.
        if (!at.path.empty() && !at.row.is_folder()) {
            manager.tree().report_error("korvalen", u"\"" + utf8_to_utf16(at.path) + u"\" is not a folder");
            return std::nullopt;
        }
        std::vector<file_row> here = rows(at.row.item);
        const file_row* chosen = named(here, part);
        if (!chosen) {
            manager.tree().report_error(
                "korvalen", u"\"" + utf8_to_utf16(path) + u"\" is not found: no \"" + utf8_to_utf16(part) +
                                u"\" in \"" + utf8_to_utf16(at.path.empty() ? "/" : at.path) + u"\"");
            return std::nullopt;
        }
        at.row = *chosen;
        // The path is built from the entries' captions, not from the parts typed, so "/#5" comes
        // back as "/" followed by that entry's name.
        at.path.append("/").append(utf16_to_utf8(chosen->caption));
        at.siblings = std::move(here);
    }
    return at;
}

}  // namespace kvl::cli
