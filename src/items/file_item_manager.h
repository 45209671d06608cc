#pragma once

#include <optional>
#include <string>

#include "items/file_search.h"
#include "items/item_activation.h"
#include "items/item_context.h"
#include "items/item_data_reader.h"
#include "items/preview.h"
#include "items/recovery.h"
#include "items/search_runner.h"
#include "items/source_list.h"
#include "items/source_volume.h"
#include "platform/dialogs.h"
#include "platform/image_output.h"
#include "platform/search_dialogs.h"

namespace kvl {

// The application's manager of everything that outlives one action. Each job is a part of its own
// (the sources, activation and listing, the searches, item data, recovery, file search); the manager
// owns them with what they share and offers every user action as one entry point, for the window and
// the command line alike.
class file_item_manager {
  public:
    explicit file_item_manager(platform::file_dialogs& dialogs)
        : sources_(context_, dialogs),
          searches_(context_, dialogs),
          activation_(context_, sources_, searches_),
          finder_(context_),
          recovery_(context_, dialogs, finder_) {}

    // The controls and dialogs the window (or the command line, or a test) gives the manager.
    void bind(platform::tree_control* tree, platform::list_control* list, platform::status_bar* status) {
        context_.tree.bind(tree, list, status);
    }
    void bind_image_list(platform::image_list* images) { context_.tree.icons.bind_image_list(images); }
    void bind_results(platform::list_control* results) { finder_.bind_results(results); }
    void bind_preview(platform::page_control* pages, platform::caption_label* caption,
                      platform::text_target* text) {
        pages_ = pages;
        preview_.bind(caption, text);
    }
    void bind_picture_preview(platform::image_target* target, platform::picture_decoder* decoder) {
        preview_.bind_pictures(target, decoder);
    }
    // Reports, once, when no sound can play: sound files are then shown as the other previewers
    // show them.
    void bind_sound_preview(platform::sound_output* output, platform::sound_decoder* decoder) {
        preview_.bind_sounds(output, decoder);
    }
    void bind_dialogs(platform::partition_scan_dialog* partitions, platform::file_type_dialog* file_types,
                      platform::search_dialog* search) {
        searches_.bind_dialogs(partitions, file_types);
        finder_.bind_dialog(search);
    }
    void bind_info_window(platform::item_info_window* window) { info_window_ = window; }

    // Sources (Update, Mount).
    void update_sources() { sources_.update_sources(); }
    void mount_image() { sources_.mount_image(); }
    void mount_image_file(const std::u16string& path) { sources_.mount_image_file(path); }
    void add_partition_items(kvl_file_item_manager::handle drive_node, const partition_list& list) {
        sources_.add_partition_items(drive_node, list);
    }

    // Activation: a click on a tree node, and what it runs.
    // A click on a node during a preview waits: the listing would empty the list the preview reads.
    void activate_selected() {
        if (!previewing_) activation_.activate_selected();
    }
    void activate(kvl_file_item_manager::handle node) { activation_.activate(node); }
    void open_source_item(kvl_file_item_manager::handle node, bool rescan) {
        activation_.open_source_item(node, rescan);
    }
    void run_command(kvl_file_item_manager::handle node, bool rescan) {
        activation_.run_command(node, rescan);
    }

    // The searches behind the command nodes, and Save.
    void run_partition_search(kvl_file_item_manager::handle node, bool rescan) {
        searches_.set_command_node(node);
        searches_.run_partition_search(node, rescan);
    }
    void run_low_level_search(kvl_file_item_manager::handle node, bool rescan) {
        searches_.set_command_node(node);
        searches_.run_low_level_search(node, rescan);
    }
    void save_image() { searches_.save_image(); }
    bool save_source_image(const std::u16string& source_text, const std::u16string& name,
                           platform::output_mode mode) {
        return searches_.save_source_image(source_text, name, mode);
    }

    // The bytes of a file item into destination: a preview (apply_cap) takes at most
    // "file_recovery_max_size_mb"; a recovery takes the whole file.
    bool get_item_data(const file_item& item, stream& destination, bool apply_cap);

    // Opens a file item's data for reading in ranges.
    bool open_item_data(const file_item& item, item_data_reader& reader) {
        return reader.open(item, &context_.scan_results.get(item.source).tree);
    }

    // View Information: an entry of an NTFS listing shows its MFT record in the information window;
    // any other (a FAT file, a search's hit, a scan folder, "Lost files") a short summary in a box.
    void show_item_info(const std::u16string& caption, const file_item& item);
    // Set File Size: the size the selected rows show and sort by, not the length a recovery writes.
    void set_shown_size(int64_t bytes) { context_.tree.set_shown_size(bytes); }

    // The preview of the file selected in the list (a click, or Up and Down): shows the Preview page
    // and the file's data, capped. Does nothing while a listing, search, recovery or preview runs.
    // Gives the row it previewed, for views that show more of the same file.
    std::optional<file_row> preview_selected();
    // Not while a preview is being shown: it would pull the text or picture from under it.
    void reset_preview() {
        if (!previewing_) preview_.reset_all();
    }

    // Recover and Find.
    void recover() { recovery_.recover(); }
    recovery_summary recover_rows(const std::vector<file_row>& chosen, const std::vector<file_row>& siblings,
                                  const std::u16string& folder) {
        return recovery_.recover_rows(chosen, siblings, folder);
    }
    void find() { finder_.find(); }
    void search(const search_params& criteria) { finder_.search(criteria); }
    void search_rows(const std::vector<file_row>& chosen, const std::vector<file_row>& siblings,
                     const search_params& criteria) {
        finder_.search_rows(chosen, siblings, criteria);
    }

    // What the window and the front ends read.
    kvl_file_item_manager& tree() { return context_.tree; }
    scan_results_cache& scan_results() { return context_.scan_results; }
    const std::u16string& current_source() const { return context_.current_source; }
    xfs_scan& low_level_scanner() { return searches_.low_level_scanner(); }
    const file_search& finder() const { return finder_; }
    // Whether an activation or a recovery runs: the window may not close meanwhile.
    bool busy() const {
        return activation_.running() || recovery_.running() || finder_.running() || previewing_;
    }
    bool activation_running() const { return activation_.running(); }

  private:
    item_context context_;
    source_list sources_;
    search_runner searches_;
    item_activation activation_;
    file_search finder_;
    recovery recovery_;
    preview preview_;
    // What the previewers are given; it stays as filled until the next preview.
    memory_stream preview_buffer_;
    platform::page_control* pages_ = nullptr;
    bool previewing_ = false;
    platform::item_info_window* info_window_ = nullptr;
};

}  // namespace kvl
