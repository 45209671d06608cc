#pragma once

#include "items/item_context.h"
#include "items/search_runner.h"
#include "items/source_list.h"

namespace kvl {

// The dispatcher behind every click in the tree: it opens a node's source and lists it (partitions,
// a volume's root or folder, a search folder's files), or runs the command behind a command node.
class item_activation {
  public:
    item_activation(item_context& context, source_list& sources, search_runner& searches)
        : context_(context), sources_(sources), searches_(searches) {}

    // The click on a tree node: opens a source or runs a command; ignored (but for a low-level
    // search folder's list) while another activation runs.
    void activate_selected();
    // Activates a node as a click on it does (selecting it first where the tree has a control).
    void activate(kvl_file_item_manager::handle node);
    void open_source_item(kvl_file_item_manager::handle node, bool rescan);
    void run_command(kvl_file_item_manager::handle node, bool rescan);

    bool running() const { return running_; }

  private:
    void activate_node(kvl_file_item_manager::handle node);
    void open_volume_node(kvl_file_item_manager::handle node, bool rescan);
    void open_ntfs_node(kvl_file_item_manager::handle node, bool rescan);

    item_context& context_;
    source_list& sources_;
    search_runner& searches_;
    bool running_ = false;
};

}  // namespace kvl
