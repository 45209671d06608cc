#pragma once

#include <string>

// The folders of the user's own files, found by the XDG base-directory rules.
namespace kvl::platform {

// The folder of the user's configuration: $XDG_CONFIG_HOME when it is an absolute path (the rules
// ignore a relative one), else $HOME/.config, the home taken from the password database when HOME
// is unset or not absolute; empty when no home is known.
std::string user_config_folder();

// Makes a folder and its missing parents, each new one private to the user (mode 0700, as the
// rules ask); folders that exist are left as they are. False with errno set when one cannot be
// made or something other than a folder stands in the way.
bool make_private_folders(const std::string& path);

// The file a user's file really is: a symbolic link's final target when it resolves (settings kept
// in a folder of dotfiles and linked into place), else the path itself.
std::string linked_file(const std::string& path);

}  // namespace kvl::platform
