// Any bytes as a source, driven as the command line drives the core: a disk's partitions or the
// volume itself opened, every folder listed recursively and every file's data read, with the
// preview cap so a read is bounded.
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "fuzz_support.h"
#include "session.h"
#include "storage/memory_stream.h"

namespace {

constexpr size_t max_files = 64;
constexpr int max_depth = 16;

// Each folder is listed once, however often a damaged volume names it.
void read_below(kvl::cli::session& s, kvl::source_volume& volume, const kvl::file_item& folder, int depth,
                size_t& files, std::set<int64_t>& listed) {
    for (const kvl::file_row& row : s.rows(folder)) {
        if (row.is_folder()) {
            if (depth < max_depth && listed.insert(row.item.position).second)
                read_below(s, volume, row.item, depth + 1, files, listed);
        } else if (++files <= max_files) {
            kvl::memory_stream out(1);
            volume.read_data(row.item, out, kvl::data_options::from_settings(true));
        }
    }
}

void list_and_read(kvl::cli::session& s, const std::string& source) {
    kvl::source_volume* volume = s.open_volume(source);
    if (!volume) return;
    const std::optional<kvl::cli::located> root = s.locate("/");
    size_t files = 0;
    std::set<int64_t> listed;
    if (root) read_below(s, *volume, root->row.item, 0, files, listed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kvl::fuzz::memory_image image(data, size);
    if (!image.valid()) return 0;
    const std::string path = kvl::utf16_to_utf8(image.path());
    kvl::cli::session_options options;
    options.settings = {"file_recovery_max_size_mb=1"};
    options.level = kvl::cli::verbosity::quiet;
    kvl::cli::session s(options);
    kvl::fuzz::quiet_ui ui;
    if (!kvl::cli::session::is_disk(path)) {
        list_and_read(s, path);
        return 0;
    }
    const auto disk = s.open_node(path);
    if (!disk) return 0;
    std::vector<std::string> partitions;
    for (const auto& child : disk->children)
        if (child->data.item.type == kvl::FILE_ITEM_TYPE_SRC_ITEM)
            partitions.push_back(kvl::utf16_to_utf8(child->data.item.source));
    for (const std::string& partition : partitions) list_and_read(s, partition);
    return 0;
}
