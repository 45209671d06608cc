/*
 * Keeps a report list's rows as entries in a deque, where their addresses stay fixed, plus a
 * vector of pointers in display order. The core reaches rows through those pointers via
 * platform::list_control, while the view reads them through rowCount and data. Rows added by
 * add_row reach the view only when show_pending runs, from a zero-delay timer or at the start of
 * set_selected and arrange, so shown_ can lag count(). Selection is held twice, as each entry's
 * flag and in the shared QItemSelectionModel. The selectionChanged handler copies the view's
 * changes into the flags, and select_flagged rebuilds the model's selection from the flags after a
 * reorder.
 */
#include "file_list_model.h"

#include <QApplication>
#include <QPalette>
#include <QTimer>

#include "qt_text.h"

namespace kvl::app {

// index mirrors the entry's position in rows_ and is kept in step by add_row and arrange. data is
// the core's pointer, stored and returned as given.
struct file_list_model::entry final : platform::list_row {
    std::u16string caption;
    std::vector<std::u16string> sub_items;
    int image = -1;
    void* data = nullptr;
    int index = 0;
    bool selected = false;
};

file_list_model::file_list_model(const tree_images& images, QObject* parent)
    : QAbstractTableModel(parent), images_(images), selection_(this) {
    // Dropped ranges are applied before chosen ones, so a row present in both ends up selected.
    connect(&selection_, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& chosen, const QItemSelection& dropped) {
                note_selection(dropped, false);
                note_selection(chosen, true);
            });
}

// The rows keep their own selection flag, which the view's selection (the user's clicks) updates.
void file_list_model::note_selection(const QItemSelection& ranges, bool selected) {
    // Rows at or beyond shown_ are not yet known to the view and are skipped.
    for (const QItemSelectionRange& range : ranges)
        for (int r = range.top(); r <= range.bottom() && r < shown_; ++r)
            rows_[static_cast<size_t>(r)]->selected = selected;
}

file_list_model::~file_list_model() = default;

// The cast holds because every list_row this model hands out is an entry in store_.
file_list_model::entry* file_list_model::as_entry(platform::list_row* row) {
    return static_cast<entry*>(row);
}

platform::list_row* file_list_model::row_at(const QModelIndex& index) const {
    return index.isValid() && index.row() < shown_ ? rows_[static_cast<size_t>(index.row())] : nullptr;
}

void file_list_model::schedule_show() {
    // Only one timer is ever pending, so 1000 add_row calls in a row lead to a single
    // beginInsertRows for rows 0 to 999, with shown_ going from 0 to 1000.
    if (show_scheduled_) return;
    show_scheduled_ = true;
    QTimer::singleShot(0, this, [this] { show_pending(); });
}

void file_list_model::show_pending() {
    show_scheduled_ = false;
    // Nothing is pending, for instance after clear ran while the timer was waiting.
    if (shown_ >= count()) return;
    beginInsertRows(QModelIndex(), shown_, count() - 1);
    shown_ = count();
    endInsertRows();
}

platform::list_row* file_list_model::add_row() {
    // emplace_back on a deque leaves the existing entries in place, so pointers handed out earlier
    // stay valid.
    rows_.push_back(&store_.emplace_back());
    rows_.back()->index = count() - 1;
    schedule_show();
    return rows_.back();
}

platform::list_row* file_list_model::row(int index) const {
    return index >= 0 && index < count() ? rows_[static_cast<size_t>(index)] : nullptr;
}

// The selection is cleared before the rows go, so it holds no index into freed entries. Every
// list_row pointer handed out earlier is invalid afterwards.
void file_list_model::clear() {
    beginResetModel();
    selection_.clear();
    rows_.clear();
    store_.clear();
    shown_ = 0;
    endResetModel();
}

void file_list_model::changed(const entry& row) {
    // Rows the view has not been told about send no signal, because it reads them in full when
    // they are inserted.
    if (row.index < shown_) Q_EMIT dataChanged(index(row.index, 0), index(row.index, columnCount() - 1));
}

void file_list_model::set_caption(platform::list_row* row, const std::u16string& caption) {
    as_entry(row)->caption = caption;
    changed(*as_entry(row));
}
const std::u16string& file_list_model::caption(platform::list_row* row) const {
    return as_entry(row)->caption;
}
void file_list_model::add_sub_item(platform::list_row* row, const std::u16string& text) {
    as_entry(row)->sub_items.push_back(text);
    changed(*as_entry(row));
}
void file_list_model::set_sub_items(platform::list_row* row, std::vector<std::u16string> texts) {
    as_entry(row)->sub_items = std::move(texts);
    changed(*as_entry(row));
}
int file_list_model::sub_item_count(platform::list_row* row) const {
    return static_cast<int>(as_entry(row)->sub_items.size());
}
const std::u16string& file_list_model::sub_item(platform::list_row* row, int index) const {
    // The static empty string gives an out-of-range index a reference that outlives the call.
    static const std::u16string none;
    const auto& items = as_entry(row)->sub_items;
    return index >= 0 && static_cast<size_t>(index) < items.size() ? items[static_cast<size_t>(index)] : none;
}
void file_list_model::set_image(platform::list_row* row, int image) {
    as_entry(row)->image = image;
    changed(*as_entry(row));
}
int file_list_model::image(platform::list_row* row) const {
    return as_entry(row)->image;
}
void file_list_model::set_data(platform::list_row* row, void* data) {
    // The data pointer is never displayed, so no change signal is sent.
    as_entry(row)->data = data;
}
void* file_list_model::data(platform::list_row* row) const {
    return as_entry(row)->data;
}

