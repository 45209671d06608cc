/*
 * Locates fixture images and their JSON sources and reads the manifests that describe what each
 * image holds. Paths rest on the KORVALEN_TEST_DATA_DIR and KORVALEN_TEST_SOURCE_DIR macros.
 * Manifests are JSON Lines: one object per line, with blank lines skipped. Keys that are absent
 * leave optional fields unset or keep the defaults (folder false, size 0, intact true). The
 * formats manifest also loads each sample's bytes from the formats folder.
 */
#include "support/fixtures.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace kvl::test {

// Linear search for an exact match; an entry with no notes has none.
bool manifest_entry::has_note(const std::string& note) const {
    for (const std::string& n : notes)
        if (n == note) return true;
    return false;
}

// Appends ".img", e.g. "ntfs-4k" gives "<data dir>/ntfs-4k.img".
std::filesystem::path fixture_image(const std::string& name) {
    return std::filesystem::path(KORVALEN_TEST_DATA_DIR) / (name + ".img");
}

std::filesystem::path fixture_source_dir() {
    return KORVALEN_TEST_SOURCE_DIR;
}

// If the file cannot be opened the loop reads nothing and an empty list comes back; a bad line or
// a missing "path" throws instead.
std::vector<manifest_entry> read_manifest(const std::string& file_name) {
    std::vector<manifest_entry> entries;
    std::ifstream in(fixture_source_dir() / file_name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const nlohmann::json row = nlohmann::json::parse(line);
        manifest_entry entry;
        entry.path = row.at("path").get<std::string>();
        entry.folder = row.value("folder", false);
        entry.size = row.value("size", int64_t{0});
        entry.sha256 = row.value("sha256", std::string());
        entry.deleted = row.value("deleted", false);
        entry.intact = row.value("intact", true);
        if (row.contains("link_group")) entry.link_group = row.at("link_group").get<int>();
        if (row.contains("mft_record")) entry.mft_record = row.at("mft_record").get<int64_t>();
        if (row.contains("first_cluster")) entry.first_cluster = row.at("first_cluster").get<int64_t>();
        if (row.contains("listed_name")) entry.listed_name = row.at("listed_name").get<std::string>();
        if (row.contains("listed_path")) entry.listed_path = row.at("listed_path").get<std::string>();
        if (row.contains("listed_size")) entry.listed_size = row.at("listed_size").get<int64_t>();
        if (row.contains("notes")) entry.notes = row.at("notes").get<std::vector<std::string>>();
        if (row.contains("si_times")) entry.si_times = row.at("si_times").get<std::vector<uint64_t>>();
        if (row.contains("fn_times")) entry.fn_times = row.at("fn_times").get<std::vector<uint64_t>>();
        // "created" is [date, time, centiseconds], "modified" is [date, time] and "accessed" is
        // one number; the values are cast down to the raw word and byte widths.
        if (row.contains("dos_times")) {
            const nlohmann::json& dos = row.at("dos_times");
            const auto created = dos.at("created").get<std::vector<int>>();
            const auto modified = dos.at("modified").get<std::vector<int>>();
            entry.dos = manifest_entry::dos_times{
                static_cast<uint16_t>(created.at(0)),  static_cast<uint16_t>(created.at(1)),
                static_cast<uint8_t>(created.at(2)),   static_cast<uint16_t>(modified.at(0)),
                static_cast<uint16_t>(modified.at(1)), dos.at("accessed").get<uint16_t>()};
        }
        entries.push_back(entry);
    }
    return entries;
}

// Each sample's bytes are read whole in binary; a file that cannot be opened leaves them empty.
std::vector<format_sample> format_samples() {
    std::vector<format_sample> out;
    const auto folder = fixture_source_dir() / "formats";
    std::ifstream in(folder / "manifest.jsonl");
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const nlohmann::json row = nlohmann::json::parse(line);
        const std::string extension = row.at("ext").get<std::string>();
        // The extension is widened byte by byte into UTF-16, so only ASCII extensions come through
        // as written.
        format_sample s{
            row.at("file").get<std::string>(), std::u16string(extension.begin(), extension.end()), {}};
        std::ifstream file(folder / s.file, std::ios::binary);
        s.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace kvl::test
