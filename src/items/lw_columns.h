#pragma once

#include <array>
#include <boost/function.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/list_control.h"

namespace kvl {

inline std::u16string_view as_view(const std::u16string& text) {
    return text;
}

// How a column's texts compare.
inline constexpr int COLUMN_TEXT = 0;
inline constexpr int COLUMN_INTEGER = 1;
inline constexpr int COLUMN_SIZE = 2;  // sorts through the column its code names
inline constexpr int COLUMN_DATE = 5;
inline constexpr int NO_COLUMN = 250;

// The codes packed into a column's tag: value type (bits 0-7), the column that sorts in its place
// (bits 16-23) and the column that breaks ties (bits 24-31).
uint32_t column_tag(int value_type, int sort_column_code, int tie_column);

// A cell as a comparison reads it. A text column's cell refers to its text and packs its first
// sixteen units, folded, in value (units 0-3) and more (4-15): most comparisons end there, without
// reading the text. A number or a date column's cell holds the value its text reads as.
struct sort_cell {
    const char16_t* data = nullptr;
    int64_t value = 0;
    std::array<uint64_t, 3> more{};
    uint32_t length = 0;
    bool readable = false;
    bool empty = true;

    std::u16string_view text() const { return {data, length}; }
};
sort_cell read_cell(std::u16string_view text, int value_type);
// The comparison of two cells of a column: text ignores the case of a-z; numbers and dates never
// answer 0, and answer the same whichever cell comes first when one is empty or unreadable.
int compare_cells(const sort_cell& a, const sort_cell& b, int value_type);

// The column set of a report list: columns with their value types, header clicks and the row
// comparison. The set keeps its columns itself, so rows can be ordered as the list orders them
// before any list shows them.
class lw_columns {
  public:
    // What the list's own order reads from a row (its rank), and how two ranks compare; a
    // comparison of ranks that is not 0 decides over the columns.
    using rank_fn = boost::function<uint32_t(platform::list_row*)>;
    using rank_order_fn = int (*)(uint32_t a, uint32_t b);

    void bind(platform::list_control* list);
    void add_column(const std::u16string& caption, int value_type, int width, int sort_column_code,
                    int tie_column);
    void set_comparator(rank_fn rank, rank_order_fn order);
    void sort_on_column(int index);

    void on_column_click(int column);
    int compare(platform::list_row* a, platform::list_row* b, int column) const;

    // The comparison of any two rows on a column: cell(row, column, value_type) gives a row's
    // sort_cell, tie(a, b) compares their ranks.
    template <typename Row, typename Cell, typename Tie>
    int compare_rows(const Row& a, const Row& b, int column, const Cell& cell, const Tie& tie) const {
        return compare_at(a, b, column, 0, cell, tie);
    }

    int sort_column() const { return sort_column_; }
    bool descending() const { return descending_; }
    int value_type(int column) const;

  private:
    struct sort_entry;
    void sort();
    std::vector<int> columns_read(int column) const;
    sort_entry read_entry(platform::list_row* row, const std::vector<int>& read) const;
    sort_cell list_cell(platform::list_row* row, int column) const;
    int compare_ranks(uint32_t a, uint32_t b) const { return rank_order_ ? rank_order_(a, b) : 0; }

    // Columns name other columns to sort and break ties by; a depth bound keeps a set whose codes
    // form a cycle from recursing without end.
    struct column_links {
        int sort_code = NO_COLUMN;
        int tie_code = NO_COLUMN;
        int type = -1;
    };
    std::optional<column_links> links(int column, int depth) const {
        if (column < 0 || column >= static_cast<int>(tags_.size()) || depth > 8) return std::nullopt;
        const uint32_t tag = tags_[static_cast<size_t>(column)];
        return column_links{static_cast<int>(tag >> 16 & 0xFF), static_cast<int>(tag >> 24 & 0xFF),
                            static_cast<int>(tag & 0xFF)};
    }

    template <typename Row, typename Cell, typename Tie>
    int compare_at(const Row& a, const Row& b, int column, int depth, const Cell& cell,
                   const Tie& tie) const {
        const std::optional<column_links> at = links(column, depth);
        if (!at) return 0;
        int r = at->sort_code != NO_COLUMN
                    ? compare_at(a, b, at->sort_code, depth + 1, cell, tie)
                    : compare_cells(cell(a, column, at->type), cell(b, column, at->type), at->type);
        if (r == 0 && at->tie_code != NO_COLUMN) r = compare_at(a, b, at->tie_code, depth + 1, cell, tie);
        if (const int answer = tie(a, b); answer != 0) r = answer;
        return r;
    }

    platform::list_control* list_view_ = nullptr;
    std::vector<uint32_t> tags_;
    int sort_column_ = -1;
    bool descending_ = false;
    rank_fn rank_;
    rank_order_fn rank_order_ = nullptr;
};

}  // namespace kvl
