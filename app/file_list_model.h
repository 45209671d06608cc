#pragma once

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <deque>
#include <vector>

#include "platform/list_control.h"
#include "tree_images.h"

// A report list (the file list, the search results) as a Qt model under a tree view. Rows the core
// adds are shown in one step when the window next handles its events, so a folder of a million
// entries fills in without a signal per row; the core sees every row at once.
namespace kvl::app {

class file_list_model final : public QAbstractTableModel, public platform::list_control {
  public:
    file_list_model(const tree_images& images, QObject* parent);
    ~file_list_model() override;

    // The selection the view shares.
    QItemSelectionModel& selection() { return selection_; }
    // Shows the rows added since the last time.
    void show_pending();
    // What a click on a column header does.
    void click_column(int index);
    // The row behind a view index, or null.
    platform::list_row* row_at(const QModelIndex& index) const;
    // Which rows to draw pale (deleted entries); none when unset.
    boost::function<bool(platform::list_row*)> is_pale;

    // platform::list_control
    platform::list_row* add_row() override;
    int count() const override { return static_cast<int>(rows_.size()); }
    platform::list_row* row(int index) const override;
    void clear() override;
    void set_caption(platform::list_row* row, const std::u16string& caption) override;
    const std::u16string& caption(platform::list_row* row) const override;
    void add_sub_item(platform::list_row* row, const std::u16string& text) override;
    void set_sub_items(platform::list_row* row, std::vector<std::u16string> texts) override;
    int sub_item_count(platform::list_row* row) const override;
    const std::u16string& sub_item(platform::list_row* row, int index) const override;
    void set_image(platform::list_row* row, int image) override;
    int image(platform::list_row* row) const override;
    void set_data(platform::list_row* row, void* data) override;
    void* data(platform::list_row* row) const override;
    void set_selected(platform::list_row* row, bool selected) override;
    bool selected(platform::list_row* row) const override;
    void arrange(const std::vector<platform::list_row*>& order) override;
    void add_column(const platform::list_column& column) override;
    int column_count() const override { return static_cast<int>(columns_.size()); }
    platform::list_column column(int index) const override { return columns_.at(static_cast<size_t>(index)); }
    void set_column_click_handler(boost::function<void(int)> handler) override {
        on_click_ = std::move(handler);
    }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    struct entry;
    static entry* as_entry(platform::list_row* row);
    void changed(const entry& row);
    void note_selection(const QItemSelection& ranges, bool selected);
    void schedule_show();
    void select_flagged();

    const tree_images& images_;
    // The rows where they live (a deque keeps them in place as it grows) and in the list's order.
    std::deque<entry> store_;
    std::vector<entry*> rows_;
    int shown_ = 0;
    bool show_scheduled_ = false;
    std::vector<platform::list_column> columns_;
    boost::function<void(int)> on_click_;
    QItemSelectionModel selection_;
};

}  // namespace kvl::app
