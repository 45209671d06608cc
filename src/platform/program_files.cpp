#include "platform/program_files.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace kvl::platform {

namespace {

std::string installed(const std::string& executable_folder, const char* relative) {
    return (std::filesystem::path(executable_folder) / relative).lexically_normal().string();
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

// A build tree has formats.txt beside the programs; an installation has it in its data folder.
program_files::program_files(std::string executable_folder)
    : executable_folder_(std::move(executable_folder)),
      data_folder_(exists(executable_folder_ + "/formats.txt")
                       ? executable_folder_
                       : installed(executable_folder_, KORVALEN_DATA_FROM_BIN)) {}

// Worked out once: a package upgrade may replace the running program's file, after which the kernel
// names it "... (deleted)" and it no longer resolves.
program_files program_files::of_this_process() {
    static const program_files files = [] {
        std::error_code error;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::string deleted = " (deleted)";
        std::string text = self.string();
        if (text.size() > deleted.size() && text.ends_with(deleted))
            text.resize(text.size() - deleted.size());
        return program_files(std::filesystem::path(text).parent_path().string());
    }();
    return files;
}

std::string program_files::program(const std::string& name) const {
    const std::string beside = executable_folder_ + "/" + name;
    return exists(beside) ? beside : installed(executable_folder_, KORVALEN_LIBEXEC_FROM_BIN) + "/" + name;
}

}  // namespace kvl::platform
