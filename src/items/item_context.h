#pragma once

#include <string>

#include "items/kvl_file_item_manager.h"
#include "scan/scan_results.h"
#include "storage/disk_storage.h"

namespace kvl {

// What the parts of the file-item manager share: the item tree with its file list, the one storage
// the dispatcher opens and closes for each action, the source last opened (which Save and Recover
// look at) and what was worked out for each source.
struct item_context {
    kvl_file_item_manager tree;
    disk_storage storage;
    std::u16string current_source;
    scan_results_cache scan_results;
};

}  // namespace kvl
