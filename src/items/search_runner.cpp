/*
 * Runs the partition, lost-file and low-level searches of a command node's source and turns each
 * hit into tree items under that node. A run records the node in command_node_, opens the shared
 * storage on the node's source, and hands the scanner that source's stored hit list and the
 * on_found_item callback through attach. It then adds a rescan item and either replays stored hits
 * or clears them and walks the storage. finish_search closes the storage and empties the node when
 * nothing was found. Saving an image opens a separate storage of its own.
 */
#include "items/search_runner.h"

#include <algorithm>
#include <filesystem>

#include "config/config.h"
#include "core/text.h"
#include "fat/disk_storage_fat.h"
#include "items/lost_records.h"
#include "items/source_list.h"
#include "ntfs/disk_storage_ntfs.h"
#include "platform/ui.h"
#include "scan/exfat_lost_scan.h"
#include "scan/exfat_second_scan.h"
#include "scan/fat_second_scan.h"
#include "scan/ntfs_second_scan.h"
#include "scan/partition_scan.h"
#include "storage/gpt_table.h"

// The searches behind the command nodes and the items their hits become.
namespace kvl {

// Clearing the list and reading the retry count from the configuration on every open means each
// search uses the current setting. current_source changes only when the open succeeds, and
// save_image later reads that value.
bool search_runner::open_for_search(kvl_file_item_manager::handle node) {
    if (context_.tree.list_view) context_.tree.list_view->clear();
    context_.storage.sector_retries = app_config().get(u"storage.sector_retries").as_int();
    if (!context_.storage.open(node->data.item.source)) return false;
    context_.current_source = node->data.item.source;
    return true;
}

// The callback captures this, so the runner must outlive any scan that uses it. Because results
// points into the per-source store in context_, hits stay there after the search and can be
// replayed by a later run.
void search_runner::attach(scanner& search, std::vector<found_item>& hits) {
    search.results = &hits;
    search.found_callback = [this](scanner* s, const found_item& hit) { return on_found_item(s, hit); };
    search.record_step = context_.storage.sector_size;
}

namespace {

// Stored hits are shown again unless a rescan is asked for; otherwise the search runs afresh.
template <typename Walk>
void replay_or_search(scanner& search, bool rescan, Walk&& walk) {
    // Stored hits are replayed only when some exist and no rescan was asked; otherwise they are
    // cleared first so a fresh walk does not add to them.
    if (search.has_results() && !rescan) {
        search.replay_results();
    } else {
        search.clear_results();
        walk();
    }
}

}  // namespace

// The rescan item added earlier is also a child, so an empty hit list leaves the node with no
// children at all.
void search_runner::finish_search(kvl_file_item_manager::handle node, const std::vector<found_item>& hits) {
    if (context_.storage.is_open()) context_.storage.close();
    if (hits.empty()) context_.tree.delete_children(node, true);
}

// Loops until an accepted value or a closed dialog. An out-of-range text shows a message and asks
// again, with the last accepted text still prefilled. With no dialog bound the result is -1, which
// makes the caller skip the search.
int32_t search_runner::ask_partition_start() {
    while (partition_dialog_) {
        const std::optional<std::u16string> answer = partition_dialog_->ask(partition_start_text_);
        if (!answer) return -1;
        const int32_t start = partition_scan_start(*answer);
        if (start >= 0) {
            partition_start_text_ = *answer;
            return start;
        }
        platform::ui().boxes->show(u"Partition Scan", u"Please enter value from 0 to 99 (%)",
                                   platform::box_icon::information);
    }
    return -1;
}

// The dialog is asked before the storage is opened, so cancelling it leaves nothing open to close.
void search_runner::run_partition_search(kvl_file_item_manager::handle node, bool rescan) {
    command_node_ = node;
    if (context_.tree.list_view) context_.tree.list_view->clear();
    const int32_t start = ask_partition_start();
    if (start < 0 || !open_for_search(node)) return;
    disk_storage& storage = context_.storage;
    partition_scan search;
    std::vector<found_item>& hits = context_.scan_results.get(node->data.item.source).partition_hits;
    attach(search, hits);
    search.disk = &storage;
    context_.tree.add_command_item(COMMAND_RESCAN, node);
    // start is percent x 100, so 2550 (25.50%) on 1,000,000 sectors gives first = 255,000, and
    // with 512-byte sectors length = 745,000 x 512 bytes. A storage reporting no sectors yields an
    // empty range.
    const int64_t first = storage.total_sectors > 0 ? start * storage.total_sectors / 10000 : 0;
    const int64_t length = std::max<int64_t>(storage.total_sectors - first, 0) * storage.sector_size;
    // Each chunk spans 512 sectors.
    search.scan_chunks(storage, data_chunks(first * storage.sector_size, length), storage.sector_size * 512,
                       rescan);
    finish_search(node, hits);
}

// Shared tail of the NTFS, FAT and exFAT lost-file searches. The caller must have opened the
// storage already, because walk reads it and finish_search closes it.
void search_runner::search_free_space(kvl_file_item_manager::handle node, bool rescan, scanner& search,
                                      std::vector<found_item>& hits, const boost::function<void()>& walk) {
    attach(search, hits);
    context_.tree.add_command_item(COMMAND_RESCAN, node);
    replay_or_search(search, rescan, walk);
    finish_search(node, hits);
}

void search_runner::run_ntfs_lost_search(kvl_file_item_manager::handle node, bool rescan) {
    command_node_ = node;
    if (!open_for_search(node)) return;
    ntfs_second_scan search;
    disk_storage_ntfs volume;
    // The NTFS view is built over the already open shared storage, and the walk lambda captures it
    // and the scanner by reference. That is only valid because the walk runs within this call.
    volume.assign_storage(context_.storage);
    search_free_space(node, rescan, search, context_.scan_results.get(node->data.item.source).ntfs_hits,
                      [&] { scan_free_clusters(volume, search.handler()); });
}

void search_runner::run_fat_lost_search(kvl_file_item_manager::handle node, bool rescan) {
    command_node_ = node;
    if (!open_for_search(node)) return;
    // exFAT is told apart only after opening. run_exfat_lost_search therefore expects the storage
    // to be open already and is never reached otherwise.
    if (context_.storage.fs_type == FILE_SYSTEM_EXFAT) {
        run_exfat_lost_search(node, rescan);
        return;
    }
    disk_storage_fat volume;
    // If the volume cannot be read, the storage is closed and no rescan item is added. The node's
    // earlier children stay as they were.
    if (!volume.assign_storage(context_.storage) || !volume.load_fat(300)) {
        context_.storage.close();
        return;
    }
    fat_second_scan search;
    search_free_space(node, rescan, search, context_.scan_results.get(node->data.item.source).fat_hits,
                      [&] { scan_free_clusters(volume, search.handler()); });
}

void search_runner::run_exfat_lost_search(kvl_file_item_manager::handle node, bool rescan) {
    exfat_volume volume;
    if (!volume.assign_storage(context_.storage)) {
        context_.storage.close();
        return;
    }
    exfat_lost_scan search;
    // exFAT hits share the fat_hits list with FAT volumes of the same source.
    search_free_space(node, rescan, search, context_.scan_results.get(node->data.item.source).fat_hits,
                      [&] { scan_free_clusters(volume, search.handler()); });
}

bool search_runner::choose_formats() {
    std::vector<platform::file_type_row> rows;
    icon_cache& icons = context_.tree.icons;
    // One row per format definition, in the same order as nodes. The checked flags are later
    // copied back by index. deleted_look is reset before each icon lookup so every row gets the
    // normal icon.
    for (const xfs_node& format : low_level_scanner_.definitions.nodes) {
        icons.deleted_look = false;
        const int image = icons.icon_index(format.extension);
        rows.push_back(
            {format.description, format.group, image == -1 ? IMAGE_UNKNOWN_FOUND_FILE : image, false});
    }
    std::vector<int> chosen;
    low_level_scanner_.definitions.select(default_format_selection, chosen);
    for (int index : chosen) rows[static_cast<size_t>(index)].checked = true;
    // Without a bound dialog the search is refused. The validator keeps the dialog open until at
    // least one type is checked.
    const bool scan =
        file_type_dialog_ &&
        file_type_dialog_->choose(rows, [](const std::vector<platform::file_type_row>& answer) {
            if (std::any_of(answer.begin(), answer.end(), [](const auto& row) { return row.checked; }))
                return true;
            platform::ui().boxes->show(u"Low-level file search", u"Please select file types to search",
                                       platform::box_icon::information);
            return false;
        });
    if (!scan) return false;
    for (size_t i = 0; i < rows.size(); ++i)
        low_level_scanner_.definitions.nodes[i].selected = rows[i].checked;
    low_level_scanner_.sizing_source = &context_.storage;
    low_level_scanner_.expected_size =
        int64_t{app_config().get(u"generic_scan_expected_file_size").as_int()} * 1048576;
    return true;
}

void search_runner::run_low_level_search(kvl_file_item_manager::handle node, bool rescan) {
    command_node_ = node;
    if (!open_for_search(node)) return;
    disk_storage& storage = context_.storage;
    xfs_scan& search = low_level_scanner_;
    std::vector<found_item>& hits = context_.scan_results.get(node->data.item.source).low_level_hits;
    attach(search, hits);
    context_.tree.add_command_item(COMMAND_RESCAN, node);
    // On a volume only free space is searched; anything else is searched whole.
    const auto search_with = [&](auto&& walk) {
        if (search.has_results() && !rescan) {
            search.replay_results();
        } else if (!choose_formats()) {
            context_.tree.delete_children(node, true);
        } else {
            search.clear_results();
            walk();
        }
    };
    // This test relies on FAT12 through FAT32 being consecutive values. A FAT or exFAT volume
    // whose tables cannot be loaded is not searched, and finish_search then decides from the
    // existing hits.
    if (storage.fs_type >= FILE_SYSTEM_FAT12 && storage.fs_type <= FILE_SYSTEM_FAT32) {
        disk_storage_fat volume;
        if (volume.assign_storage(storage) && volume.load_fat(300))
            search_with([&] {
                scan_free_clusters(volume, search.handler());
                search.finish();
            });
    } else if (storage.fs_type == FILE_SYSTEM_EXFAT) {
        exfat_volume volume;
        if (volume.assign_storage(storage))
            search_with([&] {
                scan_free_clusters(volume, search.handler());
                search.finish();
            });
    } else if (storage.fs_type == FILE_SYSTEM_NTFS) {
        disk_storage_ntfs volume;
        volume.assign_storage(storage);
        search_with([&] {
            scan_free_clusters(volume, search.handler());
            search.finish();
        });
    } else if (search.has_results() && !rescan) {
        search.replay_results();
    } else {
        // A raw source's search starts afresh: its old hits go even when the dialog is closed.
        search.clear_results();
        // A raw source is scanned from its start in chunks of 512 sectors.
        if (choose_formats()) search.scan_storage(storage, storage.sector_size * 512, true, 0);
    }
    finish_search(node, hits);
}

namespace {

// Low-level hits are grouped into one folder per format under the command node. The folder is
// matched by its position holding the hit's format index, and it is created on that format's first
// hit. A hit whose type is outside the definitions gets an empty extension.
void add_low_level_hit(kvl_file_item_manager& tree, kvl_file_item_manager::handle command_node,
                       const xfs_nodes& formats, const found_item& hit) {
    kvl_file_item_manager::handle folder = nullptr;
    for (const auto& child : command_node->children)
        if (child->data.item.type == FILE_ITEM_TYPE_SRC_ITEM && child->data.item.position == hit.type)
            folder = child.get();
    const bool known = hit.type >= 0 && static_cast<size_t>(hit.type) < formats.nodes.size();
    const std::u16string extension = known ? formats.nodes[static_cast<size_t>(hit.type)].extension : u"";
    if (!folder) {
        folder = tree.add_source_item(command_node->data.item.source, extension, command_node);
        folder->data.item.position = hit.type;
        folder->data.item.subtype = FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER;
        tree.icons.deleted_look = false;
        const int image = tree.icons.icon_index(extension);
        const int shown = image == -1 ? IMAGE_UNKNOWN_FOUND_FILE : image;
        tree.set_images(folder, shown, shown);
    }
    file_item item;
    item.type = FILE_ITEM_TYPE_FILE;
    item.subtype = FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER;
    item.position = hit.position;
    item.value2 = hit.size;
    item.value3 = hit.type;
    item.cut = hit.cut;
    item.source = command_node->data.item.source;
    // The child count is taken before add_node adds the new child. So a format's third hit is
    // named "jpg 2", and the folder caption then reads "jpg (3)".
    tree.add_node(extension + u" " + decimal(static_cast<int64_t>(folder->children.size())), item, folder,
                  true);
    tree.set_caption(folder,
                     extension + u" (" + decimal(static_cast<int64_t>(folder->children.size())) + u")");
}

}  // namespace

bool search_runner::on_found_item(scanner* source, const found_item& hit) {
    // Returning true in every case lets the scanner go on. Hits arriving with no command node are
    // dropped.
    if (!command_node_ || !source) return true;
    const std::u16string& command_source = command_node_->data.item.source;
    kvl_file_item_manager& tree = context_.tree;
    switch (source->kind) {
        case SCANNER_FAT_SECOND_SCAN:
        case SCANNER_EXFAT_LOST_SCAN: {
            // A FAT or exFAT hit becomes a folder captioned by its position, which also becomes
            // the folder's position.
            const auto folder = tree.add_source_item(command_source, decimal(hit.position), command_node_);
            folder->data.item.position = hit.position;
            folder->data.item.subtype = FILE_ITEM_SUBTYPE_FAT_SECOND_SCAN_FOLDER;
            tree.set_images(folder, IMAGE_LAST_IN_ORDER, IMAGE_LAST_IN_ORDER);
            break;
        }
        case SCANNER_NTFS_SECOND_SCAN:
            add_lost_record(tree, context_.storage, command_node_, hit);
            break;
        case SCANNER_PARTITION_SCAN: {
            const std::u16string sector = decimal(hit.position);
            if (hit.type == FOUND_GPT || hit.type == FOUND_GPT_BACKUP) {
                add_found_gpt(hit);
                break;
            }
            // Each found partition becomes a source of its own, built from the command node's
            // source and the sector of the hit.
            const auto partition = tree.add_source_item(
                partition_source(command_source, static_cast<uint64_t>(hit.position)),
                u"Partition  - " + found_partition_kind_name(hit.type) + u" (Sector: " + sector + u")",
                command_node_);
            tree.set_images(partition, IMAGE_FOUND_PARTITION, IMAGE_FOUND_PARTITION);
            break;
        }
        case SCANNER_XFS_SCAN:
            add_low_level_hit(tree, command_node_, low_level_scanner_.definitions, hit);
            break;
        default:
            break;
    }
    // Pending window events are handled after every hit, so the interface keeps responding during
    // long scans.
    platform::ui().pump->process_pending();
    return true;
}

// A GPT the search found is a node of its own, with its partitions below it: the table is read
// again from the disk (a replayed hit keeps only where its header lies).
void search_runner::add_found_gpt(const found_item& hit) {
    gpt_table table;
    // When the table cannot be read at that sector, the hit adds nothing to the tree.
    if (!table.read_at(context_.storage, static_cast<uint64_t>(hit.position))) return;
    const std::u16string caption = (hit.type == FOUND_GPT_BACKUP ? u"Backup GPT" : u"GPT") +
                                   std::u16string(u" (Sector: ") + decimal(hit.position) + u")";
    const auto node = context_.tree.add_group_item(caption, command_node_);
    add_gpt_items(context_.tree, node, command_node_->data.item.source, table);
    for (const auto& child : node->children)
        context_.tree.set_images(child.get(), IMAGE_FOUND_PARTITION, IMAGE_FOUND_PARTITION);
}

void search_runner::save_image() {
    // current_source is set only by a successful open_for_search. Before any search the user is
    // asked to pick a drive.
    if (context_.current_source.empty()) {
        platform::ui().boxes->show(u"Save", u"Please select or/and scan target drive",
                                   platform::box_icon::information);
        return;
    }
    // The save dialog has asked before an existing file is chosen; an unfinished copy is offered to
    // be resumed.
    const std::u16string name = dialogs_.choose_file(false, u"");
    if (name.empty()) return;
    platform::output_mode mode = platform::output_mode::replace;
    std::error_code error;
    // Resuming is offered only when a ".map" file lies beside the chosen name. The error_code
    // overload does not throw, and an error counts as no map. Answering no keeps replace mode.
    if (std::filesystem::exists(utf16_to_utf8(name) + ".map", error) &&
        platform::ui().boxes->ask(u"Save",
                                  u"\"" + name + u"\" holds an unfinished copy (its map \"" + name +
                                      u".map\" lies beside it). Go on with that copy? No starts it afresh."))
        mode = platform::output_mode::resume;
    save_source_image(context_.current_source, name, mode);
}

bool search_runner::save_source_image(const std::u16string& source_text, const std::u16string& name,
                                      platform::output_mode mode) {
    // A storage of its own is used, so the shared one used by searches is neither reopened nor
    // closed. It is closed whatever the save's result.
    disk_storage source;
    source.sector_retries = app_config().get(u"storage.sector_retries").as_int();
    if (!source.open(source_text)) return false;
    const bool saved = source.save_image(name, mode);
    source.close();
    return saved;
}

}  // namespace kvl
