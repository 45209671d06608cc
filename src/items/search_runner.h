#pragma once

#include <boost/function.hpp>
#include <string>
#include <vector>

#include "items/item_context.h"
#include "platform/dialogs.h"
#include "platform/image_output.h"
#include "platform/search_dialogs.h"
#include "scan/xfs_scan.h"

namespace kvl {

// The searches behind the command nodes and the items their hits become, with the dialogs they ask
// and the saving of a source as an image.
class search_runner {
  public:
    search_runner(item_context& context, platform::file_dialogs& dialogs)
        : context_(context), dialogs_(dialogs) {}

    // Each adds "<  Rescan >" under its node, replays the stored hits unless asked to rescan, and
    // leaves the node empty when nothing was found.
    void run_partition_search(kvl_file_item_manager::handle node, bool rescan);
    void run_ntfs_lost_search(kvl_file_item_manager::handle node, bool rescan);
    // On FAT and exFAT volumes alike.
    void run_fat_lost_search(kvl_file_item_manager::handle node, bool rescan);
    void run_low_level_search(kvl_file_item_manager::handle node, bool rescan);
    // Makes items of one hit under the command node, by the kind of search that found it.
    bool on_found_item(scanner* source, const found_item& hit);

    // Saves the source last opened as a raw image, into a file the user chooses.
    void save_image();
    // Saves a source as a raw image into a file (see image_copy); false when refused or failed.
    bool save_source_image(const std::u16string& source_text, const std::u16string& name,
                           platform::output_mode mode);

    void bind_dialogs(platform::partition_scan_dialog* partitions, platform::file_type_dialog* file_types) {
        partition_dialog_ = partitions;
        file_type_dialog_ = file_types;
    }
    // The low-level scanner with the format definitions.
    xfs_scan& low_level_scanner() { return low_level_scanner_; }
    const xfs_nodes& formats() const { return low_level_scanner_.definitions; }
    // The command node last run; the found-item handler adds its items under it.
    void set_command_node(kvl_file_item_manager::handle node) { command_node_ = node; }

  private:
    // Opens the storage on the command node's source.
    bool open_for_search(kvl_file_item_manager::handle node);
    // Gives a search its hit list, its found-item handler and the storage's sector as its step.
    void attach(scanner& search, std::vector<found_item>& hits);
    void run_exfat_lost_search(kvl_file_item_manager::handle node, bool rescan);
    // Closes the storage and removes the node's children when its search found nothing.
    void finish_search(kvl_file_item_manager::handle node, const std::vector<found_item>& hits);
    // Asks which file types the low-level search looks for; false when the dialog is closed.
    bool choose_formats();
    // The start of the partition search from its dialog, as percent x 100; -1 when closed.
    int32_t ask_partition_start();
    void add_found_gpt(const found_item& hit);
    // Runs a search of a volume's free space (walk) under its command node, or replays its stored
    // hits, with "<  Rescan >" under the node.
    void search_free_space(kvl_file_item_manager::handle node, bool rescan, scanner& search,
                           std::vector<found_item>& hits, const boost::function<void()>& walk);

    item_context& context_;
    platform::file_dialogs& dialogs_;
    platform::partition_scan_dialog* partition_dialog_ = nullptr;
    platform::file_type_dialog* file_type_dialog_ = nullptr;
    kvl_file_item_manager::handle command_node_ = nullptr;
    xfs_scan low_level_scanner_;
    // The edit's text of the partition search dialog, kept between searches.
    std::u16string partition_start_text_ = u"0,00";
};

}  // namespace kvl
