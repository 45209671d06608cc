#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <vector>

#include "config/config.h"
#include "config_item_editor.h"

// The Options dialog: the settings in groups, "General" first, each row edited in place. Edits go
// to the store's working copy; OK puts it in force and saves it, Cancel and closing drop it.
namespace kvl::app {

// Where the dialog's parts lie for a window of the given size. The figures count the window's
// frame as the dialog was first laid out with: 8 pixels each side, 39 in height with the title.
struct options_geometry {
    QRect list;
    QPoint ok;
    QPoint cancel;
    int first_column = 0;
    int second_column = 0;

    static constexpr int frame_width = 16;
    static constexpr int frame_height = 39;
    static options_geometry layout(int form_width, int form_height);
};

class options_dialog final : public QDialog {
    Q_OBJECT

  public:
    // save writes the settings after OK; its result does not keep the dialog open.
    options_dialog(config& store, std::function<bool(const config&)> save, QWidget* owner);

    QTreeWidget& list() { return list_; }
    QPushButton& ok_button() { return ok_; }
    QPushButton& cancel_button() { return cancel_; }
    // The editor over the selected row, or null.
    QWidget* active_editor() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fill();
    void layout();
    void switch_editor();
    void apply();

    config& store_;
    std::function<bool(const config&)> save_;
    QTreeWidget list_;
    QPushButton ok_;
    QPushButton cancel_;
    std::vector<std::unique_ptr<base_config_item_editor>> editors;
};

}  // namespace kvl::app
