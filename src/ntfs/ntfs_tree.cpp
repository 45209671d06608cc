#include "ntfs/ntfs_tree.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <set>
#include <unordered_set>

#include "core/message_log.h"
#include "core/text.h"
#include "ntfs/disk_storage_ntfs.h"
#include "storage/extent_reader.h"

namespace kvl {

namespace {

// The record a record belongs to: its base record for an extension record, else itself.
int64_t owner_of(const le_bytes& record, int64_t index) {
    const int64_t base_record = static_cast<int64_t>(record.u64(32) & MFT_REFERENCE_MASK);
    return base_record != 0 ? base_record : index;
}

int64_t parent_reference(const le_bytes& file_name) {
    return static_cast<int64_t>(file_name.u64(0) & MFT_REFERENCE_MASK);
}

uint16_t reference_sequence(const le_bytes& file_name) {
    return static_cast<uint16_t>(file_name.u64(0) >> 48);
}

// A name of a record in another folder than its first name's: a hard link. A name from an
// extension record keeps the sequence number that record expects of its base record (0 from the
// base itself): a stale extension record of a reused base names no file of the new one.
struct ntfs_link {
    int64_t child = 0;
    int64_t parent = 0;
    uint16_t sequence = 0;
    uint16_t base_sequence = 0;
    auto operator<=>(const ntfs_link&) const = default;
};

// Every resident $FILE_NAME value of one record, in order.
template <typename Callback>
void for_each_file_name(const le_bytes& record, Callback&& callback) {
    walk_attributes(record, [&](uint32_t, const le_bytes& a) {
        if (attribute::type(a) == AT_FILE_NAME && attribute::is_resident(a)) {
            const le_bytes value = attribute::value(a);
            if (value.fits(0, 8)) callback(value);
        }
        return true;
    });
}

// Tells the user of a record in use whose structure is damaged; what can be read of it is still listed.
void report_damage(int64_t index, bool fixups_sound, const le_bytes& record) {
    if (!record.equals(0, "FILE") || (record.u16(22) & MFT_RECORD_IN_USE) == 0) return;
    const std::u16string damage =
        fixups_sound ? record_damage(record)
                     : u"its update sequence does not match; the ends of its sectors are read as they are";
    if (!damage.empty())
        log_error("build_ntfs_tree", u"MFT record " + decimal(index) + u" is damaged: " + damage);
}

void take_record_header(const le_bytes& record, ntfs_tree_node& node) {
    const uint16_t flags = record.u16(22);
    node.is_directory = (flags & MFT_RECORD_IS_DIRECTORY) != 0;
    node.is_deleted = (flags & MFT_RECORD_IN_USE) == 0;
    node.sequence = record.u16(16);
}

// One record into the tree under its base record: its first name decides the node's parent, every
// further name in another folder becomes a link (names may also lie in extension records). The
// base record's own header gives the flags and the sequence number.
void add_record(disk_storage_ntfs& volume, ntfs_tree& tree, std::vector<ntfs_link>& links, int64_t index,
                const le_bytes& record) {
    const int64_t owner = owner_of(record, index);
    const uint16_t base_sequence = owner == index ? 0 : static_cast<uint16_t>(record.u64(32) >> 48);
    for_each_file_name(record, [&](const le_bytes& name) {
        int64_t parent = parent_reference(name);
        if (parent >= volume.record_count) parent = NTFS_LOST_FILES;
        const uint16_t expected = reference_sequence(name);
        const auto [node, fresh] = tree.try_emplace(owner);
        if (fresh) {
            node->second.parent = parent;
            node->second.parent_sequence = expected;
            node->second.has_record = true;
            take_record_header(record, node->second);
        } else if (owner != NTFS_ROOT &&
                   (parent != node->second.parent || expected != node->second.parent_sequence)) {
            links.push_back({owner, parent, expected, base_sequence});
        }
    });
    if (owner != index) return;
    if (owner == NTFS_ROOT) {
        tree[NTFS_ROOT].sequence = record.u16(16);
    } else if (const auto node = tree.find(owner); node != tree.end()) {
        take_record_header(record, node->second);
    }
}

void add_all_records(disk_storage_ntfs& volume, ntfs_tree& tree, std::vector<ntfs_link>& links,
                     int64_t data_position, uint8_t* data, int32_t length) {
    const int32_t size = volume.record_size;
    const int64_t first = data_position / size;
    for (int32_t i = 0; i < length / size; ++i) {
        const std::span<uint8_t> bytes(data + static_cast<size_t>(i) * size, static_cast<size_t>(size));
        const bool sound = apply_fixups(bytes);
        const le_bytes record(bytes);
        report_damage(first + i, sound, record);
        add_record(volume, tree, links, first + i, record);
    }
}

void append_once(std::vector<int64_t>& list, int64_t key) {
    if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
}

// A deleted file and every folder on its way up to the root; a file whose parent cannot be read or
// is not a folder goes to "Lost files". A walk ends at the root, at 0, or where it meets itself.
void add_deleted_records(disk_storage_ntfs& volume, ntfs_tree& tree, int64_t data_position, uint8_t* data,
                         int32_t length) {
    const int32_t size = volume.record_size;
    const int64_t first = data_position / size;
    for (int32_t i = 0; i < length / size; ++i) {
        const std::span<uint8_t> bytes(data + static_cast<size_t>(i) * size, static_cast<size_t>(size));
        const le_bytes record(bytes);
        if (record.u16(22) != 0 || !record.equals(0, "FILE") || (record.u64(32) & MFT_REFERENCE_MASK) != 0)
            continue;
        apply_fixups(bytes);
        std::set<int64_t> passed;
        for (int64_t current = first + i; current != NTFS_ROOT && passed.insert(current).second;) {
            bool parent_is_folder = false;
            const int64_t parent = parent_of(volume, current, parent_is_folder);
            const uint8_t* own = volume.cache.get(current);
            const bool deleted =
                !own || (le_bytes(own, static_cast<size_t>(size)).u16(22) & MFT_RECORD_IN_USE) == 0;
            // A folder an earlier walk already linked has its way up in the tree: the walk ends there.
            const bool known =
                !tree.try_emplace(current, ntfs_tree_node{parent, false, deleted, {}, true}).second;
            if (known && current != first + i && tree[current].has_record) break;
            if (parent == 0) {
                append_once(tree[NTFS_LOST_FILES].children, current);
                break;
            }
            tree.try_emplace(parent);
            append_once(parent_is_folder ? tree[parent].children : tree[NTFS_LOST_FILES].children, current);
            if (!parent_is_folder) break;
            current = parent;
        }
    }
}

// Links every node under its parent (ascending index order) and under the folders of its further
// names, then hangs whatever the root cannot reach (records whose parent was never a record,
// parent loops) under "Lost files", so that no record is lost from view. A parent whose record has
// been reused since holds another file: the entry is an orphan and goes to "Lost files" at once.
int64_t link_children(ntfs_tree& tree, std::vector<ntfs_link>& links) {
    const auto fits = [&tree](int64_t parent, uint16_t expected) {
        const auto found = tree.find(parent);
        return found == tree.end() || !found->second.has_record ||
               parent_sequence_fits(expected, found->second.sequence, found->second.is_deleted);
    };
    for (auto& [key, node] : tree)
        if (node.has_record && node.parent != -1 && key != NTFS_ROOT && key != NTFS_LOST_FILES)
            tree[fits(node.parent, node.parent_sequence) ? node.parent : NTFS_LOST_FILES].children.push_back(
                key);
    std::sort(links.begin(), links.end());
    std::pair<int64_t, int64_t> linked{-1, -1};  // a record is listed once in a folder, whatever its names
    for (const ntfs_link& link : links) {
        const ntfs_tree_node& child = tree[link.child];
        if (std::pair(link.child, link.parent) == linked || link.parent == child.parent ||
            !fits(link.parent, link.sequence) ||
            !parent_sequence_fits(link.base_sequence, child.sequence, child.is_deleted))
            continue;
        tree[link.parent].children.push_back(link.child);
        linked = {link.child, link.parent};
    }
    // Keyed by record number, not indexed by it: a damaged record may name a parent anywhere in the
    // 48-bit range, and a flag for every number up to it would take gigabytes.
    std::unordered_set<int64_t> reached;
    reached.reserve(tree.size());
    const auto seen = [&](int64_t key) { return reached.contains(key); };
    std::deque<int64_t> pending = {NTFS_ROOT};
    const auto reach = [&] {
        while (!pending.empty()) {
            const int64_t key = pending.front();
            pending.pop_front();
            if (!reached.insert(key).second) continue;
            if (const auto found = tree.find(key); found != tree.end())
                for (int64_t child : found->second.children) pending.push_back(child);
        }
    };
    reach();
    int64_t unreachable = 0;
    for (auto& [key, node] : tree) {
        if (!node.has_record || seen(key)) continue;
        tree[NTFS_LOST_FILES].children.push_back(key);
        pending.push_back(key);
        reach();
        ++unreachable;
    }
    return unreachable;
}

// Records in sectors that cannot be read are lost (they read as zeros); what was in a lost folder
// goes to "Lost files" as any entry whose parent is not a record does.
void report_unreadable_records(disk_storage_ntfs& volume, int64_t first, int64_t count) {
    const auto lost = [&](int64_t index) {
        const int64_t at = volume.mft_chunks.vcn_to_lcn(index * volume.record_size);
        return at >= 0 && !volume.storage->unreadable_in(at, volume.record_size).empty();
    };
    for (int64_t index = first; index < first + count; ++index) {
        if (!lost(index)) continue;
        int64_t last = index;
        while (last + 1 < first + count && lost(last + 1)) ++last;
        log_error("build_ntfs_tree",
                  (last == index ? u"MFT record " + decimal(index)
                                 : u"MFT records " + decimal(index) + u" to " + decimal(last)) +
                      u" cannot be read; the files they held are lost, and what their folders held is "
                      u"listed under \"Lost files\"");
        index = last;
    }
}

// Reads the MFT front to back in buffers of whole records. The extents are joined, so a record
// that an extent boundary cuts (clusters smaller than records) is read whole and the records after
// it keep their numbers.
template <typename Handler>
bool read_mft(disk_storage_ntfs& volume, int32_t buffer_size, Handler&& handler) {
    disk_storage& storage = *volume.storage;
    if (buffer_size <= 0 || !is_aligned(buffer_size, storage.alignment)) {
        storage.report_error("read_mft", u"Buffer size " + decimal(buffer_size) + u" is not " +
                                             decimal(storage.alignment) + u" aligned");
        return false;
    }
    const int64_t records_per_buffer = std::max<int64_t>(buffer_size / volume.record_size, 1);
    const int64_t total = volume.record_count * volume.record_size;
    storage.progress.start(u"Processing", total);
    memory_block block;
    extent_reader mft(storage, volume.mft_chunks);
    for (int64_t index = 0; index < volume.record_count; index += records_per_buffer) {
        const int64_t count = std::min(records_per_buffer, volume.record_count - index);
        // One buffer for the whole MFT: a fresh one each time costs a page fault a page.
        if (block.size() != count * volume.record_size)
            block.resize(static_cast<int32_t>(count * volume.record_size), 1);
        if (!mft.read_range(index * volume.record_size, block.data(), block.size())) return false;
        if (storage.has_unreadable()) report_unreadable_records(volume, index, count);
        handler(index * volume.record_size, block.data(), block.size());
        storage.progress.step(block.size());
        if (storage.progress.cancelled) return true;
    }
    return true;
}

}  // namespace

bool build_ntfs_tree(disk_storage_ntfs& volume, ntfs_tree& tree, const ntfs_tree_options& options) {
    volume.tree = &tree;
    const bool deleted_only = options.deleted_only;
    volume.cache.init(*volume.storage, &volume.mft_chunks, options.cache_size);
    tree.clear();
    tree[NTFS_LOST_FILES] = {-1, true, false, {}, true};
    tree[NTFS_ROOT] = {-1, true, false, {NTFS_LOST_FILES}, true};
    const int64_t buffer = int64_t{options.buffer_records} * volume.record_size;
    const int32_t buffer_size =
        buffer > 0 && buffer <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(buffer) : 0;
    std::vector<ntfs_link> links;
    const bool read = read_mft(volume, buffer_size, [&](int64_t position, uint8_t* data, int32_t length) {
        if (deleted_only)
            add_deleted_records(volume, tree, position, data, length);
        else
            add_all_records(volume, tree, links, position, data, length);
    });
    if (read && !deleted_only) {
        if (const int64_t unreachable = link_children(tree, links); unreachable > 0)
            log_note(decimal(unreachable) +
                     u" folders or files cannot be reached from the root (a parent is missing or "
                     u"they are their own ancestors); they are listed under \"Lost files\"");
    }
    volume.cache.close();
    return read;
}

int64_t parent_of(disk_storage_ntfs& volume, int64_t index, bool& parent_is_folder) {
    parent_is_folder = false;
    const int32_t size = volume.cache.record_size();
    const uint8_t* bytes = volume.cache.get(index);
    if (!bytes) return 0;
    const le_bytes name = find_resident_attribute(le_bytes(bytes, static_cast<size_t>(size)), AT_FILE_NAME);
    if (name.empty()) return 0;
    const int64_t parent = parent_reference(name);
    const uint16_t expected = reference_sequence(name);
    if (parent >= volume.record_count) return 0;
    // Fetching the parent may reuse the slot the child's bytes lie in: nothing of them is read after.
    if (const uint8_t* above = volume.cache.get(parent)) {
        const le_bytes record(above, static_cast<size_t>(size));
        const uint16_t flags = record.u16(22);
        if (!parent_sequence_fits(expected, record.u16(16), (flags & MFT_RECORD_IN_USE) == 0)) return 0;
        parent_is_folder = (flags & MFT_RECORD_IS_DIRECTORY) != 0;
    }
    return parent;
}

bool parent_sequence_fits(uint16_t expected, uint16_t parent_sequence, bool parent_deleted) {
    if (expected == 0 || parent_sequence == expected) return true;
    // Freeing advances the number and skips 0.
    const uint16_t after = expected == 0xFFFF ? 1 : static_cast<uint16_t>(expected + 1);
    return parent_deleted && parent_sequence == after;
}

std::vector<le_bytes> file_names_in(const ntfs_attributes& attributes, int64_t folder) {
    std::vector<le_bytes> names;
    // The attribute list names the base record's own attributes too: each is one name.
    std::vector<std::pair<int64_t, uint64_t>> seen;
    bool long_name = false;
    for (const auto& item : attributes.items) {
        if (item->header.empty() || attribute::type(item->header) != AT_FILE_NAME) continue;
        const le_bytes value = attribute::value(item->header);
        if (value.size() < 66 || parent_reference(value) != folder) continue;
        const std::pair place(item->record_offset, item->position);
        if (std::find(seen.begin(), seen.end(), place) != seen.end()) continue;
        seen.push_back(place);
        names.push_back(value);
        long_name = long_name || value.u8(65) == 1;
    }
    // A DOS name is the short form of the long name beside it, not a name of its own.
    if (long_name) std::erase_if(names, [](const le_bytes& name) { return name.u8(65) == 2; });
    return names;
}

le_bytes choose_file_name(const ntfs_attributes& attributes) {
    le_bytes other;
    for (const auto& item : attributes.items) {
        if (item->header.empty() || attribute::type(item->header) != AT_FILE_NAME) continue;
        const le_bytes value = attribute::value(item->header);
        if (value.size() < 66) continue;
        const uint8_t space = value.u8(65);
        if (space == 1 || space == 3) return value;
        other = value;
    }
    return other;
}

std::u16string file_name_text(const le_bytes& file_name) {
    // A name length reaching past its value is cut at the value's end.
    const uint64_t units =
        std::min<uint64_t>(file_name.u8(64), (file_name.size() - std::min<size_t>(file_name.size(), 66)) / 2);
    std::u16string name;
    for (uint64_t i = 0; i < units; ++i) name.push_back(static_cast<char16_t>(file_name.u16(66 + 2 * i)));
    return name;
}

}  // namespace kvl
