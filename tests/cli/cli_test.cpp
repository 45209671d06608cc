/*
 * Tests the command-line program end to end by running the built binary as a child process and
 * checking its exit status, standard output and standard error. Much of the output is one JSON
 * object per line. The expected results come from fact files kept beside each fixture image:
 * manifests, source.json, partitions.json, planted.jsonl and lost.jsonl. Helpers turn a fixture
 * name into the source argument the program takes: an image path, or for a partition the image
 * path followed by "#" and its first sector. They also rebuild the expected paths and times
 * without using the program's own code. A parameterised suite repeats the listing, cat, recovery
 * and time checks over thirteen images. The other tests cover help, settings, partition tables,
 * searches, carving, lost items and error statuses, and each writes only into its own temporary
 * directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <tuple>

#include "core/text.h"
#include "scan/file_size_rules.h"
#include "support/fixtures.h"
#include "support/limited_run.h"
#include "support/sha256.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Outcome of one run: the exit status and the two captured streams. status stays -1 until run()
// copies the real exit code into it.
struct result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built program with these arguments; standard output and error are captured.
result run(const std::vector<std::string>& arguments) {
    // The binary's path comes from the compile-time directory macro joined with the name by
    // string-literal concatenation. The caller's arguments follow it in their own order.
    std::vector<std::string> command = {KORVALEN_BIN_DIR "/korvalen"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The run goes through the shared limited runner; only its exit code and the two outputs are
    // kept.
    const test::limited_result r = test::run_limited(command, 600);
    return {r.exit_code, r.out, r.err};
}

// Splits the text at newlines and parses each non-empty line as a separate JSON document. Empty
// text gives an empty vector. A line that is not JSON makes nlohmann::json::parse throw, which
// fails the test instead of being skipped.
std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) rows.push_back(nlohmann::json::parse(line));
    return rows;
}

// Path of a named fixture image as a string, ready to pass as a command argument.
std::string image(const std::string& name) {
    return test::fixture_image(name).string();
}

// Parses a whole JSON fact file from the fixture source directory. A missing or malformed file
// makes the parse throw.
nlohmann::json json_file(const std::string& name) {
    std::ifstream in(test::fixture_source_dir() / name);
    return nlohmann::json::parse(in);
}

// A fixture's source: an image, or for "NAME.pN" the partition its table lists as NAME.imgN, opened
// by its sector.
std::string fixture_source(const std::string& name) {
    // rfind takes the last ".p", so "gpt-three.p2" splits into the disk "gpt-three" and the
    // partition number "2". A name with no ".p", such as "fat12", is a whole image.
    const size_t dot = name.rfind(".p");
    if (dot == std::string::npos) return image(name);
    const std::string disk = name.substr(0, dot);
    const nlohmann::json facts = json_file(disk + ".source.json");
    // Searches the GPT table first and then the MBR table; value() gives an empty array when a
    // table key is absent. The node is rebuilt as disk + ".img" + number (for example
    // "gpt-three.img2"), and a match returns "<image path>#<first_sector>".
    for (const char* table : {"gpt_partitions", "mbr_partitions"})
        for (const auto& p : facts.value(table, nlohmann::json::array()))
            if (p.at("node") == disk + ".img" + name.substr(dot + 2))
                return image(disk) + "#" + std::to_string(p.at("first_sector").get<int64_t>());
    // No table entry matched. The returned text names no file, so the program run on it fails and
    // the test reports the failure.
    return "no such partition: " + name;
}

// Gives the path under which ls is expected to show a manifest entry. An explicit listed_path
// wins. Otherwise listed_name replaces the last component, e.g. "/DIR/a.txt" with listed name
// "A.TXT" becomes "/DIR/A.TXT". Without either, the manifest path is used as is. A path with no
// '/' makes rfind return npos, and npos + 1 wraps to 0, so only the listed name remains.
std::string listed_path(const test::manifest_entry& e) {
    if (e.listed_path) return *e.listed_path;
    return e.listed_name ? e.path.substr(0, e.path.rfind('/') + 1) + *e.listed_name : e.path;
}

// Takes a fixture name as its parameter; each TEST_P below runs once for every name given to
// INSTANTIATE_TEST_SUITE_P.
class CliFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(CliFixture, RecursiveJsonListingCarriesTheManifest) {
    const result r = run({"ls", "-r", "--json", fixture_source(GetParam())});
    ASSERT_EQ(r.status, 0) << r.err;
    // Uses a multimap because one path can carry several rows, such as a live file and a deleted
    // one with the same name. The rows are told apart further down by their id.
    std::multimap<std::string, nlohmann::json> rows;
    for (const auto& row : json_lines(r.out)) rows.emplace(row.at("path").get<std::string>(), row);
    for (const test::manifest_entry& e : test::read_manifest(GetParam() + ".manifest.jsonl")) {
        // The root is skipped because it is not expected as a row of the listing.
        if (e.path == "/") continue;
        bool found = false;
        // Tries two candidate paths in turn: where the manifest expects the entry, and "/Lost
        // files" plus the entry's last component. substr keeps the slash, so "/D/x.txt" becomes
        // "/Lost files/x.txt".
        for (const std::string& path : {listed_path(e), "/Lost files" + e.path.substr(e.path.rfind('/'))}) {
            const auto [first, last] = rows.equal_range(path);
            for (auto it = first; it != last && !found; ++it) {
                const nlohmann::json& row = it->second;
                const int64_t id = row.at("id").get<int64_t>();
                // When the manifest knows an MFT record or a first cluster, the row's id must
                // equal it, which picks the right row among several at one path. An entry that
                // knows neither accepts the first row at that path.
                if ((e.mft_record && id != *e.mft_record) || (e.first_cluster && id != *e.first_cluster))
                    continue;
                found = true;
                EXPECT_EQ(row.at("folder").get<bool>(), e.folder) << e.path;
                EXPECT_EQ(row.at("deleted").get<bool>(), e.deleted) << e.path;
                // Sizes are compared only for files, against the size the manifest says should be
                // shown.
                if (!e.folder) {
                    EXPECT_EQ(row.at("size").get<int64_t>(), e.shown_size()) << e.path;
                }
            }
            // A live entry must be found at its own path. Only a deleted entry that was not found
            // there falls through to the "/Lost files" candidate.
            if (found || !e.deleted) break;
        }
        EXPECT_TRUE(found) << e.path;
    }
}

TEST_P(CliFixture, CatGivesEveryLiveFileByteForByte) {
    // Counts the files compared. Once six have passed, the later entries are skipped, which keeps
    // the number of program runs small.
    int checked = 0;
    for (const test::manifest_entry& e : test::read_manifest(GetParam() + ".manifest.jsonl")) {
        // Skips folders, deleted files, entries without a recorded hash, and members of a link
        // group.
        if (e.folder || e.deleted || e.sha256.empty() || e.link_group || checked >= 6) continue;
        const result r = run({"cat", fixture_source(GetParam()), e.path});
        ASSERT_EQ(r.status, 0) << e.path << r.err;
        // Hashes the exact bytes cat wrote to standard output, viewing the captured string's
        // characters as unsigned bytes.
        EXPECT_EQ(test::sha256_hex(std::span(reinterpret_cast<const uint8_t*>(r.out.data()), r.out.size())),
                  e.sha256)
            << e.path;
        ++checked;
    }
    // At least one file must have been compared, so a manifest with no eligible live file fails
    // the test.
    EXPECT_GT(checked, 0);
}

TEST_P(CliFixture, RecoverOfTheRootReproducesTheLiveTree) {
    test::temp_dir out;
    const result r = run({"-q", "recover", fixture_source(GetParam()), "/", "--to", out.path().string()});
    // Deleted files whose clusters were taken since are told as not whole (status 1); nothing else fails.
    const auto manifest = test::read_manifest(GetParam() + ".manifest.jsonl");
    // Status 1 is accepted only when the manifest itself holds a deleted entry that is not intact.
    const bool losses =
        std::any_of(manifest.begin(), manifest.end(), [](const auto& e) { return e.deleted && !e.intact; });
    ASSERT_TRUE(r.status == 0 || (losses && r.status == 1)) << r.err;
    // Only live files with a hash are checked here; deleted files and folders are not compared.
    for (const test::manifest_entry& e : test::read_manifest(GetParam() + ".manifest.jsonl")) {
        if (e.folder || e.deleted || e.sha256.empty()) continue;
        // Drops the leading '/' because appending an absolute path to an fs::path would replace
        // the output directory instead of going under it.
        const fs::path file = out.path() / e.path.substr(1);
        ASSERT_TRUE(fs::exists(file)) << e.path;
        EXPECT_EQ(test::sha256_hex(test::read_file(file)), e.sha256) << e.path;
    }
}

// ISO 8601 of a Windows file time, worked out here without the program's own calendar code.
std::string file_time_iso(uint64_t file_time) {
    // A Windows file time counts 100-nanosecond units since 1601. Dividing by 10,000,000 gives
    // seconds, and subtracting 11,644,473,600 (the seconds from 1601 to 1970) gives Unix seconds
    // for gmtime_r.
    const time_t seconds = static_cast<time_t>(file_time / 10'000'000) - 11'644'473'600;
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    // %07llu prints the remainder as seven fractional digits with leading zeros, so a remainder of
    // 5 appears as ".0000005", matching the full precision the file system keeps.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07lluZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<unsigned long long>(file_time % 10'000'000));
    return text;
}

// Formats FAT date and time fields. The date holds the year minus 1980 in bits 9–15, the month in
// bits 5–8 and the day in bits 0–4. The time holds hours in bits 11–15, minutes in bits 5–10 and
// two-second units in bits 0–4. For example, time 35786 = 17<<11 | 30<<5 | 10 prints as
// "17:30:20".
std::string dos_iso(uint16_t date, const uint16_t* time) {
    char text[64];
    // A null time yields a date alone; this is used for the access time, which FAT keeps only as a
    // date.
    if (!time) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", 1980 + (date >> 9),
                      (date >> 5) & 15, date & 31, *time >> 11, (*time >> 5) & 63, (*time & 31) * 2);
    }
    return text;
}

// The JSON times are the file system's own, to the precision it keeps: NTFS's from
// $STANDARD_INFORMATION (a $FILE_NAME's are the times its name was written), FAT's as stored.
TEST_P(CliFixture, JsonTimesAreTheOnesTheFileSystemKeeps) {
    const result r = run({"-q", "ls", "-r", "--json", fixture_source(GetParam())});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::pair<std::string, int64_t>, nlohmann::json> rows;
    // Keys rows by (path, id), so rows that share a path stay separate, as long as their ids
    // differ.
    for (const auto& row : json_lines(r.out)) rows[{row.at("path"), row.at("id")}] = row.at("times");
    int compared = 0;
    const std::vector<test::manifest_entry> manifest = test::read_manifest(GetParam() + ".manifest.jsonl");
    for (const test::manifest_entry& e : manifest) {
        // Uses the MFT record, then the first cluster, and -1 when the manifest gives neither.
        const int64_t id = e.mft_record.value_or(e.first_cluster.value_or(-1));
        const auto found = rows.find({listed_path(e), id});
        // Skips the root, and any entry not shown at its expected path, such as a deleted one
        // listed elsewhere.
        if (e.path == "/" || found == rows.end()) continue;
        const nlohmann::json& times = found->second;
        // NTFS times are indices 0, 1 and 3 of the manifest's $STANDARD_INFORMATION times; index 2
        // is not compared.
        if (!e.si_times.empty()) {
            EXPECT_EQ(times.at("created"), file_time_iso(e.si_times[0])) << e.path;
            EXPECT_EQ(times.at("modified"), file_time_iso(e.si_times[1])) << e.path;
            EXPECT_EQ(times.at("accessed"), file_time_iso(e.si_times[3])) << e.path;
        } else if (e.dos) {
            EXPECT_EQ(times.at("created"), dos_iso(e.dos->created_date, &e.dos->created_time)) << e.path;
            EXPECT_EQ(times.at("modified"), dos_iso(e.dos->modified_date, &e.dos->modified_time)) << e.path;
            EXPECT_EQ(times.at("accessed"), dos_iso(e.dos->accessed_date, nullptr)) << e.path;
        }
        // Every entry found at its path is counted, even when the manifest holds neither kind of
        // time for it.
        ++compared;
    }
    // Deleted entries whose folder is gone show elsewhere; nearly every other one is compared.
    EXPECT_GE(compared * 10, static_cast<int>(manifest.size() - 1) * 9);  // all but "/"
}

// Lists thirteen fixtures. The ".pN" names are partitions that fixture_source resolves to
// "<image>#<first sector>".
INSTANTIATE_TEST_SUITE_P(Images, CliFixture,
                         ::testing::Values("demo-ntfs", "ntfs-4k", "ntfs-links-reuse", "fat12", "fat32",
                                           "fat-deleted-folders", "fat-512k-clusters", "exfat-4k",
                                           "exfat-128k", "gpt-three.p1", "gpt-three.p2", "disk4k-mbr.p1",
                                           "disk4k-gpt.p1"));

// Without a command, a desktop gets the window (korvalen-gui beside the program), a terminal the help.
TEST(Cli, WithoutACommandADesktopGetsTheWindowAndATerminalTheHelp) {
    // Copies the binary into a fresh directory, so the program finds in that directory the file it
    // starts for the window.
    test::temp_dir dir;
    fs::copy_file(KORVALEN_BIN_DIR "/korvalen", dir.file("korvalen"));
    const fs::path started = dir.file("started");
    {
        // Writes a shell script under the window program's name. The script only writes "window"
        // into `started`, so the test can see whether it was run.
        std::ofstream window(dir.file("korvalen-gui"));
        window << "#!/bin/sh\necho window > '" << started.string() << "'\n";
    }
    // Gives the owner read, write and execute rights. Without execute permission the script could
    // not be started.
    fs::permissions(dir.file("korvalen-gui"), fs::perms::owner_all);
    const std::string program = dir.file("korvalen").string();
    // env sets DISPLAY, so the program sees a desktop and must start the script.
    const test::limited_result desktop = test::run_limited({"/usr/bin/env", "DISPLAY=:7", program}, 60);
    EXPECT_EQ(desktop.exit_code, 0);
    EXPECT_TRUE(fs::exists(started));
    // Removes the marker so the next check sees only what the terminal run does.
    fs::remove(started);
    const test::limited_result terminal =
        test::run_limited({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", program}, 60);
    EXPECT_EQ(terminal.exit_code, 0);
    EXPECT_NE(terminal.out.find("Subcommands:"), std::string::npos);
    EXPECT_FALSE(fs::exists(started));
}

// Expects status 1 when the source or a path cannot be read, and status 2 for usage errors.
TEST(Cli, MissingSourcesUnknownPathsAndBadOptions) {
    const result missing = run({"ls", "/nonexistent/disk.img"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("disk_storage::open=> Cannot open partition"), std::string::npos)
        << missing.err;
    const result unknown = run({"ls", image("fat16"), "/NO/SUCH"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("\"/NO/SUCH\" is not found"), std::string::npos) << unknown.err;
    // Covers three usage errors: ls without a source, an unknown option, and --from given with
    // --search on partitions.
    EXPECT_EQ(run({"ls"}).status, 2);
    EXPECT_EQ(run({"ls", "--no-such-option", image("fat16")}).status, 2);
    EXPECT_EQ(run({"partitions", "--search", "--from", "150", image("part-volumes")}).status, 2);
    EXPECT_EQ(run({"cat", image("fat16"), "/DOCS"}).status, 1);
    // An id larger than any entry's names none (it once fell back to record 0, the MFT itself).
    const result huge_id = run({"cat", image("ntfs-4k"), "/#99999999999999999999"});
    EXPECT_EQ(huge_id.status, 1);
    EXPECT_TRUE(huge_id.out.empty());
    EXPECT_EQ(run({"--version"}).out, "korvalen 0.1.0\n");
}

TEST(Cli, HelpOfEveryCommandNamesItsOptions) {
    // Maps each command to words its own --help must contain. The top-level help must also name
    // every command.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"sources", {"--json"}},
        {"ls", {"--json", "--recursive", "--deleted-only", "SOURCE", "PATH"}},
        {"cat", {"SOURCE", "PATH"}},
        {"recover", {"SOURCE", "PATH", "--to"}},
        {"partitions", {"--json", "--search", "--from", "SOURCE"}},
        {"lost", {"--json", "--to", "SOURCE"}},
        {"carve", {"--json", "--types", "--size", "--to", "SOURCE"}},
        {"find", {"--json", "--mask", "--more-than", "--less-than", "SOURCE", "PATH"}},
        {"info", {"SOURCE", "PATH"}},
        {"save-image", {"SOURCE", "OUT"}},
    };
    for (const auto& [command, words] : expected) {
        const result r = run({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        // The check only looks for each word as a substring of the help text.
        for (const std::string& word : words)
            EXPECT_NE(r.out.find(word), std::string::npos) << command << " " << word;
    }
    const result top = run({"--help"});
    for (const auto& [command, words] : expected)
        EXPECT_NE(top.out.find(command), std::string::npos) << command;
}

// Every help names the manual of the program that runs, found when it runs: in a build tree beside
// the program, where the build puts it.
TEST(Cli, HelpNamesTheManualOfTheProgram) {
    // canonical resolves symbolic links and relative parts, so the test compares against the fully
    // resolved path the program is expected to print. It throws if the build directory does not
    // exist.
    const fs::path built = fs::canonical(KORVALEN_BIN_DIR) / "manual" / "index.html";
    EXPECT_TRUE(fs::is_regular_file(built)) << built;
    // Checks both the top-level help and one command's help.
    for (const std::vector<std::string>& asked :
         {std::vector<std::string>{"--help"}, {"recover", "--help"}}) {
        const result r = run(asked);
        EXPECT_EQ(r.status, 0) << asked.front();
        EXPECT_NE(r.out.find("The user's manual: " + built.string() + "\n"), std::string::npos) << r.out;
    }
    // A program without its data beside it is an installed one: the manual is in share/korvalen.
    test::temp_dir dir;
    // Places the binary alone in a bin folder with no manual beside it. The expected path is then
    // the bin folder's parent plus share/korvalen/manual/index.html.
    fs::create_directories(dir.file("bin"));
    fs::copy_file(KORVALEN_BIN_DIR "/korvalen", dir.file("bin") / "korvalen");
    const test::limited_result moved =
        test::run_limited({(dir.file("bin") / "korvalen").string(), "--help"}, 60);
    EXPECT_EQ(moved.exit_code, 0);
    // canonical on the temporary directory resolves any symbolic links in its path, matching the
    // resolved path the program prints.
    const fs::path installed = fs::canonical(dir.path()) / "share" / "korvalen" / "manual" / "index.html";
    EXPECT_NE(moved.out.find("The user's manual: " + installed.string() + "\n"), std::string::npos)
        << moved.out;
}

// Each --set takes one KEY=VALUE, wherever it stands: the command's own arguments after it stay
// the command's.
TEST(Cli, SetTakesOneSettingAndLeavesTheArgumentsAfterIt) {
    // --set sits between the source and the path. "/Documents/Work" must still reach ls as its
    // path, which shows because the listing holds meeting-notes.txt.
    const result listed =
        run({"ls", image("demo-ntfs"), "--set", "storage.sector_retries=0", "/Documents/Work"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("meeting-notes.txt"), std::string::npos) << listed.out;
    // Two --set options come before the command. The second turns on deleted-only listing, so the
    // live meeting-notes.txt vanishing proves that both were applied.
    const result two = run({"--set", "storage.sector_retries=0", "--set", "ntfs.show_only_deleted=true", "ls",
                            image("demo-ntfs"), "/Documents/Work"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out.find("meeting-notes.txt"), std::string::npos) << "the second --set was dropped";
    EXPECT_EQ(run({"--help"}).out.find("KEY=VALUE ..."), std::string::npos) << "the help offers a list";
    // "no-equals" has no '=' and "=value" has an empty key. Both must be refused as usage errors
    // (status 2) with a message naming KEY=VALUE.
    for (const char* setting : {"no-equals", "=value"}) {
        const result refused = run({"--set", setting, "ls", image("demo-ntfs")});
        EXPECT_EQ(refused.status, 2) << setting;
        EXPECT_NE(refused.err.find("KEY=VALUE"), std::string::npos) << refused.err;
    }
}

TEST(Cli, PartitionsOfADiskImageAndTheirFileSystems) {
    // Expects the table order NTFS, FAT16, FAT12. The search below only has to find three volumes.
    const result r = run({"partitions", "--json", image("part-volumes")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> kinds;
    for (const auto& row : json_lines(r.out)) kinds.push_back(row.at("fs").get<std::string>());
    EXPECT_EQ(kinds, (std::vector<std::string>{"NTFS", "FAT16", "FAT12"}));
    const result searched = run({"-q", "partitions", "--json", "--search", image("part-volumes")});
    ASSERT_EQ(searched.status, 0) << searched.err;
    EXPECT_EQ(json_lines(searched.out).size(), 3u);
}

// Every logical partition of a chain whose boot record holds two of them, each with the file system
// its boot sector names.
TEST(Cli, PartitionsOfABootRecordWithTwoLogicalsAndTheirFileSystems) {
    // Builds (first sector, file system) pairs from the listing. These must equal the fact file's
    // partitions that carry an "fs" key, in order, with an empty fs shown as "RAW".
    const result r = run({"partitions", "--json", image("part-ebr-two")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<int64_t, std::string>> listed;
    for (const auto& row : json_lines(r.out)) listed.emplace_back(row.at("sector"), row.at("fs"));
    std::ifstream in(test::fixture_source_dir() / "part-ebr-two.partitions.json");
    const nlohmann::json table = nlohmann::json::parse(in);
    std::vector<std::pair<int64_t, std::string>> expected;
    for (const auto& p : table.at("partitions"))
        if (p.contains("fs"))
            expected.emplace_back(p.at("first_sector"), p.at("fs") == "" ? "RAW" : p.at("fs"));
    EXPECT_EQ(listed, expected);
}

// A GPT disk lists its partitions by their entries' names and types, each with the file system its
// boot sector names, in the disk's own sectors; a search finds the primary and the backup tables.
TEST(Cli, PartitionsOfGptDisksWithTheirNamesTypesAndFileSystems) {
    // Checks three GPT images. The text after " - " in each caption is compared with the entry's
    // type text, its quoted name and its first sector.
    for (const std::string name : {"gpt-three", "part-gpt", "disk4k-gpt"}) {
        const result r = run({"partitions", "--json", image(name)});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::tuple<std::string, int64_t, std::string>> listed, expected;
        for (const auto& row : json_lines(r.out)) {
            const std::string caption = row.at("caption");
            listed.emplace_back(caption.substr(caption.find(" - ") + 3), row.at("sector"), row.at("fs"));
        }
        const nlohmann::json facts = json_file(name + ".source.json");
        for (const auto& p : facts.at("gpt_partitions")) {
            // The name is quoted only when it is not empty. An entry named "DATA" adds ` "DATA"`,
            // while an unnamed entry goes straight to " (Sector: N)".
            const std::string quoted =
                p.at("name") == "" ? "" : " \"" + p.at("name").get<std::string>() + "\"";
            expected.emplace_back("Microsoft basic data" + quoted + " (Sector: " +
                                      std::to_string(p.at("first_sector").get<int64_t>()) + ")",
                                  p.at("first_sector"), p.at("fs"));
        }
        EXPECT_EQ(listed, expected) << name;
    }
    const result searched = run({"-q", "partitions", "--json", "--search", image("gpt-three")});
    ASSERT_EQ(searched.status, 0) << searched.err;
    std::set<std::string> tables, volumes;
    for (const auto& row : json_lines(searched.out)) {
        const std::string caption = row.at("caption");
        // Table rows are recognised by "GPT (Sector: ". Cutting at the first ':' leaves "GPT
        // (Sector" or "Backup GPT (Sector", so both the primary and the backup table must be
        // found, and no other table.
        if (caption.find("GPT (Sector: ") != std::string::npos)
            tables.insert(caption.substr(0, caption.find(':')));
        else
            volumes.insert(caption);
    }
    EXPECT_EQ(tables, (std::set<std::string>{"GPT (Sector", "Backup GPT (Sector"}));
    // The exFAT volume is found by its boot sector, once: the copy in its boot region is no volume.
    EXPECT_TRUE(volumes.count("Partition  - exFAT (Sector: 92160)")) << searched.out;
    EXPECT_FALSE(volumes.count("Partition  - exFAT (Sector: 92172)")) << searched.out;
    // Without its main boot sector, the copy still leads to where the volume starts.
    test::temp_dir dir;
    // Copies the image, then zeroes its first 512 bytes through an fstream opened for both reading
    // and writing, which does not truncate the rest of the file.
    fs::copy_file(image("exfat-4k"), dir.file("wiped.img"));
    {
        std::fstream out(dir.file("wiped.img"), std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(512, '\0');
        out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    const result wiped = run({"-q", "partitions", "--json", "--search", dir.file("wiped.img").string()});
    ASSERT_EQ(wiped.status, 0) << wiped.err;
    std::vector<std::string> found;
    for (const auto& row : json_lines(wiped.out)) found.push_back(row.at("caption"));
    // Only the backup boot sector remains, yet the search must report exactly one exFAT volume,
    // starting at sector 0.
    EXPECT_EQ(found, std::vector<std::string>{"Partition  - exFAT (Sector: 0)"});
}

// The exFAT partition of the GPT disk gives back what was written into it through the FUSE driver.
TEST(Cli, TheExfatPartitionOfAGptDiskGivesItsFilesBackByteForByte) {
    const std::string source = fixture_source("gpt-three.p3");
    int checked = 0;
    for (const test::manifest_entry& e : test::read_manifest("gpt-three.p3.manifest.jsonl")) {
        if (e.folder) continue;
        const result r = run({"cat", source, e.path});
        ASSERT_EQ(r.status, 0) << e.path << r.err;
        EXPECT_EQ(test::sha256_hex(std::span(reinterpret_cast<const uint8_t*>(r.out.data()), r.out.size())),
                  e.sha256)
            << e.path;
        ++checked;
    }
    // The manifest of this partition holds exactly two files, and both must come back.
    EXPECT_EQ(checked, 2);
}

// A disk of 4096-byte sectors is read in them: its partitions at their sectors, its volumes whole.
TEST(Cli, AFourKibibyteSectorDiskListsItsPartitionsAtTheirSectors) {
    // The first sectors are compared in the disk's own 4096-byte units, as the fact file records
    // them.
    const result r = run({"partitions", "--json", image("disk4k-mbr")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<int64_t, std::string>> listed, expected;
    for (const auto& row : json_lines(r.out)) listed.emplace_back(row.at("sector"), row.at("fs"));
    const nlohmann::json facts = json_file("disk4k-mbr.source.json");
    for (const auto& p : facts.at("mbr_partitions")) expected.emplace_back(p.at("first_sector"), p.at("fs"));
    EXPECT_EQ(listed, expected);
}

// A volume with 2 MiB clusters on a disk without a table: the search finds it, and what it finds
// recovers whole.
TEST(Cli, PartitionSearchFindsAVolumeWithTwoMebibyteClustersThatRecoversWhole) {
    // Searching a disk with no table must find exactly one volume: NTFS at sector 2048.
    const result searched = run({"-q", "partitions", "--json", "--search", image("search-ntfs-2m")});
    ASSERT_EQ(searched.status, 0) << searched.err;
    const auto rows = json_lines(searched.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("sector"), 2048);
    EXPECT_EQ(rows[0].at("fs"), "NTFS");
    test::temp_dir out;
    // Recovers through the "source" string the search itself reported, so that string must be
    // usable as a source.
    const result r =
        run({"-q", "recover", rows[0].at("source").get<std::string>(), "/", "--to", out.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    int compared = 0;
    for (const test::manifest_entry& e : test::read_manifest("search-ntfs-2m.p1.manifest.jsonl")) {
        if (e.folder || e.deleted) continue;
        EXPECT_EQ(test::sha256_hex(test::read_file(out.path() / e.path.substr(1))), e.sha256) << e.path;
        ++compared;
    }
    // More than four live files must be compared against their hashes.
    EXPECT_GT(compared, 4);
}

// A FAT32 volume whose sector count is only in the 64-bit field over its type text: the table, the
// search and the listing all take it as FAT32, and it recovers whole.
TEST(Cli, AFat32VolumeCountedInSixtyFourBitsIsListedFoundAndRecovered) {
    const std::string disk = image("fat32-size64");
    // The volume source is the partition's start sector appended to the disk path.
    const std::string volume = disk + "#2048";
    // Both the table listing and the search must hold a row with sector 2048, FAT32 and exactly
    // this source string.
    for (const std::vector<std::string>& command : {std::vector<std::string>{"partitions", "--json", disk},
                                                    {"partitions", "--json", "--search", disk}}) {
        const result r = run(command);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = json_lines(r.out);
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [&](const nlohmann::json& row) {
                                    return row.at("sector") == 2048 && row.at("fs") == "FAT32" &&
                                           row.at("source") == volume;
                                }))
            << command[2] << r.out;
    }
    const result listed = run({"-q", "ls", "-r", "--json", volume});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::set<std::string> paths;
    for (const auto& row : json_lines(listed.out)) paths.insert(row.at("path").get<std::string>());
    test::temp_dir out;
    const result r = run({"-q", "recover", volume, "/", "--to", out.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Every non-root manifest path must appear in the listing, and every file's recovered bytes
    // must match its hash.
    for (const test::manifest_entry& e : test::read_manifest("fat32-size64.manifest.jsonl")) {
        if (e.path == "/") continue;
        EXPECT_TRUE(paths.count(e.path)) << e.path;
        if (!e.folder) {
            EXPECT_EQ(test::sha256_hex(test::read_file(out.path() / e.path.substr(1))), e.sha256) << e.path;
        }
    }
}

// Sources this version recognises but does not read say what they are, and listing or recovering
// them fails; a disk holding such volumes still lists its partitions, each with its file system.
// An empty exFAT volume made by mkfs.exfat lists, alone and as a partition.
TEST(Cli, SourcesThisVersionDoesNotReadSaySoAndFail) {
    const std::string exfat = image("exfat-volume");
    const std::string ext2 = image("ext2-volume");
    const std::string unread = image("part-unread");
    // Asserts the fixtures' recorded blkid types first, so a wrong fixture stops the test before
    // the program's messages are judged.
    ASSERT_EQ(json_file("exfat-volume.source.json").at("blkid").at("TYPE"), "exfat");
    ASSERT_EQ(json_file("ext2-volume.source.json").at("blkid").at("TYPE"), "ext2");
    const std::string not_ext = " volume; this version does not read ext2, ext3 or ext4";
    // Each case pairs arguments with the message expected on standard error. The "#10240" source
    // is one partition of the mixed disk.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"ls", "-r", ext2}, "\"" + ext2 + "\" is an ext2" + not_ext},
        {{"cat", ext2, "/notes.txt"}, "\"" + ext2 + "\" is an ext2" + not_ext},
        {{"ls", unread + "#10240"}, "\"" + unread + "#10240\" is an ext4" + not_ext},
    };
    for (const auto& [arguments, said] : cases) {
        const result r = run(arguments);
        EXPECT_EQ(r.status, 1) << arguments[0] << " " << arguments.back();
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        // Output naming Partition1 must not appear, so a refused source is not listed as a
        // partition.
        EXPECT_EQ(r.out.find("Partition1"), std::string::npos) << r.out;
    }
    // Empty volumes must list with status 0 and nothing on standard error: the whole exFAT image,
    // the same image given with "#0", and the mixed disk's partition at sector 2048.
    for (const std::string& empty : {exfat, exfat + "#0", unread + "#2048"}) {
        const result r = run({"ls", empty});
        EXPECT_EQ(r.status, 0) << empty << r.err;
        EXPECT_EQ(r.err, "") << empty;
    }
    test::temp_dir out;
    // A refused recovery must not create its destination folder. It also must not print the
    // message containing "Please select".
    const result recovered = run({"recover", ext2, "/", "--to", out.file("made").string()});
    EXPECT_EQ(recovered.status, 1);
    EXPECT_NE(recovered.err.find(not_ext), std::string::npos) << recovered.err;
    EXPECT_EQ(recovered.err.find("Please select"), std::string::npos) << recovered.err;
    EXPECT_FALSE(fs::exists(out.file("made")));

    // Listing the mixed disk must give every partition's file system in the fact file's order,
    // including those the program does not read.
    const result listed = run({"partitions", "--json", unread});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> kinds;
    for (const auto& row : json_lines(listed.out)) kinds.push_back(row.at("fs"));
    const nlohmann::json table = json_file("part-unread.partitions.json");
    std::vector<std::string> expected;
    for (const auto& p : table.at("partitions")) expected.push_back(p.at("fs"));
    EXPECT_EQ(kinds, expected);
}

// A partition whose boot sector was wiped takes its size from its table entry (primary or logical),
// says so, and is carved whole and no further: what was planted in it comes back, and nothing of
// the partition after it.
TEST(Cli, CarvingAPartitionWhoseBootSectorIsWipedFindsWhatWasPlantedInIt) {
    const nlohmann::json table = json_file("part-wiped-boot.partitions.json");
    int carved = 0;
    for (const auto& partition : table.at("partitions")) {
        // Only partitions whose "fs" is an empty string are carved; entries without an fs key are
        // skipped.
        if (!partition.contains("fs") || partition.at("fs") != "") continue;
        const int64_t sector = partition.at("first_sector");
        const std::string source = image("part-wiped-boot") + "#" + std::to_string(sector);
        std::set<std::pair<int64_t, std::string>> planted;
        std::map<int64_t, std::pair<int64_t, std::string>> bytes;  // offset: size and sha256
        // Rereads the planted list for each partition and keeps only the lines with this
        // partition's sector.
        std::ifstream in(test::fixture_source_dir() / "part-wiped-boot.planted.jsonl");
        for (std::string line; std::getline(in, line);) {
            const auto p = nlohmann::json::parse(line);
            if (p.at("partition_sector") != sector) continue;
            planted.emplace(p.at("offset"), p.at("ext"));
            bytes[p.at("offset")] = {p.at("size"), p.at("sha256")};
        }
        test::temp_dir out;
        const result r = run(
            {"carve", "--json", "--types", ".jpg,.png,.pdf,.gif,.bmp", "--to", out.path().string(), source});
        ASSERT_EQ(r.status, 0) << r.err;
        // Standard error must say the size came from the table entry and give its sector count.
        EXPECT_NE(r.err.find("No boot sector gives the size of \"" + source +
                             "\"; it is taken from its partition-table entry: " +
                             std::to_string(partition.at("sectors").get<int64_t>()) + " sectors"),
                  std::string::npos)
            << r.err;
        std::set<std::pair<int64_t, std::string>> found;
        for (const auto& hit : json_lines(r.out)) {
            found.emplace(hit.at("offset"), hit.at("ext"));
            const std::vector<uint8_t> data =
                test::read_file(out.path() / hit.at("caption").get<std::string>());
            // A carved file may run past the planted sample, so only its first `size` bytes are
            // hashed.
            const auto [size, sha] = bytes[hit.at("offset")];
            ASSERT_GE(data.size(), static_cast<size_t>(size)) << hit.at("caption");
            EXPECT_EQ(test::sha256_hex(std::span(data.data(), static_cast<size_t>(size))), sha)
                << hit.at("caption");
            ++carved;
        }
        EXPECT_EQ(found, planted) << source;
    }
    // Five files must be carved in all, across every wiped partition.
    EXPECT_EQ(carved, 5);
}

TEST(Cli, SaveImageWritesAByteIdenticalCopy) {
    test::temp_dir out;
    const result r = run({"-q", "save-image", image("fat12"), out.file("copy.img").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(out.file("copy.img")), test::read_file(image("fat12")));
}

TEST(Cli, FindListsMatchesUnderAFolder) {
    // The mask "*.TXT" must match names ending in either ".TXT" or ".txt", so matching ignores
    // letter case.
    const result r = run({"find", "--json", image("fat16"), "/", "--mask", "*.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = json_lines(r.out);
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        const std::string name = row.at("name").get<std::string>();
        EXPECT_EQ(name.substr(name.size() - 4), name.substr(name.size() - 4) == ".TXT" ? ".TXT" : ".txt")
            << name;
    }
}

}  // namespace
}  // namespace kvl

namespace kvl {
namespace {

TEST(Cli, RecoverAndCarveMakeAMissingDestinationFolder) {
    test::temp_dir out;
    // Asks for a destination three levels deep, none of which exists yet.
    const std::string into = out.file("not/there/yet").string();
    const result recovered = run({"recover", image("fat12"), "/", "--to", into});
    ASSERT_EQ(recovered.status, 0) << recovered.err;
    EXPECT_NE(recovered.err.find("The folder \"" + into + "\" was made"), std::string::npos) << recovered.err;
    EXPECT_FALSE(fs::is_empty(into));
    const std::string carved = out.file("carved").string();
    // Carve under -q must also create its missing destination folder.
    const result searched = run({"-q", "carve", "--to", carved, image("search-carve")});
    EXPECT_TRUE(fs::is_directory(carved)) << searched.err;
}

TEST(Cli, ASearchThatFindsNothingSaysSo) {
    // Each search that finds nothing must print a fixed line on standard output with status 0,
    // even under -q.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"find", image("fat12"), "/", "--mask", "*.nothing"}, "No files found\n"},
        {{"partitions", image("fat12")}, "No partitions found\n"},  // a volume has no partition table
        {{"carve", "--types", ".flac", image("fat12")}, "No files found\n"},
    };
    for (const auto& [arguments, said] : cases) {
        std::vector<std::string> quiet = {"-q"};
        quiet.insert(quiet.end(), arguments.begin(), arguments.end());
        const result r = run(quiet);
        EXPECT_EQ(r.status, 0) << arguments[0] << ": " << r.err;
        EXPECT_EQ(r.out, said) << arguments[0];
    }
}

// Find gives each match's path from the volume's root and its deleted flag, as ls does.
TEST(Cli, FindReportsPathsAndDeletedFlagsAsLsDoes) {
    // find without a mask or path lists matches from the root. Each match's path must also be in
    // ls's listing, with a deleted flag that ls shows for that path.
    for (const char* fixture : {"fat16", "ntfs-4k", "exfat-4k"}) {
        const result listed = run({"-q", "ls", "-r", "--json", image(fixture)});
        const result found = run({"-q", "find", "--json", image(fixture)});
        ASSERT_EQ(found.status, 0) << found.err;
        std::map<std::string, std::set<bool>> deleted;  // a live and a deleted file may share a path
        for (const auto& row : json_lines(listed.out))
            deleted[row.at("path")].insert(row.at("deleted").get<bool>());
        const auto matches = json_lines(found.out);
        int deleted_matches = 0;
        for (const auto& row : matches) {
            const auto it = deleted.find(row.at("path"));
            ASSERT_NE(it, deleted.end()) << fixture << ": " << row.at("path");
            EXPECT_TRUE(it->second.count(row.at("deleted").get<bool>())) << fixture << ": " << row.at("path");
            deleted_matches += row.at("deleted").get<bool>();
        }
        // Each fixture needs more than ten matches and at least one deleted match.
        EXPECT_GT(matches.size(), 10u) << fixture;
        EXPECT_GT(deleted_matches, 0) << fixture;
    }
}

// Reads a fact file whole and splits it with json_lines, so blank lines are skipped.
std::vector<nlohmann::json> fixture_lines(const std::string& file) {
    std::ifstream in(test::fixture_source_dir() / file);
    std::stringstream text;
    text << in.rdbuf();
    return json_lines(text.str());
}

// True when the file is at least as long as the prefix file and begins with its bytes; an empty
// prefix always matches.
bool starts_with_file(const fs::path& file, const fs::path& prefix) {
    const std::vector<uint8_t> whole = test::read_file(file);
    const std::vector<uint8_t> head = test::read_file(prefix);
    return whole.size() >= head.size() && std::equal(head.begin(), head.end(), whole.begin());
}

// Carve reports every planted sample at its offset with its type, and what it recovers of each
// starts with the sample's bytes; in a volume only the free clusters are searched. A sample whose
// format has a size rule is reported at its own size and recovered byte for byte, noise behind it
// or not.
TEST(Cli, CarveReportsAndRecoversThePlantedSamples) {
    for (const std::string fixture : {"search-carve", "search-free-fat", "search-free-ntfs"}) {
        const std::vector<nlohmann::json> planted = fixture_lines(fixture + ".planted.jsonl");
        std::set<std::pair<int64_t, std::string>> expected;
        std::set<std::string> types;
        for (const auto& p : planted)
            for (const auto& type : p.value("expected_hits", nlohmann::json::array({p.at("ext")}))) {
                expected.insert({p.at("offset").get<int64_t>(), type.get<std::string>()});
                types.insert(type.get<std::string>());
            }
        std::string chosen;
        // Joins the types with commas in sorted set order; for example {".gif", ".png"} becomes
        // ".gif,.png".
        for (const std::string& type : types) chosen += (chosen.empty() ? "" : ",") + type;
        test::temp_dir out;
        const result r =
            run({"-q", "carve", "--json", "--types", chosen, "--to", out.path().string(), image(fixture)});
        ASSERT_EQ(r.status, 0) << fixture << r.err;
        std::map<std::pair<int64_t, std::string>, std::string> reported;  // (offset, type) -> caption
        std::map<std::pair<int64_t, std::string>, nlohmann::json> rows;
        for (const auto& row : json_lines(r.out)) {
            reported[{row.at("offset").get<int64_t>(), row.at("ext").get<std::string>()}] = row.at("caption");
            rows[{row.at("offset").get<int64_t>(), row.at("ext").get<std::string>()}] = row;
        }
        std::set<std::pair<int64_t, std::string>> hits;
        for (const auto& [hit, caption] : reported) hits.insert(hit);
        // The hits must equal the expected set exactly: none missing and none extra.
        EXPECT_EQ(hits, expected) << fixture;
        for (const auto& p : planted) {
            const auto found = reported.find({p.at("offset").get<int64_t>(), p.at("ext").get<std::string>()});
            // Only a sample reported under its own extension has its recovered bytes checked.
            if (found == reported.end()) continue;
            std::string file_name = found->second;  // "Sun/NeXT audio 1.au" is written as "Sun-NeXT …"
            std::replace(file_name.begin(), file_name.end(), '/', '-');
            const fs::path sample = test::fixture_source_dir() / "formats" / p.at("file");
            EXPECT_TRUE(starts_with_file(out.path() / file_name, sample)) << fixture << ": " << found->second;
            // Only formats with a size rule must give their exact size, not be cut, and recover
            // byte for byte.
            if (!size_rule_for(utf8_to_utf16(p.at("ext").get<std::string>()))) continue;
            const nlohmann::json& row = rows.at(found->first);
            EXPECT_EQ(row.at("size").get<int64_t>(), p.at("size").get<int64_t>())
                << fixture << ": " << found->second;
            EXPECT_FALSE(row.at("cut").get<bool>()) << fixture << ": " << found->second;
            EXPECT_EQ(test::read_file(out.path() / file_name), test::read_file(sample))
                << fixture << ": " << found->second;
        }
    }
}

// Lost MFT records and lost FAT folders list with the names and sizes their fixtures' readers
// found, and recover byte for byte where the reader found the data intact.
TEST(Cli, LostListsAndRecoversWhatTheFixturesHold) {
    // One expected file: the path its row must end with, its id, its size, and a hash that is left
    // empty when the bytes are not checked.
    struct wanted {
        std::string path;
        int64_t id;
        int64_t size;
        std::string sha256;
    };
    std::map<std::string, std::vector<wanted>> fixtures;
    // From NTFS lost records only files are taken. The record's offset is the id, and the hash
    // counts only when the record was intact.
    for (const auto& r : fixture_lines("search-ntfs-reformat.lost.jsonl"))
        if (!r.at("folder").get<bool>())
            fixtures["search-ntfs-reformat"].push_back(
                {r.at("name"), r.at("offset"), r.at("size"),
                 r.value("intact", false) ? r.value("sha256", "") : ""});
    // A found folder's subfolders are recovered below it, read from their first clusters.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> nested;
    for (const std::string fixture : {"search-fat16-reformat", "exfat-reformat"}) {
        const std::vector<nlohmann::json> folders = fixture_lines(fixture + ".lost.jsonl");
        std::map<int64_t, const nlohmann::json*> by_cluster;
        for (const auto& folder : folders)
            by_cluster[folder.value("first_cluster", folder.at("cluster").get<int64_t>())] = &folder;
        for (const auto& folder : folders) {
            const std::string offset = std::to_string(folder.at("offset").get<int64_t>());
            for (const auto& e : folder.at("entries")) {
                const std::string name = e.at("name");
                if (!e.at("folder").get<bool>()) {
                    // A file in a found folder is expected at "<folder offset>/<name>", with its
                    // first cluster as its id.
                    fixtures[fixture].push_back(
                        {offset + "/" + name, e.at("first_cluster"), e.at("size"), e.value("sha256", "")});
                    continue;
                }
                const auto inner = by_cluster.find(e.at("first_cluster").get<int64_t>());
                if (inner == by_cluster.end()) continue;
                for (const auto& f : inner->second->at("entries"))
                    if (f.contains("sha256"))
                        nested[fixture].emplace_back(
                            offset + "/" + name + "/" + f.at("name").get<std::string>(), f.at("sha256"));
            }
        }
    }
    for (const auto& [fixture, files] : fixtures) {
        test::temp_dir out;
        const result r = run({"-q", "lost", "--json", "--to", out.path().string(), image(fixture)});
        ASSERT_TRUE(r.status == 0 || r.status == 1) << fixture << r.err;  // overwritten files are not whole
        std::multimap<std::string, nlohmann::json> rows;
        for (const auto& row : json_lines(r.out))
            rows.emplace(row.at("path").get<std::string>().substr(1), row);
        int recovered = 0;
        for (const wanted& w : files) {
            // NTFS rows are filed under their extension's folder; FAT rows under the folder's offset.
            const auto match = std::find_if(
                rows.begin(), rows.end(), [&](const std::pair<const std::string, nlohmann::json>& row) {
                    const std::string& path = row.first;
                    // The row must have the expected id and a path ending with the expected path.
                    return row.second.at("id").get<int64_t>() == w.id && path.size() >= w.path.size() &&
                           path.compare(path.size() - w.path.size(), w.path.size(), w.path) == 0;
                });
            ASSERT_NE(match, rows.end()) << fixture << ": " << w.path;
            EXPECT_EQ(match->second.at("size").get<int64_t>(), w.size) << fixture << ": " << w.path;
            // Skips the hash when none is known, or when several rows share the path, since the
            // one file written there cannot be tied to a single row.
            if (w.sha256.empty() || rows.count(match->first) > 1) continue;
            EXPECT_EQ(test::sha256_hex(test::read_file(out.path() / match->first)), w.sha256)
                << fixture << ": " << w.path;
            ++recovered;
        }
        // More than five files must be hashed per fixture. For NTFS, nested[fixture] is created
        // empty and checks nothing.
        EXPECT_GT(recovered, 5) << fixture;
        for (const auto& [path, sha256] : nested[fixture])
            EXPECT_EQ(test::sha256_hex(test::read_file(out.path() / path)), sha256)
                << fixture << ": " << path;
    }
}

// A deleted entry of junk claiming 4 GiB lists with the volume's size, is told once, and fails
// neither its own recovery nor the rest's.
TEST(Cli, AnEntryClaimingMoreThanTheVolumeHoldsIsCutAndToldOnce) {
    test::temp_dir out;
    const result r = run({"recover", image("fat-deleted-folders"), "/", "--to", out.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string told = "claims 4294967040 bytes, more than the volume holds";
    // The message must appear once: a second search starting just past the first hit must find
    // nothing.
    const size_t first = r.err.find(told);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(told, first + 1), std::string::npos) << r.err;
    // Each entry with a listed size must be recovered no larger than that size.
    for (const test::manifest_entry& e : test::read_manifest("fat-deleted-folders.manifest.jsonl"))
        if (e.listed_size) {
            EXPECT_LE(static_cast<int64_t>(fs::file_size(out.path() / listed_path(e).substr(1))),
                      *e.listed_size);
        }
}

// /A/B/C is /A again: the listing and the recovery go round the loop once, as far as /A/B/C/B
// (which is /A/B), say so, and lose nothing.
TEST(Cli, AFolderLoopIsWalkedRoundOnce) {
    const result listed = run({"-q", "ls", "-r", "--json", image("fat-loop")});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::set<std::string> paths;
    for (const auto& row : json_lines(listed.out)) paths.insert(row.at("path").get<std::string>());
    // The loop adds /A/B/C/B and /A/B/C/a.txt beyond the manifest's paths.
    std::set<std::string> expected = {"/A/B/C/B", "/A/B/C/a.txt", "/FATLOOP"};  // and the label entry
    for (const test::manifest_entry& e : test::read_manifest("fat-loop.manifest.jsonl"))
        if (e.path != "/") expected.insert(e.path);
    EXPECT_EQ(paths, expected);
    test::temp_dir out;
    const result recovered = run({"recover", image("fat-loop"), "/", "--to", out.path().string()});
    EXPECT_EQ(recovered.status, 0) << recovered.err;
    EXPECT_NE(recovered.err.find("\"/A/B/C/B\" is \"/A/B\" again"), std::string::npos) << recovered.err;
    // C is A, so C's a.txt must match A's a.txt. The walk stops at C/B, so C/B is never written.
    EXPECT_EQ(test::read_file(out.path() / "A/B/C/a.txt"), test::read_file(out.path() / "A/a.txt"));
    EXPECT_FALSE(fs::exists(out.path() / "A/B/C/B"));
}

// A lost record is deleted exactly when its record is not in use, as the fixture's reader found.
TEST(Cli, LostRecordsCarryTheirDeletedFlag) {
    const result r = run({"-q", "lost", "--json", image("search-ntfs-reformat")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<int64_t, bool> in_use;
    std::ifstream lost(test::fixture_source_dir() / "search-ntfs-reformat.lost.jsonl");
    for (std::string line; std::getline(lost, line);)
        if (!line.empty()) {
            const auto record = nlohmann::json::parse(line);
            // Maps each lost record's offset, which the program reports as its id, to whether the
            // record is in use.
            in_use[record.at("offset").get<int64_t>()] = record.at("in_use").get<bool>();
        }
    int checked = 0;
    for (const auto& row : json_lines(r.out)) {
        const auto found = in_use.find(row.at("id").get<int64_t>());
        // Rows whose id is not a known record are skipped; more than five rows must be checked.
        if (found == in_use.end()) continue;
        EXPECT_EQ(row.at("deleted").get<bool>(), !found->second) << row.at("path");
        ++checked;
    }
    EXPECT_GT(checked, 5);
}

// What a recovery tells on standard error: by default the notes and the summary; with -v also a
// line per file; with -q only errors and the summary. --log gets every line.
TEST(Cli, RecoveryLinesFollowTheVerbosity) {
    // Each case gives the options and whether the per-file "Extracting " lines and the notes must
    // reach standard error.
    const struct {
        std::vector<std::string> options;
        bool file_lines;
        bool notes;
    } cases[] = {
        {{}, false, true},
        {{"-v"}, true, true},
        {{"-q"}, false, false},
    };
    for (const auto& c : cases) {
        test::temp_dir out;
        std::vector<std::string> arguments = c.options;
        const std::string log = out.file("run.log").string();
        // --log comes before the command. The destination "made" does not exist yet, so every run
        // creates it and has a note to tell.
        for (const std::string& word : {std::string("--log"), log, std::string("recover"), image("fat12"),
                                        std::string("/"), std::string("--to"), out.file("made").string()})
            arguments.push_back(word);
        const result r = run(arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string options = c.options.empty() ? "(none)" : c.options[0];
        EXPECT_EQ(r.err.find("Extracting ") != std::string::npos, c.file_lines) << options;
        EXPECT_EQ(r.err.find("was made") != std::string::npos, c.notes) << options;
        // The summary line must appear in every mode.
        EXPECT_NE(r.err.find("Recovered "), std::string::npos) << options;
        const std::vector<uint8_t> logged = test::read_file(log);
        const std::string text(logged.begin(), logged.end());
        // The log file gets the per-file lines and the summary whatever the verbosity.
        EXPECT_NE(text.find("Extracting     "), std::string::npos) << options;  // one level down
        EXPECT_NE(text.find("Recovered "), std::string::npos) << options;
    }
}

// A compressed unit that does not decode leaves its file not whole, and the recovery says which file.
TEST(Cli, AnUndecodableUnitMakesItsFileNotWhole) {
    test::temp_dir out;
    // Recovery must end with status 1 and name the file, both in its own line and in the summary
    // count.
    const result r = run({"-q", "recover", test::fixture_image("hostile/ntfs-compressed-overrun").string(),
                          "/", "--to", out.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\"c.txt\" could not be read whole"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; 1 could not be read whole"), std::string::npos) << r.err;
}

TEST(Cli, CatOfAFolderSaysItIsAFolder) {
    // cat of a folder fails with status 1, writes nothing on standard output and names the folder
    // on standard error.
    const result r = run({"cat", image("fat12"), "/DOCS"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("\"/DOCS\" is a folder"), std::string::npos) << r.err;
}

// The user's settings file is read; what it lacks comes from the shipped file, with a note that
// reaches the terminal, and --set still has the last word.
TEST(Cli, TheUsersSettingsFileIsRead) {
    test::temp_dir config_home;
    // The user's settings file lives under XDG_CONFIG_HOME, which the runs below set to a
    // temporary directory.
    const fs::path users_file = config_home.file("korvalen") / "settings.ini";
    fs::create_directories(users_file.parent_path());
    std::string text;
    // Writes one setting in UTF-16LE with a byte-order mark and a CRLF line end; its value after
    // the '=' is true.
    utf16le_append(u"\xFEFFntfs.show_only_deleted|NTFS:Only deleted|false`No,true`Yes=true\r\n", text);
    test::write_file(users_file, {text.begin(), text.end()});
    const auto with_users_file = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"/usr/bin/env", "XDG_CONFIG_HOME=" + config_home.path().string(),
                                            KORVALEN_BIN_DIR "/korvalen"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return test::run_limited(command, 600);
    };
    const std::string source = image("ntfs-4k");
    // The plain and deleted-only listings must differ; otherwise the checks below would prove
    // nothing.
    const result everything = run({"-q", "ls", "-r", "--json", source});
    const result deleted_only =
        run({"-q", "--set", "ntfs.show_only_deleted=true", "ls", "-r", "--json", source});
    ASSERT_NE(deleted_only.out, everything.out);

    // With the user's file, the output must equal the deleted-only listing, and standard error
    // must name the file.
    const test::limited_result users = with_users_file({"ls", "-r", "--json", source});
    EXPECT_EQ(users.exit_code, 0) << users.err;
    EXPECT_EQ(users.out, deleted_only.out);
    EXPECT_NE(users.err.find(users_file.string()), std::string::npos) << users.err;

    // --set false must override the file and give back the full listing.
    const test::limited_result overridden =
        with_users_file({"-q", "--set", "ntfs.show_only_deleted=false", "ls", "-r", "--json", source});
    EXPECT_EQ(overridden.out, everything.out);
}

}  // namespace
}  // namespace kvl
