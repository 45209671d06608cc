#pragma once

#include <boost/function.hpp>
#include <cstdint>
#include <string>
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

// The column set of a report list: columns with their value types, header clicks and the row
// comparison. The set keeps its columns itself, so rows can be ordered as the list orders them
// before any list shows them.
class lw_columns {
  public:
    using comparator_fn = boost::function<int(platform::list_row*, platform::list_row*)>;

    void bind(platform::list_control* list);
    void add_column(const std::u16string& caption, int value_type, int width, int sort_column_code,
                    int tie_column);
    void set_comparator(comparator_fn comparator) { comparator_ = std::move(comparator); }
    void sort_on_column(int index);

    void on_column_click(int column);
    int on_compare(platform::list_row* a, platform::list_row* b) const;
    int compare(platform::list_row* a, platform::list_row* b, int column) const;

    // The comparison of any two rows on a column: text(row, column) gives a row's text (anything
    // as_view takes), tie(a, b) plays the list's comparator.
    template <typename Row, typename Text, typename Tie>
    int compare_rows(const Row& a, const Row& b, int column, const Text& text, const Tie& tie) const {
        return compare_at(a, b, column, 0, text, tie);
    }

    int sort_column() const { return sort_column_; }
    bool descending() const { return descending_; }

  private:
    void sort();
    int compare_values(std::u16string_view a, std::u16string_view b, int value_type) const;

    // Columns name other columns to sort and break ties by; a depth bound keeps a set whose codes
    // form a cycle from recursing without end.
    template <typename Row, typename Text, typename Tie>
    int compare_at(const Row& a, const Row& b, int column, int depth, const Text& text,
                   const Tie& tie) const {
        if (column < 0 || column >= static_cast<int>(tags_.size()) || depth > 8) return 0;
        const uint32_t tag = tags_[static_cast<size_t>(column)];
        const int sort_code = static_cast<int>(tag >> 16 & 0xFF);
        const int tie_code = static_cast<int>(tag >> 24 & 0xFF);
        int r = sort_code != NO_COLUMN ? compare_at(a, b, sort_code, depth + 1, text, tie)
                                       : compare_values(as_view(text(a, column)), as_view(text(b, column)),
                                                        static_cast<int>(tag & 0xFF));
        if (r == 0 && tie_code != NO_COLUMN) r = compare_at(a, b, tie_code, depth + 1, text, tie);
        if (const int answer = tie(a, b); answer != 0) r = answer;
        return r;
    }

    platform::list_control* list_view_ = nullptr;
    std::vector<uint32_t> tags_;
    int sort_column_ = -1;
    bool descending_ = false;
    comparator_fn comparator_;
};

}  // namespace kvl
