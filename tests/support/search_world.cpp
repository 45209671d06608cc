/*
 * Sets up the application's item manager on in-memory tree, list, status bar, images and scripted
 * dialogs. The constructor loads settings.ini and formats.txt from KORVALEN_BIN_DIR before tests
 * add sources or commands through the manager's tree. captions reads back the text shown for a
 * node's children.
 */
#include "support/search_world.h"

#include "config/config.h"
#include "core/text.h"

namespace kvl::test {

search_world::search_world() {
    app_config().load(utf8_to_utf16(KORVALEN_BIN_DIR "/settings.ini"));
    manager.bind(&tree, &list, &status);
    manager.bind_image_list(&images);
    // Only the partition-scan and file-type dialogs are supplied; the third slot is given null.
    manager.bind_dialogs(&partition_dialog, &file_type_dialog, nullptr);
    manager.low_level_scanner().definitions.load_from_file(utf8_to_utf16(KORVALEN_BIN_DIR "/formats.txt"));
}

kvl_file_item_manager::handle search_world::add_source(const std::u16string& source,
                                                       const std::u16string& caption) {
    return manager.tree().add_source_item(source, caption, nullptr);
}

kvl_file_item_manager::handle search_world::add_command(int64_t command,
                                                        kvl_file_item_manager::handle parent) {
    return manager.tree().add_command_item(command, parent);
}

// Children without a view node are left out, so the result can be shorter than node->children.
std::vector<std::u16string> search_world::captions(kvl_file_item_manager::handle node) const {
    std::vector<std::u16string> out;
    for (const auto& child : node->children)
        if (child->data.view_node) out.push_back(tree.text(child->data.view_node));
    return out;
}

}  // namespace kvl::test
