#include "items/selection_walk.h"

#include "core/message_log.h"

namespace kvl {

namespace {

// Folders nested deeper than this are not entered: a damaged volume may nest them without end.
constexpr int max_depth = 256;

}  // namespace

source_volume* selection_walk::volume_of(const std::u16string& source) {
    auto found = volumes_.find(source);
    if (found == volumes_.end()) {
        auto volume = std::make_unique<source_volume>(icons_);
        volume->open(source);
        found = volumes_.emplace(source, std::move(volume)).first;
    }
    return found->second->is_open() ? found->second.get() : nullptr;
}

// Folders are listed from the NTFS folder tree, built when a source's first folder is entered:
// hits and found records are read without it.
source_volume* selection_walk::folder_volume(const std::u16string& source) {
    source_volume* volume = volume_of(source);
    if (volume) volume->build_tree(results_.get(source).tree, false);
    return volume;
}

bool selection_walk::run(const std::vector<file_row>& chosen, const std::vector<file_row>& siblings,
                         const entry_fn& on_entry, const leave_fn& on_leave) {
    on_entry_ = on_entry;
    on_leave_ = on_leave;
    entered_.clear();
    return walk(chosen, siblings, u"", -1, 0);
}

bool selection_walk::walk(const std::vector<file_row>& chosen, const std::vector<file_row>& siblings,
                          const std::u16string& path, int64_t folder, int depth) {
    for (const file_row& row : chosen) {
        if (cancel_requested_) return true;
        if (has_data(row.item)) {
            if (!on_entry_(row, siblings, path, depth, true)) return false;
            continue;
        }
        if (!row.is_folder()) continue;  // nothing to read and nowhere to enter
        const std::u16string sub = path + u"/" + row.caption;
        if (const std::u16string* earlier = entered_.repeated(row.item.source, folder, row.item.position)) {
            // All below it is being walked from the first time round: nothing is lost.
            log_note(u"\"" + sub + u"\" is \"" + *earlier +
                     u"\" again (the folders loop); it is not entered twice");
            continue;
        }
        if (depth >= max_depth) {
            report_error("selection_walk::walk", u"\"" + sub + u"\" is not entered: it is nested too deep");
            continue;
        }
        if (!on_entry_(row, siblings, sub, depth, false)) return false;
        source_volume* volume = folder_volume(row.item.source);
        const std::vector<file_row> inside = volume ? volume->sorted_rows(row.item) : std::vector<file_row>();
        entered_.enter(row.item.source, folder, row.item.position, sub);
        const bool went_on = walk(inside, inside, sub, row.item.position, depth + 1);
        entered_.leave();
        if (on_leave_) on_leave_(row, depth);
        if (!went_on) return false;
    }
    return true;
}

int64_t selection_walk::count_files(const std::vector<file_row>& chosen) {
    int64_t files = 0;
    for (const file_row& row : chosen) {
        if (has_data(row.item)) {
            ++files;
        } else if (row.is_folder()) {
            source_volume* volume = folder_volume(row.item.source);
            if (volume) files += volume->count_files(row.item);
        }
    }
    return files;
}

}  // namespace kvl
