/*
 * Builds the source tree: a group of logical volumes, a group of physical drives each with its
 * partition nodes, and a disk-images group ending in the mount command node. Partitions are read
 * by opening the shared context storage on a drive or image, reading a GPT when the disk has one
 * and otherwise the partition list, then closing it again. mount_command_ is set only by
 * update_sources, so mounting does nothing until the tree has been built once.
 */
#include "items/source_list.h"

#include "core/text.h"
#include "platform/storage_devices.h"

namespace kvl {

namespace {

// The part after the last '/', or the whole path when it has none: "a/b/disk.img" gives
// "disk.img".
std::u16string file_name_of(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

constexpr size_t max_drives = 50;

}  // namespace

void source_list::add_partition_items(kvl_file_item_manager::handle drive_node, const partition_list& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        const partition_entry& entry = list[i];
        // An empty entry in one of the first four slots is skipped; an empty entry after them ends
        // the list. Slots [FAT, empty, NTFS, empty, X, empty, Y] show Partition1, Partition3 and
        // Partition5; Y is never reached.
        if (entry.type == PARTITION_TYPE_EMPTY) {
            if (i < 4) continue;
            break;
        }
        // Skipped entries keep their slot, so the numbers of the others still match their slot.
        if (is_container_type(entry.type) || entry.first_sector == 0) continue;
        const std::u16string sector = decimal(static_cast<int64_t>(entry.first_sector));
        const std::u16string caption = u"Partition" + decimal(static_cast<int64_t>(i + 1)) + u" - " +
                                       partition_type_name(entry.type) + u" (Sector: " + sector + u")";
        context_.tree.add_source_item(partition_source(drive_node->data.item.source, entry.first_sector),
                                      caption, drive_node);
    }
}

// Numbered by their slot in the entry array, as MBR partitions are by theirs; the entry's name
// follows its type, since on a GPT disk that name is often what the user knows it by.
void add_gpt_items(kvl_file_item_manager& tree, kvl_file_item_manager::handle parent,
                   const std::u16string& disk_source, const gpt_table& table) {
    for (const gpt_partition& entry : table.partitions) {
        const std::u16string name = entry.name.empty() ? u"" : u" \"" + entry.name + u"\"";
        const std::u16string caption = u"Partition" + decimal(int64_t{entry.slot} + 1) + u" - " +
                                       gpt_type_name(entry.type) + name + u" (Sector: " +
                                       decimal(static_cast<int64_t>(entry.first_sector)) + u")";
        tree.add_source_item(partition_source(disk_source, entry.first_sector), caption, parent);
    }
}

void source_list::add_partitions_of_open_storage(kvl_file_item_manager::handle node) {
    // A disk with a GPT never falls back to the partition list, even when the table cannot be
    // read.
    if (context_.storage.has_gpt()) {
        gpt_table table;
        if (table.read(context_.storage)) add_gpt_items(context_.tree, node, node->data.item.source, table);
        return;
    }
    partition_list list{};
    if (context_.storage.get_partition_list(list)) add_partition_items(node, list);
}

void source_list::update_sources() {
    // Clearing drops every node, mounted images included; mount_command_ is replaced below.
    context_.tree.clear();
    const auto logical = context_.tree.add_group_item(u"[ Logical Drives ]", nullptr);
    for (const platform::volume_entry& volume : platform::devices().volumes()) {
        const auto node = context_.tree.add_source_item(volume.device_path,
                                                        volume.label + u" (" + volume.name + u") ", logical);
        context_.tree.set_images(node, IMAGE_VOLUME, IMAGE_VOLUME);
    }
    const auto physical = context_.tree.add_group_item(u"[ Physical Drives ]", nullptr);
    const size_t drives = std::min(platform::devices().drives().size(), max_drives);
    // A drive this user may not read still shows; opening it says why it cannot be read.
    const denied_access saved = context_.storage.on_denied;
    context_.storage.on_denied = denied_access::quiet;
    for (size_t d = 0; d < drives; ++d) {
        // A drive's source is its index as text: drive 0 has source "0" and caption "Hard Drive
        // 1".
        const auto node =
            context_.tree.add_source_item(decimal(static_cast<int64_t>(d)),
                                          u"Hard Drive " + decimal(static_cast<int64_t>(d + 1)), physical);
        context_.tree.set_images(node, IMAGE_DRIVE, IMAGE_DRIVE);
        // A drive that cannot be opened keeps its node but gets no partitions.
        if (!context_.storage.open(node->data.item.source)) continue;
        // The partition search command is added only under the first drive, and only when it
        // opens.
        if (d == 0) context_.tree.add_command_item(COMMAND_PARTITION_SEARCH, node);
        // A drive whose first sector is a volume's boot sector is that volume, without partitions.
        if (context_.storage.is_disk()) add_partitions_of_open_storage(node);
        // Closed before the next drive, since every drive is opened on the one context storage.
        context_.storage.close();
    }
    // Restored after the loop so later opens report denied access as the caller set them to.
    context_.storage.on_denied = saved;
    const auto images = context_.tree.add_group_item(u"[ Disk Images ]", nullptr);
    mount_command_ = context_.tree.add_command_item(COMMAND_MOUNT_IMAGE, images);
    // Nothing from the old tree stays shown or selected.
    if (context_.tree.list_view) context_.tree.list_view->clear();
    context_.current_source.clear();
}

void source_list::mount_image() {
    if (!mount_command_) return;
    const std::u16string path = dialogs_.choose_file(true, u"");
    if (!path.empty()) mount_image_file(path);
}

void source_list::mount_image_file(const std::u16string& path) {
    if (!mount_command_) return;
    // The node is added before the open, so an image that cannot be opened still shows. The mount
    // command's parent is the images group.
    const auto node = context_.tree.add_source_item(path, file_name_of(path), mount_command_->parent);
    context_.tree.set_images(node, IMAGE_DISK_IMAGE, IMAGE_DISK_IMAGE);
    if (!context_.storage.open(path)) return;
    if (context_.storage.is_disk()) add_partitions_of_open_storage(node);
    context_.storage.close();
}

}  // namespace kvl
