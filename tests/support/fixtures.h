#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kvl::test {

// One entry of a fixture's manifest: what was put into the image.
struct manifest_entry {
    std::string path;  // from the volume root, "/"-separated
    bool folder = false;
    int64_t size = 0;
    std::string sha256;
    bool deleted = false;
    bool intact = true;
    std::optional<int> link_group;
    std::optional<int64_t> mft_record;
    std::optional<int64_t> first_cluster;
    std::optional<std::string> listed_name;
    // Where the entry shows when not at its path: an orphan's place under "Lost files".
    std::optional<std::string> listed_path;
    // The size the listing shows where it is not the stored one (an entry claiming more than the
    // volume holds).
    std::optional<int64_t> listed_size;
    int64_t shown_size() const { return listed_size.value_or(size); }
    std::vector<std::string> notes;
    // NTFS: the four times of $STANDARD_INFORMATION and of the entry's $FILE_NAME, as stored (created,
    // modified, MFT changed, accessed); empty when the manifest has none.
    std::vector<uint64_t> si_times;
    std::vector<uint64_t> fn_times;
    // FAT: the directory entry's raw date and time words.
    struct dos_times {
        uint16_t created_date = 0, created_time = 0;
        uint8_t created_centiseconds = 0;
        uint16_t modified_date = 0, modified_time = 0;
        uint16_t accessed_date = 0;
    };
    std::optional<dos_times> dos;
    bool has_note(const std::string& note) const;
};

// The decompressed image of a committed fixture, e.g. "ntfs-4k" -> build/test-data/ntfs-4k.img.
std::filesystem::path fixture_image(const std::string& name);
std::filesystem::path fixture_source_dir();
std::vector<manifest_entry> read_manifest(const std::string& file_name);

// One file of tests/data/formats, made by its format's own tool.
struct format_sample {
    std::string file;
    std::u16string extension;
    std::vector<uint8_t> bytes;
};
// Every sample the formats manifest lists, in its order.
std::vector<format_sample> format_samples();

}  // namespace kvl::test
