#pragma once

#include <string>

#include "config/config.h"

namespace kvl {

// Where the settings are read from and saved to: the user's own file,
// $XDG_CONFIG_HOME/korvalen/settings.ini, when there is one, else the file shipped beside the
// program. Saving writes only the user's file, so the shipped defaults stay as installed and an
// install the user cannot write still keeps their choices.
class settings_files {
  public:
    // The shipped file in `program_folder`; the user's where the environment puts configuration.
    explicit settings_files(const std::u16string& program_folder);

    // The user's file, with the settings it lacks taken from the shipped file (a note tells how
    // many); the shipped file when the user has none, or has one that cannot be read or is empty
    // (reported). False when no settings could be loaded.
    bool load(config& store) const;
    // Writes the settings into the user's file, making its folder; false (reported) when they
    // cannot be written, or when the user's file exists but cannot be read: replacing it would
    // lose what it holds.
    bool save(const config& store) const;

    // Empty when no home folder is known.
    const std::u16string& user_path() const { return user_path_; }
    const std::u16string& shipped_path() const { return shipped_path_; }

  private:
    bool understood(const config& user) const;
    void add_missing(config& store) const;

    std::u16string user_path_;
    std::u16string shipped_path_;
};

}  // namespace kvl
