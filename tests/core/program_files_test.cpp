#include "platform/program_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

// A program finds its data and its helper beside itself in a build tree, and under share/ and
// libexec/ of its prefix when installed, wherever that prefix has been moved.
namespace kvl::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFiles, BuiltBesideInstalledUnderThePrefix) {
    test::temp_dir root;
    const fs::path built = root.file("build/bin");
    fs::create_directories(built);
    std::ofstream(built / "formats.txt").close();
    std::ofstream(built / "korvalen-preview").close();
    const program_files in_build(built.string());
    EXPECT_EQ(in_build.data_folder(), built.string());
    EXPECT_EQ(in_build.program("korvalen-preview"), (built / "korvalen-preview").string());

    const fs::path bin = root.file("moved/usr/bin");
    fs::create_directories(bin);
    const program_files installed(bin.string());
    EXPECT_EQ(installed.data_folder(), root.file("moved/usr/share/korvalen").string());
    EXPECT_EQ(installed.program("korvalen-preview"),
              root.file("moved/usr/libexec/korvalen/korvalen-preview").string());
}

}  // namespace
}  // namespace kvl::platform
