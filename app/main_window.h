#pragma once

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>
#include <optional>
#include <vector>

#include "change_file_size_dialog.h"
#include "config/config.h"
#include "file_list_model.h"
#include "file_type_dialog.h"
#include "helper_picture_decoder.h"
#include "helper_sound_decoder.h"
#include "hex_view.h"
#include "item_info_window.h"
#include "items/file_item_manager.h"
#include "partition_scan_dialog.h"
#include "patient_reader.h"
#include "preview_page.h"
#include "qt_file_dialogs.h"
#include "qt_sound_output.h"
#include "qt_tree_control.h"
#include "qt_ui.h"
#include "search_dialog.h"
#include "theme_file_types.h"
#include "tree_images.h"
#include "udisks_broker.h"

namespace kvl::app {

// The main window `TForm1`: the item tree, the file list of the selected node, and the pages of
// messages, preview and search results below; every toolbar button, menu entry and list event
// calls one operation of the manager it owns.
class TForm1 final : public QMainWindow {
  public:
    TForm1();
    ~TForm1() override;

    file_item_manager& manager() { return manager_; }
    // The controls by the names the window gives them.
    QTreeWidget& TreeView1() { return tree_widget_; }
    QTreeView& ListView1() { return file_view_; }
    QTreeView& ListView2() { return results_view_; }
    QListWidget& ListView3() { return log_widget_; }
    QTabWidget& PageControl1() { return pages_; }
    QMenu& PopupMenu1() { return popup1_; }
    QMenu& PopupMenu2() { return popup2_; }
    file_list_model& file_list() { return file_list_; }
    file_list_model& results() { return results_; }
    QLabel& StatusPanel() { return status_panel_; }
    QLabel& Label4() { return preview_caption_; }
    QPlainTextEdit& RichEdit1() { return preview_text_; }
    hex_view& HexView() { return hex_; }
    picture_view& Image1() { return picture_; }
    preview_helper& PreviewHelper() { return helper_; }
    platform::sound_decoder& SoundDecoder() { return sound_decoder_; }
    QLabel& Label5() { return results_caption_; }
    TForm5& SearchDialog() { return search_dialog_; }
    TForm9& PartitionScanDialog() { return partition_dialog_; }
    // The width the tree takes of the window's (two sevenths, truncated).
    static int tree_width(int window_width);

    // Handlers, named as the window's command table names them.
    void ToolButton1Click();
    void ToolButton3Click();
    void ToolButton4Click();
    void ToolButton5Click();
    void ToolButton6Click();
    void SelectAll1Click();
    void InvertSelection1Click();
    void PopupMenu1Popup();
    void PopupMenu2Popup();
    void Exit1Click() { close(); }
    void ToolButton2Click();
    void ToolButton8Click();
    void About1Click();
    void ViewInformation1Click();
    void ViewInformation2Click();
    void Setfilesize1Click();
    TForm8& ChangeFileSize() { return change_size_; }
    // Opens what the file list's current row links to (a folder or partition node).
    void open_current_row();
    // Mounts each image given on the command line.
    void mount_images(const QStringList& paths);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A middle click on a row of a list shows its information.
    bool middle_click(QObject* watched, QEvent* event);
    void show_info(file_row row);

  private:
    void build_layout();
    void build_bottom_pages();
    void build_actions();
    void build_menus();
    void build_help_menu();
    void show_address_entries();
    void bind_events();
    void FormShow();
    void FormResize();
    void ListView3Insert();
    void preview_selected();
    void show_hex(const std::optional<file_row>& row);
    void list_emptied();
    QAction* action(const char* caption, const char* hint, const char* icon, void (TForm1::*handler)());

    tree_images images_;
    theme_file_types types_;
    platform::scoped_file_types types_scope_{types_};
    qt_file_dialogs dialogs_{this};
    file_item_manager manager_{dialogs_};
    qt_message_box boxes_{this};
    qt_progress_factory progress_;
    qt_message_pump pump_;
    qt_clock clock_;
    std::unique_ptr<platform::scoped_ui> ui_scope_;
    patient_reader reader_{platform::reader()};
    platform::scoped_reader reader_scope_{reader_};
    udisks_broker broker_;
    platform::scoped_device_broker broker_scope_{broker_};

    // Each widget is declared after the one it lies in, so it is gone before its container is.
    QSplitter vertical_{Qt::Vertical};
    QSplitter horizontal_{Qt::Horizontal};
    QTabWidget pages_;
    QTreeWidget tree_widget_;
    QTreeView file_view_;
    QTreeView results_view_;
    QListWidget log_widget_;
    QLabel status_panel_;
    QLabel preview_caption_;
    QPlainTextEdit preview_text_;
    picture_view picture_;
    hex_view hex_;
    QLabel results_caption_;
    QMenu popup1_;
    QMenu popup2_;
    file_list_model file_list_{images_, this};
    file_list_model results_{images_, this};
    qt_tree_control tree_{tree_widget_, images_};
    qt_log_list log_{log_widget_};
    qt_status_bar status_{status_panel_};
    qt_page_control page_control_{pages_};
    preview_page preview_page_{preview_caption_, preview_text_, picture_};
    preview_helper helper_{preview_helper_program()};
    helper_picture_decoder picture_decoder_{helper_};
    helper_sound_decoder sound_decoder_{helper_};
    qt_sound_output sound_output_;
    // The data the hex view shows: the file selected in the list.
    item_data_reader hex_data_{manager_.tree().icons};

    TForm5 search_dialog_{this};
    TForm8 change_size_{this, boxes_};
    item_info_window info_window_{this};
    TForm9 partition_dialog_{this};
    file_type_dialog file_types_{this, images_};

    QAction* set_file_size_ = nullptr;
    QAction* view_information_ = nullptr;
    QAction* view_information2_ = nullptr;
    QAction* support_ = nullptr;
    QAction* contact_ = nullptr;
    QAction* web_site_ = nullptr;
    // The widgets whose events the window's filter sees.
    std::vector<QWidget*> watched_;
    bool shown_ = false;
};

}  // namespace kvl::app
