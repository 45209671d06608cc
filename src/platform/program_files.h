#pragma once

#include <string>

// Where the program's own files lie. In a build tree every program and data file sits in one
// folder; installed, the programs are in bin/, the data (settings.ini, formats.txt, the manual) in
// share/korvalen/ and the preview helper in libexec/korvalen/. Both are found from the running
// program's own place, so an installation under any prefix, or moved as a whole, finds its files.
namespace kvl::platform {

class program_files {
  public:
    explicit program_files(std::string executable_folder);
    // The files of the running process (/proc/self/exe).
    static program_files of_this_process();

    const std::string& executable_folder() const { return executable_folder_; }
    // The folder of settings.ini, formats.txt and manual/.
    const std::string& data_folder() const { return data_folder_; }
    // Another program of the set: beside this one, else where helpers are installed.
    std::string program(const std::string& name) const;

  private:
    std::string executable_folder_;
    std::string data_folder_;
};

}  // namespace kvl::platform
