/*
 * Decodes the raw 32-byte entries of a FAT directory into named fat_node records, and turns one
 * record into the file_entry that listings use. parse first copies every whole 32-byte slot from
 * entry_offset onward, stopping at the first zero first byte when stop_at_end is set. It then
 * walks the slots in order, collecting long-name parts until an ordinary entry takes the collected
 * name, or its own short name when there is none. Free and dot entries without a long name are
 * dropped, and deleted ones are kept.
 */
#include "fat/fat_items.h"

#include <cstring>

#include "core/text.h"
#include "platform/code_page.h"

namespace kvl {

namespace {

constexpr uint8_t long_name_attribute = 0x0F;
// Case flags of a short name (byte 12): base and extension stored upper case but shown lower.
constexpr uint8_t lower_case_base = 0x08;
constexpr uint8_t lower_case_extension = 0x10;

std::u16string long_name_part(const le_bytes& entry) {
    std::u16string part;
    // A long-name part holds 13 UTF-16 units in three runs: 5 from byte 1, 6 from byte 14 and 2
    // from byte 28.
    for (const auto& [offset, units] : {std::pair<int, int>{1, 5}, {14, 6}, {28, 2}})
        for (int i = 0; i < units; ++i) part.push_back(static_cast<char16_t>(entry.u16(offset + 2 * i)));
    return part;
}

std::u16string lower_ascii(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return text;
}

std::u16string short_name(const fat_node& node) {
    // The base name is bytes 0 to 7 and the extension bytes 8 to 10, both converted with the ANSI
    // code page and trimmed of white space.
    std::u16string base = trim_white(platform::ansi_to_utf16(std::span(node.raw).first(8)));
    std::u16string extension = trim_white(platform::ansi_to_utf16(std::span(node.raw).subspan(8, 3)));
    if (node.raw[12] & lower_case_base) base = lower_ascii(base);
    if (node.raw[12] & lower_case_extension) extension = lower_ascii(extension);
    // For example, raw "README  TXT" with byte 12 set to 0x18 gives "readme.txt"; an empty
    // extension gives the base with no dot.
    return extension.empty() ? base : base + u"." + extension;
}

}  // namespace

void fat_items::parse(memory_stream& directory, uint32_t entry_offset, bool stop_at_end) {
    nodes.clear();
    const auto bytes = directory.bytes();
    for (uint64_t at = entry_offset; at + 32 <= bytes.size(); at += 32) {
        if (stop_at_end && bytes[at] == 0) break;
        fat_node node;
        std::memcpy(node.raw.data(), bytes.data() + at, 32);
        nodes.push_back(node);
    }
    std::vector<fat_node> kept;
    std::u16string accumulated;
    for (fat_node& node : nodes) {
        if (node.raw[11] == long_name_attribute) {
            // A long name has at most 20 parts; a longer run of parts is damage and starts afresh.
            if (accumulated.size() >= 20 * 13) accumulated.clear();
            // Each part goes in front of those read earlier, so the part stored nearest the
            // ordinary entry ends up first in the name.
            accumulated = long_name_part(node.bytes()) + accumulated;
            continue;
        }
        if (!accumulated.empty()) {
            // A long name ends at its first NUL; the 0xFFFF padding after it is not part of it.
            node.name = accumulated.substr(0, accumulated.find(u'\0'));
            accumulated.clear();
        } else if (node.raw[0] == '.' && (node.raw[1] == '.' || node.raw[1] == ' ')) {
            continue;
        } else if (node.raw[0] == 0x00) {
            continue;
        } else {
            node.name = short_name(node);
        }
        kept.push_back(std::move(node));
    }
    nodes = std::move(kept);
}

file_entry fat_node::entry() const {
    const le_bytes entry_bytes = bytes();
    file_entry out;
    out.name = name;
    out.folder = is_directory();
    out.deleted = is_deleted();
    out.size = size();
    // The creation time comes from the date at byte 16, the time at 14 and the extra byte at 13;
    // the modification time from 24 and 22; the access time is only the date at 18.
    out.created = disk_time::dos(entry_bytes.u16(16), entry_bytes.u16(14), entry_bytes.u8(13));
    out.modified = disk_time::dos(entry_bytes.u16(24), entry_bytes.u16(22));
    out.accessed = disk_time::dos_date(entry_bytes.u16(18));
    out.reference = first_cluster();
    return out;
}

}  // namespace kvl
