/*
 * Decides which settings file the program reads and which it writes: the user's own file under the
 * configuration folder, else the one shipped beside the program. `load` probes the user's file and
 * keeps it only when it loads and names a known setting, then fills its gaps from the shipped
 * file. In every other case it reports why and loads the shipped file. `save` writes only the
 * user's file, and refuses to replace one it cannot read or does not recognise, so that file stays
 * for the user to mend. `understood` and `add_missing` each load the shipped file afresh on every
 * call.
 */
#include "config/settings_files.h"

#include <cerrno>

#include "core/message_log.h"
#include "core/text.h"
#include "platform/atomic_file.h"
#include "platform/os_file.h"
#include "platform/user_folders.h"

namespace kvl {

namespace {

enum class presence { absent, unreadable, readable };

// Whether a file is there to be read; `error` tells why one that is there cannot be opened. A
// file standing where a folder of the path should be leaves no room for one.
presence probe(const std::u16string& path, int& error) {
    platform::os_file file;
    if (file.open(utf16_to_utf8(path), platform::open_access::read_only)) return presence::readable;
    // errno is taken at once, before any other call can overwrite it.
    error = errno;
    // ENOTDIR covers a file standing where a folder of the path should be. Any other failure, such
    // as a denied permission, counts as a file that is there but cannot be read.
    return error == ENOENT || error == ENOTDIR ? presence::absent : presence::unreadable;
}

std::u16string quoted(const std::u16string& path) {
    return u"\"" + path + u"\"";
}

std::u16string folder_of(const std::u16string& path) {
    // With no slash, rfind gives npos and the whole path comes back. For example,
    // "/home/u/.config/korvalen/settings.ini" gives "/home/u/.config/korvalen".
    return path.substr(0, path.rfind(u'/'));
}

}  // namespace

settings_files::settings_files(const std::u16string& program_folder)
    : shipped_path_(program_folder + u"/settings.ini") {
    const std::string folder = platform::user_config_folder();
    // An empty folder leaves user_path_ empty, and `save` then refuses to write.
    if (!folder.empty()) user_path_ = utf8_to_utf16(folder) + u"/korvalen/settings.ini";
}

bool settings_files::load(config& store) const {
    int error = 0;
    const presence user = probe(user_path_, error);
    if (user == presence::readable) {
        const bool loaded = store.load(user_path_);
        // A file in another encoding still loads, as one nameless line, so loading alone does not
        // show the file is usable.
        if (loaded && understood(store)) {
            add_missing(store);
            return true;
        }
        // Loaded but not understood is reported apart from failing to load: only the first makes
        // `save` refuse, because `save` overwrites a file that does not load.
        if (loaded)
            store.report_error("settings_files::load",
                               u"Your settings file " + quoted(user_path_) +
                                   u" holds no setting this program knows (it is read as UTF-16, as the "
                                   u"program writes it); the settings shipped with the program are used, and "
                                   u"the options are not saved over it until it is mended or removed");
        else
            store.report_error(
                "settings_files::load",
                u"Your settings file " + quoted(user_path_) +
                    u" holds no settings; the settings shipped with the program are used, and saving "
                    u"the options writes them into it");
    } else if (user == presence::unreadable) {
        store.report_error("settings_files::load",
                           u"Your settings file " + quoted(user_path_) + u" cannot be read (" +
                               system_error_text(error) +
                               u"); the settings shipped with the program are used, and the options are "
                               u"not saved over it until it can be read or is removed");
    }
    // Reached for an absent, unreadable, empty or unrecognised user file. Loading the shipped file
    // replaces whatever items the user's file put into the store.
    return store.load(shipped_path_);
}

// A file the program wrote, or one like it, names at least one setting the program knows; one in
// another encoding reads as a single nameless line.
bool settings_files::understood(const config& user) const {
    config shipped;
    // When the shipped file cannot be loaded, there is nothing to compare against, and any named
    // setting is accepted.
    const bool known = shipped.load(shipped_path_);
    for (const auto& [name, item] : user.items)
        if (!name.empty() && (!known || shipped.items.contains(name))) return true;
    return false;
}

void settings_files::add_missing(config& store) const {
    config shipped;
    if (!shipped.load(shipped_path_)) return;
    int64_t added = 0;
    for (const auto& [name, item] : shipped.items)
        if (store.items.emplace(name, item).second) ++added;
    if (added > 0)
        log_note(quoted(user_path_) + u" lacked " + decimal(added) + u" of the settings of " +
                 quoted(shipped_path_) +
                 u"; their shipped values are used, and saving the options adds them to it");
}

bool settings_files::save(const config& store) const {
    if (user_path_.empty()) {
        store.report_error("settings_files::save",
                           u"The settings are not saved: no home folder is known (HOME is not set)");
        return false;
    }
    int error = 0;
    const presence existing = probe(user_path_, error);
    config held;
    // A readable file that fails to load, that is an empty one, falls through and is replaced.
    if (existing == presence::readable && held.load(user_path_) && !understood(held)) {
        store.report_error("settings_files::save",
                           u"The settings are not saved: " + quoted(user_path_) +
                               u" holds no setting this program knows, and replacing it would lose what it "
                               u"holds. Mend or remove it, then save again");
        return false;
    }
    if (existing == presence::unreadable) {
        store.report_error("settings_files::save",
                           u"The settings are not saved: " + quoted(user_path_) + u" cannot be read (" +
                               system_error_text(error) +
                               u"), and replacing it would lose what it holds. Make it readable or remove "
                               u"it, then save again");
        return false;
    }
    // The folder is made first so that the replacement has somewhere to go. Either failure leads
    // to the single report below.
    if (!platform::make_private_folders(utf16_to_utf8(folder_of(user_path_))) ||
        !platform::replace_file_atomically(platform::linked_file(utf16_to_utf8(user_path_)),
                                           store.file_bytes())) {
        const int failure = errno;
        store.report_error(
            "settings_files::save",
            u"The settings cannot be saved into " + quoted(user_path_) + u": " + system_error_text(failure));
        return false;
    }
    return true;
}

}  // namespace kvl
