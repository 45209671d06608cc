#pragma once

#include "items/item_context.h"
#include "platform/dialogs.h"
#include "storage/gpt_table.h"
#include "storage/partition_table.h"

namespace kvl {

// Tree images of the sources.
inline constexpr int IMAGE_VOLUME = 4;
inline constexpr int IMAGE_DRIVE = 26;
inline constexpr int IMAGE_DISK_IMAGE = 31;
inline constexpr int IMAGE_FOUND_PARTITION = 3;

// One source node per partition of a GUID partition table, under parent (a drive, or the node of a
// table the partition search found), with the sources of the disk disk_source.
void add_gpt_items(kvl_file_item_manager& tree, kvl_file_item_manager::handle parent,
                   const std::u16string& disk_source, const gpt_table& table);

// The sources at the top of the tree: the volumes, the drives with their partitions, and the images
// the user mounts.
class source_list {
  public:
    source_list(item_context& context, platform::file_dialogs& dialogs)
        : context_(context), dialogs_(dialogs) {}

    // Rebuilds the whole tree: logical drives, physical drives with their partitions, the images group.
    void update_sources();
    // Asks for an image file and adds it under "[ Disk Images ]"; a disk image gets its partitions.
    void mount_image();
    // Mounts the image at path as the Mount command does once the user chose it.
    void mount_image_file(const std::u16string& path);
    // One source node per usable entry of a partition list read from the drive or image of drive_node.
    void add_partition_items(kvl_file_item_manager::handle drive_node, const partition_list& list);
    // Reads the partition table (MBR or GPT) of the storage opened on node's source and adds its
    // partitions.
    void add_partitions_of_open_storage(kvl_file_item_manager::handle node);
    // The node "< Click here to mount image... >", which the Mount button selects.
    kvl_file_item_manager::handle mount_command() const { return mount_command_; }

  private:
    item_context& context_;
    platform::file_dialogs& dialogs_;
    kvl_file_item_manager::handle mount_command_ = nullptr;
};

}  // namespace kvl
