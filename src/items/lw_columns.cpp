/*
 * Sorts the file list by a column. Each column's tag packs its value type, a column whose values
 * it sorts by instead, and a column that breaks its ties. A sort reads each row's needed cells
 * once into a sort_entry, parses them by type into sort_cells, orders the entries with robust_sort
 * and hands the new order to the control. Text cells pack their first folded units into integers
 * so that most comparisons skip the text, while integer and date cells parse to one number.
 * Clicking the current column again flips the direction.
 */
#include "items/lw_columns.h"

#include <algorithm>

#include "core/format.h"
#include "core/robust_sort.h"

namespace kvl {

uint32_t column_tag(int value_type, int sort_column_code, int tie_column) {
    // Bits 0–7 hold the value type, bits 16–23 the sort column and bits 24–31 the tie column, each
    // masked to 8 bits. For example, type 1, sort column 6 and tie column 0 give 0x00060001.
    return static_cast<uint32_t>(value_type & 0xFF) | static_cast<uint32_t>(sort_column_code & 0xFF) << 16 |
           static_cast<uint32_t>(tie_column & 0xFF) << 24;
}

namespace {

// Letters a-z fold to A-Z; every other unit compares by its code.
char16_t fold(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

int compare_text(std::u16string_view a, std::u16string_view b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
    // When the texts are equal over the shorter length, the shorter text goes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Four folded units from position from, in order, as one number.
uint64_t packed_units(std::u16string_view text, size_t from) {
    uint64_t packed = 0;
    // Units past the text pack as 0. For example, "ab" from position 0 packs to
    // 0x0041004200000000.
    for (size_t i = from; i < from + 4; ++i) packed = packed << 16 | (i < text.size() ? fold(text[i]) : 0u);
    return packed;
}

bool parse_int64(std::u16string_view text, int64_t& value) {
    // An empty text or a lone "-" fails, and so does any non-digit or an overflow in either step.
    size_t i = text.starts_with(u"-") ? 1 : 0;
    if (i >= text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9' || __builtin_mul_overflow(v, 10, &v) ||
            __builtin_add_overflow(v, text[i] - u'0', &v))
            return false;
    }
    value = text.starts_with(u"-") ? -v : v;
    return true;
}

}  // namespace

sort_cell read_cell(std::u16string_view text, int value_type) {
    sort_cell cell;
    cell.empty = text.empty();
    switch (value_type) {
        case COLUMN_TEXT:
            cell.data = text.data();
            // The cell points into text rather than copying it, and the length is capped at
            // UINT32_MAX.
            cell.length = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
            // value holds units 0 to 3, and more[k] holds units 4k+4 to 4k+7.
            cell.value = static_cast<int64_t>(packed_units(text, 0));
            for (size_t k = 0; k < cell.more.size(); ++k) cell.more[k] = packed_units(text, 4 * (k + 1));
            cell.readable = true;
            break;
        case COLUMN_INTEGER:
            // An integer cell that fails to parse is unreadable.
            cell.readable = parse_int64(text, cell.value);
            break;
        case COLUMN_DATE: {
            platform::calendar_time t{};
            cell.readable = parse_date_time(text, t);
            // Month and day are checked by the parse, and the time fields have two digits, so the
            // fields pack in order below the year.
            cell.value =
                static_cast<int64_t>(t.year) * (int64_t{1} << 32) +
                (t.month << 26 | t.day << 21 | (t.hour + 10) << 14 | (t.minute + 10) << 7 | (t.second + 10));
            break;
        }
        default:
            break;
    }
    return cell;
}

int compare_cells(const sort_cell& a, const sort_cell& b, int value_type) {
    switch (value_type) {
        case COLUMN_TEXT: {
            // Units past a text's end pack as 0, so packed units that differ order as the texts do.
            const auto first_a = static_cast<uint64_t>(a.value);
            const auto first_b = static_cast<uint64_t>(b.value);
            if (first_a != first_b) return first_a < first_b ? -1 : 1;
            for (size_t k = 0; k < a.more.size(); ++k)
                if (a.more[k] != b.more[k]) return a.more[k] < b.more[k] ? -1 : 1;
            // When all the packed units match and both texts have up to 16 units, the length alone
            // decides; longer texts fall back to a full comparison.
            if (a.length <= 16 && b.length <= 16)
                return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
            return compare_text(a.text(), b.text());
        }
        case COLUMN_INTEGER:
            // An empty cell on either side gives 1 and an unparsed one gives -1; equal values give
            // 1.
            if (a.empty || b.empty) return 1;
            if (!a.readable || !b.readable) return -1;
            return a.value < b.value ? -1 : 1;
        case COLUMN_DATE:
            // Unreadable dates give -1, and equal dates give 1.
            if (!a.readable || !b.readable) return -1;
            return a.value < b.value ? -1 : 1;
        default:
            return 0;
    }
}

// A row as a sort holds it: the cells of the columns the sort reads are read once, rather than at
// each of the row's twenty-odd comparisons, and lie beside each other as the merge passes move them.
struct lw_columns::sort_entry {
    platform::list_row* row = nullptr;
    uint32_t rank = 0;
    std::array<sort_cell, 2> cells;
};

void lw_columns::bind(platform::list_control* list) {
    list_view_ = list;
    // Binding resets the direction to ascending.
    descending_ = false;
    if (list) list->set_column_click_handler([this](int column) { on_column_click(column); });
}

void lw_columns::add_column(const std::u16string& caption, int value_type, int width, int sort_column_code,
                            int tie_column) {
    tags_.push_back(column_tag(value_type, sort_column_code, tie_column));
    // Each added column becomes the sort column, so after setup the last one added is the sort
    // column until sort_on_column or a click changes it.
    sort_column_ = static_cast<int>(tags_.size()) - 1;
    if (!list_view_) return;
    // Integer and size columns align right.
    const bool right = value_type == COLUMN_INTEGER || value_type == COLUMN_SIZE;
    list_view_->add_column({caption, width,
                            right ? platform::column_alignment::right : platform::column_alignment::left,
                            tags_.back()});
}

void lw_columns::set_comparator(rank_fn rank, rank_order_fn order) {
    rank_ = std::move(rank);
    rank_order_ = order;
}

int lw_columns::value_type(int column) const {
    // An out-of-range column gives -1, which matches no case in read_cell and makes compare_cells
    // return 0.
    return column >= 0 && column < static_cast<int>(tags_.size())
               ? static_cast<int>(tags_[static_cast<size_t>(column)] & 0xFF)
               : -1;
}

// The columns whose cells a comparison on column reads, in the order it reads them.
std::vector<int> lw_columns::columns_read(int column) const {
    std::vector<int> read;
    // The walk follows sort links down to the column whose cells are actually read, then follows
    // the tie link, and a column already read is not added again. Sorting on Type, for example,
    // reads column 2 and then column 0, while Size reads ~full_size.
    const auto walk = [&](const auto& self, int at, int depth) -> void {
        const std::optional<column_links> linked = links(at, depth);
        if (!linked) return;
        if (linked->sort_code != NO_COLUMN)
            self(self, linked->sort_code, depth + 1);
        else if (std::find(read.begin(), read.end(), at) == read.end())
            read.push_back(at);
        if (linked->tie_code != NO_COLUMN) self(self, linked->tie_code, depth + 1);
    };
    walk(walk, column, 0);
    return read;
}

sort_cell lw_columns::list_cell(platform::list_row* row, int column) const {
    // Column 0 is the caption, and column n is sub-item n-1.
    return read_cell(column == 0 ? list_view_->caption(row) : list_view_->sub_item(row, column - 1),
                     value_type(column));
}

lw_columns::sort_entry lw_columns::read_entry(platform::list_row* row, const std::vector<int>& read) const {
    sort_entry entry;
    entry.row = row;
    entry.rank = rank_ ? rank_(row) : 0;
    // Only the first two columns read are cached; any others are read from the control when they
    // are compared.
    for (size_t k = 0; k < read.size() && k < entry.cells.size(); ++k)
        entry.cells[k] = list_cell(row, read[k]);
    return entry;
}

// The rows are ordered here and handed to the list in their new order; the list's comparison may
// be inconsistent, which the robust sort copes with.
void lw_columns::sort() {
    if (!list_view_) return;
    const std::vector<int> read = columns_read(sort_column_);
    std::vector<sort_entry> entries;
    entries.reserve(static_cast<size_t>(list_view_->count()));
    for (int i = 0; i < list_view_->count(); ++i) entries.push_back(read_entry(list_view_->row(i), read));
    const auto cell = [&](const sort_entry& entry, int column, int) {
        // A cached cell is used when there is one; a column that is not cached is read on demand.
        for (size_t k = 0; k < read.size() && k < entry.cells.size(); ++k)
            if (read[k] == column) return entry.cells[k];
        return list_cell(entry.row, column);
    };
    const auto tie = [this](const sort_entry& a, const sort_entry& b) {
        return compare_ranks(a.rank, b.rank);
    };
    robust_sort(entries, [&](const sort_entry& a, const sort_entry& b) {
        const int r = compare_rows(a, b, sort_column_, cell, tie);
        // Descending order negates each comparison.
        return descending_ ? -r : r;
    });
    std::vector<platform::list_row*> order;
    order.reserve(entries.size());
    for (const sort_entry& entry : entries) order.push_back(entry.row);
    // The control receives the whole row order at once rather than sorting the rows itself.
    list_view_->arrange(order);
}

void lw_columns::sort_on_column(int index) {
    // Sorting on a given column always sorts ascending.
    descending_ = false;
    sort_column_ = index;
    sort();
}

void lw_columns::on_column_click(int column) {
    // A click on an empty list changes nothing, not even the direction.
    if (!list_view_ || list_view_->count() == 0) return;
    if (column == sort_column_) {
        descending_ = !descending_;
    } else {
        sort_column_ = column;
        descending_ = false;
    }
    sort();
}

int lw_columns::compare(platform::list_row* a, platform::list_row* b, int column) const {
    if (!list_view_) return 0;
    const auto cell = [this](platform::list_row* row, int index, int) { return list_cell(row, index); };
    const auto tie = [this](platform::list_row* x, platform::list_row* y) {
        // Without a rank function, ties compare as equal.
        return rank_ ? compare_ranks(rank_(x), rank_(y)) : 0;
    };
    return compare_rows(a, b, column, cell, tie);
}

}  // namespace kvl
