/*
 * Runs Find. find turns the Search dialog's answer into search_params, checks the size text and
 * clears old results. search_rows then walks the chosen rows with selection_walk, whose callback,
 * filter, tests each file by mask and size and hands each match to add_result. Each result is
 * stored in results_ and, when a list is bound, is also shown as a row whose data points back at
 * it; selected_results reads those pointers.
 */
#include "items/file_search.h"

#include <charconv>

#include "core/text.h"
#include "items/selection_walk.h"
#include "platform/text_case.h"
#include "platform/ui.h"

namespace kvl {

bool mask_matches(const std::u16string& name_text, const std::u16string& mask_text) {
    const std::u16string name = platform::to_upper(name_text);
    const std::u16string mask = platform::to_upper(mask_text);
    // Past the end of the name stands a NUL, which equals no mask character.
    const auto at = [&](size_t i) { return i < name.size() ? name[i] : u'\0'; };
    // i walks the name and j the mask. A "*" never consumes a name character itself; it only
    // advances i until the name character equals the mask character after it. Example: "*.TXT" on
    // "NOTES.TXT" moves i to 5, drops the star, then matches ".TXT".
    size_t i = 0;
    size_t j = 0;
    while (j < mask.size()) {
        if (mask[j] == u'*') {
            // A trailing star accepts the rest of the name, even none; likewise a used-up mask
            // ends the match with name characters left.
            if (j + 1 == mask.size()) return true;
            if (mask[j + 1] == at(i))
                ++j;
            else if (i + 1 < name.size())
                ++i;
            else
                return false;
        } else if (mask[j] == u'?') {
            ++i;
            ++j;
        } else if (mask[j] == at(i)) {
            ++i;
            ++j;
        } else {
            return false;
        }
    }
    return true;
}

bool size_matches(int64_t bytes, const search_params& criteria) {
    // Comparison 1 means strictly more than the limit; any other value means at most the limit.
    // Size 10 with unit 2 gives 10 << 20 = 10485760 bytes.
    return criteria.comparison == 1 ? bytes > criteria.limit() : bytes <= criteria.limit();
}

std::u16string describe_search(const search_params& criteria) {
    if (criteria.use_mask && !criteria.use_size && criteria.mask == u"*") return u"Searching for all files";
    std::u16string text = u"Search for files with ";
    if (criteria.use_mask) text += u"mask: " + criteria.mask + u" ";
    if (criteria.use_size && criteria.comparison == 1) text += u"size more than " + decimal(criteria.size);
    return text;
}

void file_search::bind_results(platform::list_control* results) {
    results_view_ = results;
    results_columns_.bind(results);
    add_file_list_columns(results_columns_, true);
}

void file_search::add_result(const file_row& row, const std::u16string& path) {
    // Each result sits behind its own unique_ptr, so its address survives the vector growing and
    // the list row's data pointer stays valid until results_ is cleared.
    results_.push_back(std::make_unique<search_result>(search_result{row, path}));
    if (!results_view_) return;
    platform::list_row* match = results_view_->add_row();
    results_view_->set_caption(match, row.caption);
    results_view_->set_image(match, row.image);
    for (int column = 1; column <= 5; ++column) results_view_->add_sub_item(match, row_text(row, column));
    results_view_->add_sub_item(match, row.item.to_text());
    results_view_->add_sub_item(match, row_text(row, COLUMN_FULL_SIZE));
    // The row carries the whole result: the text form above has no room for the deleted flag, and
    // a ";" in a source's path would cut it.
    results_.back()->row.item.list_item = match;
    results_view_->set_data(match, results_.back().get());
}

bool file_search::filter(const file_row& row, const std::u16string& path, bool is_file) {
    if (!is_file) {
        if (context_.tree.status_bar) context_.tree.status_bar->set_text(u"Looking in " + path + u" ...");
        // Folders only update the status bar. Every branch answers true, so filter itself never
        // ends the walk.
        return true;
    }
    if ((criteria_.use_mask && !mask_matches(row.caption, criteria_.mask)) ||
        (criteria_.use_size && !size_matches(row.size, criteria_)))
        return true;
    add_result(row, path + u"/" + row.caption);
    return true;
}

void file_search::search_rows(const std::vector<file_row>& chosen, const std::vector<file_row>& siblings,
                              const search_params& criteria) {
    // A call while a search runs returns at once. Results from earlier calls are kept, since only
    // find clears them.
    if (running_) return;
    running_ = true;
    criteria_ = criteria;
    // The cancel flag is cleared so that a cancel from an earlier action does not stop this walk.
    context_.tree.cancel_requested = false;
    selection_walk walk(context_.tree.icons, context_.scan_results, context_.tree.cancel_requested);
    walk.run(chosen, siblings,
             [this](const file_row& row, const std::vector<file_row>&, const std::u16string& path, int,
                    bool is_file) { return filter(row, path, is_file); });
    if (context_.tree.status_bar) context_.tree.status_bar->set_text(u"");
    running_ = false;
}

void file_search::search(const search_params& criteria) {
    std::vector<file_row> chosen;
    std::vector<file_row> shown;
    context_.tree.selection(chosen, shown);
    search_rows(chosen, shown, criteria);
}

std::vector<const search_result*> file_search::selected_results() const {
    std::vector<const search_result*> chosen;
    for (int i = 0; results_view_ && i < results_view_->count(); ++i) {
        platform::list_row* row = results_view_->row(i);
        const auto* found = static_cast<const search_result*>(results_view_->data(row));
        if (found && results_view_->selected(row)) chosen.push_back(found);
    }
    return chosen;
}

void file_search::find() {
    std::vector<file_row> chosen;
    std::vector<file_row> shown;
    context_.tree.selection(chosen, shown);
    if (chosen.empty()) {
        platform::ui().boxes->show(u"Find", u"Please select files or folders to search",
                                   platform::box_icon::information);
        return;
    }
    // With no dialog bound, or with no answer, Find stops here.
    const std::optional<platform::search_answer> answer = dialog_ ? dialog_->ask() : std::nullopt;
    if (!answer) return;
    search_params wanted;
    wanted.use_mask = answer->use_mask;
    wanted.mask = trim_white(answer->mask);
    wanted.use_size = answer->use_size;
    wanted.comparison = answer->comparison;
    const std::string size = utf16_to_utf8(trim_white(answer->size));
    // The whole trimmed text must parse as a non-negative int32, counted in MiB because unit keeps
    // its default of 2. The check applies only when the size test is used.
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), wanted.size);
    if (wanted.use_size && (error != std::errc() || end != size.data() + size.size() || wanted.size < 0)) {
        platform::ui().boxes->show(u"Search", u"\"" + answer->size + u"\" is not a whole number of megabytes",
                                   platform::box_icon::warning);
        return;
    }
    if (results_view_) results_view_->clear();
    results_.clear();
    // The label describes the search while it runs and gains the count afterwards, e.g. " => Found
    // 3 file(s)".
    label_ = describe_search(wanted);
    search_rows(chosen, shown, wanted);
    const int found = static_cast<int>(results_.size());
    label_ = describe_search(wanted) + (found > 0 ? u" => Found " + decimal(found) + u" file(s)"
                                                  : std::u16string(u" => (no files found)"));
}

}  // namespace kvl
