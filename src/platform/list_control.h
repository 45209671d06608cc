#pragma once

#include <boost/function.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A report-style list (the file list, the search results) as the core sees it.
namespace kvl::platform {

class list_row {
  public:
    virtual ~list_row() = default;

  protected:
    list_row() = default;
};

enum class column_alignment { left, right };

struct list_column {
    std::u16string caption;
    int width = 0;
    column_alignment alignment = column_alignment::left;
    uint32_t tag = 0;
};

class list_control {
  public:
    virtual ~list_control() = default;

    virtual list_row* add_row() = 0;
    virtual int count() const = 0;
    virtual list_row* row(int index) const = 0;
    // Removes every row; the items the rows point at are their owner's to release.
    virtual void clear() = 0;

    virtual void set_caption(list_row* row, const std::u16string& caption) = 0;
    virtual const std::u16string& caption(list_row* row) const = 0;
    virtual void add_sub_item(list_row* row, const std::u16string& text) = 0;
    // Replaces every sub-item of row at once, taking the texts: a listing adds a million rows.
    virtual void set_sub_items(list_row* row, std::vector<std::u16string> texts) = 0;
    virtual int sub_item_count(list_row* row) const = 0;
    // The text of sub-item index, or "" when the row has no such sub-item. The texts are read in
    // place: a sort reads them millions of times.
    virtual const std::u16string& sub_item(list_row* row, int index) const = 0;
    virtual void set_image(list_row* row, int image) = 0;
    virtual int image(list_row* row) const = 0;
    virtual void set_data(list_row* row, void* data) = 0;
    virtual void* data(list_row* row) const = 0;
    virtual void set_selected(list_row* row, bool selected) = 0;
    virtual bool selected(list_row* row) const = 0;

    // Puts the rows in order, which names each of the list's rows once; rows keep their selection.
    // An order that does not name each row exactly once leaves the list as it is.
    virtual void arrange(const std::vector<list_row*>& order) = 0;

    virtual void add_column(const list_column& column) = 0;
    virtual int column_count() const = 0;
    virtual list_column column(int index) const = 0;
    // Called with the column's index when the user clicks its header.
    virtual void set_column_click_handler(boost::function<void(int)> handler) = 0;
};

// Moves the rows a control holds into order; position(row) gives where a row is now. False, with
// the rows untouched, when order does not name each of them exactly once.
template <typename Held, typename Position>
bool rearrange(std::vector<Held>& rows, const std::vector<list_row*>& order, const Position& position) {
    if (order.size() != rows.size()) return false;
    std::vector<bool> taken(rows.size());
    for (list_row* row : order) {
        const size_t at = position(row);
        if (at >= rows.size() || taken[at] || std::to_address(rows[at]) != row) return false;
        taken[at] = true;
    }
    std::vector<Held> arranged;
    arranged.reserve(rows.size());
    for (list_row* row : order) arranged.push_back(std::move(rows[position(row)]));
    rows.swap(arranged);
    return true;
}

// The main window's status bar: one text panel.
class status_bar {
  public:
    virtual ~status_bar() = default;
    virtual void set_text(const std::u16string& text) = 0;
};

}  // namespace kvl::platform
