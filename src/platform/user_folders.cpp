/*
 * Finds the user's configuration folder and home by the environment, with the password database as
 * fallback. It also makes folder chains with mode 0700 and follows a settings file's symbolic link
 * to its target. Each function stands alone and shares no state.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace kvl::platform {

namespace {

bool is_absolute(const char* path) {
    // A null value from getenv counts as not absolute.
    return path && path[0] == '/';
}

std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (is_absolute(home)) return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry && is_absolute(entry->pw_dir) ? entry->pw_dir : "";
}

}  // namespace

std::string user_config_folder() {
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    if (is_absolute(configured)) return configured;
    const std::string home = home_folder();
    return home.empty() ? "" : home + "/.config";
}

bool make_private_folders(const std::string& path) {
    // The search starts at 1 so that the leading slash is not taken as a folder. For "/a/b" the
    // loop makes "/a" and then "/a/b", breaking once npos gives the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // EEXIST is accepted even when a file stands there, so the stat below makes the final
        // check.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat standing {};
    if (::stat(path.c_str(), &standing) != 0) return false;
    if (!S_ISDIR(standing.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::string linked_file(const std::string& path) {
    struct stat link {};
    // A path that is not a link, or cannot be examined, is returned unchanged. realpath runs only
    // for links, and a link that does not resolve is returned as given.
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace kvl::platform