void file_list_model::set_selected(platform::list_row* row, bool selected) {
    // Showing pending rows first makes the entry's index a valid view row before it is selected.
    show_pending();
    as_entry(row)->selected = selected;
    // With no columns there is no valid index to select, so only the flag changes.
    if (columnCount() == 0) return;
    selection_.select(
        index(as_entry(row)->index, 0),
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

bool file_list_model::selected(platform::list_row* row) const {
    return as_entry(row)->selected;
}

// Rows keep their selection and the view's current row through a new order: the view's selection
// is made again from the rows' flags, and its persistent indexes follow their rows.
void file_list_model::arrange(const std::vector<platform::list_row*>& order) {
    show_pending();
    Q_EMIT layoutAboutToBeChanged();
    // The entry behind each persistent index, including the view's current row, is remembered
    // before the order changes. An index past shown_ maps to null and becomes invalid.
    const QModelIndexList persistent = persistentIndexList();
    std::vector<entry*> held;
    for (const QModelIndex& at : persistent) held.push_back(static_cast<entry*>(row_at(at)));
    // rearrange gets each row's old position from its index field, and the fields are then
    // renumbered to the new positions.
    platform::rearrange(rows_, order,
                        [](platform::list_row* row) { return static_cast<size_t>(as_entry(row)->index); });
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->index = static_cast<int>(i);
    QModelIndexList moved;
    for (qsizetype i = 0; i < persistent.size(); ++i)
        moved.push_back(held[static_cast<size_t>(i)]
                            ? index(held[static_cast<size_t>(i)]->index, persistent[i].column())
                            : QModelIndex());
    changePersistentIndexList(persistent, moved);
    Q_EMIT layoutChanged();
    // The view's selection still covers the old positions, so it is rebuilt from the flags once
    // the layout has settled.
    select_flagged();
}

void file_list_model::select_flagged() {
    if (columnCount() == 0) return;
    QItemSelection kept;
    // Consecutive flagged rows merge into one range. Flags 0,1,1,0,1 give rows 1–2 and row 4.
    for (int first = 0; first < count(); ++first) {
        if (!rows_[static_cast<size_t>(first)]->selected) continue;
        int last = first;
        while (last + 1 < count() && rows_[static_cast<size_t>(last + 1)]->selected) ++last;
        kept.select(index(first, 0), index(last, columnCount() - 1));
        first = last;
    }
    // ClearAndSelect emits selectionChanged, and its dropped part clears the flags of the old
    // ranges. Copying the flags first lets them be put back afterwards.
    std::vector<bool> flags;
    flags.reserve(rows_.size());
    for (const entry* row : rows_) flags.push_back(row->selected);
    selection_.select(kept, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->selected = flags[i];
}

void file_list_model::add_column(const platform::list_column& column) {
    beginInsertColumns(QModelIndex(), column_count(), column_count());
    columns_.push_back(column);
    endInsertColumns();
}

void file_list_model::click_column(int index) {
    if (on_click_) on_click_(index);
}

int file_list_model::rowCount(const QModelIndex& parent) const {
    // shown_ rather than count(), so the view sees only the rows announced by beginInsertRows.
    return parent.isValid() ? 0 : shown_;
}

int file_list_model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : column_count();
}

QVariant file_list_model::data(const QModelIndex& index, int role) const {
    const entry* row = static_cast<const entry*>(row_at(index));
    if (!row || index.column() >= column_count()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            if (index.column() == 0) return to_qt(row->caption);
            // Column n shows sub_items[n-1]. A row with 2 sub-items gives column 3 an empty
            // string, because 3 <= 2 fails.
            return static_cast<size_t>(index.column()) <= row->sub_items.size()
                       ? to_qt(row->sub_items[static_cast<size_t>(index.column() - 1)])
                       : QString();
        case Qt::DecorationRole:
            // Only the first column carries the icon.
            return index.column() == 0 ? QVariant(images_.icon(row->image)) : QVariant();
        case Qt::TextAlignmentRole:
            return columns_[static_cast<size_t>(index.column())].alignment ==
                           platform::column_alignment::right
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            // The palette's subdued text, so that a dark theme keeps deleted rows readable.
            return is_pale && is_pale(const_cast<entry*>(row))
                       ? QVariant(QApplication::palette().color(QPalette::PlaceholderText))
                       : QVariant();
        default:
            return {};
    }
}

QVariant file_list_model::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and out-of-range sections give nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= column_count()) return {};
    if (role == Qt::DisplayRole) return to_qt(columns_[static_cast<size_t>(section)].caption);
    if (role == Qt::TextAlignmentRole &&
        columns_[static_cast<size_t>(section)].alignment == platform::column_alignment::right)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

}  // namespace kvl::app
