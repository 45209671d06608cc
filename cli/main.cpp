/*
 * Runs the korvalen command line. Run alone on a graphical desktop, it replaces itself with the
 * window program. Otherwise it parses the global options and at most one subcommand with CLI11,
 * then calls the matching command function. Every subcommand binds its arguments into the same
 * shared locals, and each command reads only those its own subcommand registered. The exit code is
 * 2 for a usage error and 1 for a std::exception escaping a command; otherwise it is what the
 * command returns, or 0 after printing the help when no subcommand is given.
 */
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "commands.h"
#include "core/version.h"
#include "platform/program_files.h"
#include "platform/qt/mime_file_types.h"
#include "session.h"

using namespace kvl;
using namespace kvl::cli;

namespace {

// Without a command on a desktop, the program is the window: korvalen-gui, installed beside it.
void start_window_on_a_desktop(int argc) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Only a bare invocation (argc 1, just the program name) starts the window, and only when
    // DISPLAY or WAYLAND_DISPLAY is set and non-empty; an empty variable counts as unset.
    if (argc != 1 || ((!x11 || !*x11) && (!wayland || !*wayland))) return;
    const std::string window = platform::program_files::of_this_process().program("korvalen-gui");
    // execv takes a mutable, null-terminated argument array. The window gets only its own path, as
    // argv[0].
    char* const arguments[] = {const_cast<char*>(window.c_str()), nullptr};
    ::execv(window.c_str(), arguments);
    // Reached only if execv failed, since on success this process image is replaced. main then
    // carries on as a command line run and, having no subcommand, prints the help.
    std::fprintf(stderr, "korvalen: the window (%s) cannot be started: %s\n", window.c_str(),
                 std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    start_window_on_a_desktop(argc);
    platform::mime_file_types type_database;
    // type_names is built from type_database and, being declared after it, is destroyed before it.
    const platform::scoped_file_types type_names(type_database);
    CLI::App app{
        "Korvalen: recover files from drives, partitions and disk images (NTFS, FAT12/16/32, exFAT).\n"
        "Sources are opened read-only and never written.",
        "korvalen"};
    app.set_version_flag("--version", std::string("korvalen ") + version_text);
    // Set before the commands are made, so that each command's help names the manual too.
    app.footer("The user's manual: " + platform::program_files::of_this_process().data_folder() +
               "/manual/index.html");
    // Zero subcommands is allowed and leads to the help at the end of main.
    app.require_subcommand(0, 1);
    // Lets global options such as --set or -q come after the subcommand's name too; a subcommand
    // passes options it does not know up to app.
    app.fallthrough();
    common options;
    bool quiet = false, verbose = false;
    // One KEY=VALUE per --set: a list would swallow the command's own arguments after it.
    app.add_option("--set", options.session.settings,
                   "Override a setting of settings.ini for this run (KEY=VALUE; repeat for more)")
        ->type_name("KEY=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false)
        ->check([](const std::string& setting) {
            // Rejects a setting with no '=' or with an empty key: "a=b" and "a=" pass, "ab" and
            // "=b" fail. An empty string returned from the check means the value is accepted.
            return setting.find('=') == std::string::npos || setting.front() == '='
                       ? std::string("a setting is KEY=VALUE")
                       : std::string();
        });
    auto* quiet_flag =
        app.add_flag("-q,--quiet", quiet, "Only errors and closing summaries: no progress line and no notes");
    // Giving both -v and -q is a parse error.
    app.add_flag("-v,--verbose", verbose, "Also a line for every file recovered (on standard error)")
        ->excludes(quiet_flag);
    app.add_option("--log", options.session.log_file, "Write every log line into this file too")
        ->type_name("FILE");

    // Shared by all subcommands. path defaults to the volume root and from to 0 percent, for
    // commands where these may be left out.
    std::string source, path = "/", destination, out, types, mask, from = "0";
    std::vector<std::string> paths;
    bool recursive = false, deleted_only = false, search = false, force = false, resume = false;
    int size_mb = 0;
    std::optional<int> more_than, less_than;

    auto* sources = app.add_subcommand("sources", "List the drives, partitions and volumes the system has");
    sources->add_flag("--json", options.json, "Write JSON Lines");
    auto* ls = app.add_subcommand("ls", "List a folder of a source (for a whole disk: its partitions)");
    ls->add_flag(
        "--json", options.json,
        "Write JSON Lines: path, name, folder, deleted, size, type, created, modified, accessed, id");
    ls->add_flag("-r,--recursive", recursive, "List every folder below PATH too");
    ls->add_flag("--deleted-only", deleted_only, "Only deleted entries (and the folders leading to them)");
    ls->add_option(
          "SOURCE", source,
          "A drive number, \"N S\" (drive N from sector S), an image or device path, or IMAGE#SECTOR; "
          "sectors are the disk's logical sectors (512 bytes, or 4096 on a 4 KiB-sector disk or image)")
        ->required();
    ls->add_option("PATH", path,
                   "A folder, \"/\"-separated from the volume's root; #ID names one entry by its id");
    auto* cat = app.add_subcommand("cat", "Write a file's bytes to standard output");
    cat->add_option("SOURCE", source, "The source")->required();
    cat->add_option("PATH", path, "The file")->required();
    auto* recover = app.add_subcommand(
        "recover", "Recover files and folders (folders whole; \"/\" for everything) into DIR");
    recover->add_option("SOURCE", source, "The source")->required();
    // A vector positional collects every remaining argument, so one run can recover several files
    // or folders.
    recover->add_option("PATH", paths, "Files or folders")->required();
    recover
        ->add_option("--to", destination, "The folder to recover into; it must not lie on the source's disk")
        ->required();
    auto* partitions = app.add_subcommand(
        "partitions", "The partition table of a disk, or search the disk for lost partitions");
    partitions->add_flag("--json", options.json, "Write JSON Lines: caption, source, sector, fs");
    partitions->add_flag(
        "--search", search,
        "Search every sector for boot sectors of NTFS, FAT and exFAT volumes and for GPT headers");
    partitions->add_option("--from", from,
                           "Start the search at this percentage of the disk (0 to below 100)");
    partitions->add_option("SOURCE", source, "The disk")->required();
    auto* lost = app.add_subcommand(
        "lost", "Find lost NTFS records or lost FAT or exFAT folders in a volume's free space");
    lost->add_flag("--json", options.json, "Write JSON Lines");
    lost->add_option("--to", destination,
                     "Recover what is found into this folder, one subfolder per found folder");
    lost->add_option("SOURCE", source, "The volume")->required();
    auto* carve = app.add_subcommand(
        "carve", "Find files by their signatures (free space of a volume, or all of a raw source)");
    carve->add_flag("--json", options.json, "Write JSON Lines: offset, size, ext, description, caption");
    carve->add_option("--types", types,
                      "Comma-separated extensions, e.g. .jpg,.png; each takes every format of that "
                      "extension (default: the default selection)");
    carve->add_option("--size", size_mb, "Size in MiB given to every file found (default: the setting)");
    carve->add_option("--to", destination, "Recover every file found into this folder");
    carve->add_option("SOURCE", source, "The source")->required();
    auto* find = app.add_subcommand("find", "Find files by name mask and size below a folder");
    find->add_flag("--json", options.json, "Write JSON Lines");
    find->add_option("SOURCE", source, "The source")->required();
    find->add_option("PATH", path, "The folder to search (default: the root)");
    find->add_option("--mask", mask, "A name mask with * and ?");
    auto* more = find->add_option("--more-than", more_than, "Only files larger than this many MiB");
    // Giving both bounds is a parse error.
    find->add_option("--less-than", less_than, "Only files of at most this many MiB")->excludes(more);
    auto* info = app.add_subcommand("info", "Show what the program knows of an entry");
    info->add_option("SOURCE", source, "The source")->required();
    info->add_option("PATH", path, "The entry")->required();
    auto* save = app.add_subcommand("save-image",
                                    "Copy a source into a raw image file, reading through bad sectors (a map "
                                    "beside it tells which were bad)");
    save->add_option("SOURCE", source, "The source")->required();
    save->add_option("OUT", out, "The image file to write; OUT.map beside it records what was read")
        ->required();
    save->add_flag("--force", force, "Replace OUT (and OUT.map) when they exist (never the source)");
    // --resume continues OUT and --force replaces it, so giving both is a parse error.
    save->add_flag("--resume", resume,
                   "Go on with the copy OUT.map records: read only what it does not mark finished")
        ->excludes(save->get_option("--force"));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit prints the help, the version or the error message. A zero result (help or
        // version) stays 0, and any failure becomes 2.
        return app.exit(error) == 0 ? 0 : 2;
    }
    // -q is tested first, though the parser never lets -q and -v both be set.
    options.session.level = quiet ? verbosity::quiet : verbose ? verbosity::verbose : verbosity::normal;
    // sources registers no SOURCE, so for that command the session receives the empty string.
    options.session.source = source;
    try {
        // A subcommand object tests true only when it was parsed, and at most one can be.
        if (*sources) return command_sources(options);
        if (*ls) return command_ls(options, source, path, recursive, deleted_only);
        if (*cat) return command_cat(options, source, path);
        if (*recover) return command_recover(options, source, paths, destination);
        if (*partitions) return command_partitions(options, source, search, from);
        if (*lost) return command_lost(options, source, destination);
        if (*carve) return command_carve(options, source, types, size_mb, destination);
        if (*find) return command_find(options, source, path, mask, more_than, less_than);
        if (*info) return command_info(options, source, path);
        if (*save) return command_save_image(options, source, out, force, resume);
    } catch (const std::exception& error) {
        // Any std::exception from a command ends the run with its message and exit code 1; other
        // exception types are not caught here.
        std::fprintf(stderr, "korvalen: %s\n", error.what());
        return 1;
    }
    // Reached only when no subcommand was given.
    std::cout << app.help();
    return 0;
}
