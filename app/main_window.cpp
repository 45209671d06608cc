/*
 * Builds the main window: a source tree and a file list side by side, above tabs for messages,
 * preview with hex view, and search results, plus a toolbar, menus and two context menus that
 * forward to the item manager. The constructor only builds widgets. Binding to the manager,
 * loading definitions and settings, and the first source listing wait for the first showEvent,
 * which calls FormShow once. An event filter on the window and its views handles Esc cancelling,
 * middle-click information and previews. Closing is refused while the manager is busy or the hex
 * view is reading.
 */
#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "about_box.h"
#include "config/config.h"
#include "config/settings_files.h"
#include "core/message_log.h"
#include "core/text.h"
#include "core/version.h"
#include "options_dialog.h"
#include "platform/program_files.h"
#include "qt_text.h"

namespace kvl::app {

namespace {

// Reads a setting's text and trims it; an empty result counts as the address not being set.
QString address(const char* setting) {
    return to_qt(app_config().get(utf8_to_utf16(setting)).text()).trimmed();
}

// A mail link gets the subject "Korvalen".
void open_address(const char* setting, bool mail) {
    const QString text = address(setting);
    if (text.isEmpty()) return;
    // Web addresses go through fromUserInput, so a bare host name still becomes a URL.
    QDesktopServices::openUrl(
        mail ? QUrl(QStringLiteral("mailto:") + text + QStringLiteral("?subject=Korvalen"))
             : QUrl::fromUserInput(text));
}

// A data file of the program: beside it in a build tree, in its data folder when installed.
QString program_file(const char* name) {
    return QString::fromStdString(platform::program_files::of_this_process().data_folder()) + u'/' +
           QString::fromLatin1(name);
}

std::u16string data_folder() {
    return utf8_to_utf16(platform::program_files::of_this_process().data_folder());
}

// Rows are selected whole, several at a time, and are never edited in place. Header sections are
// clickable but show no sort arrow; bind_events sends the clicks to each model's click_column.
void set_report_view(QTreeView& view) {
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    view.setAllColumnsShowFocus(true);
    view.header()->setSectionsClickable(true);
    view.header()->setSortIndicatorShown(false);
}

// The list's columns as the core gave them, none for the hidden ones ("~"). The widths were chosen
// for a font whose average character is 5 pixels wide; they grow with the desktop's font. The
// MIME database's type names ("Plain text document") run longer than the short names the "Type"
// width was chosen for.
void apply_columns(QTreeView& view, const file_list_model& model) {
    // Example: an average character 7 pixels wide gives a scale of 1.4, so a Type column of width
    // 100 becomes 224; fonts narrower than 5 pixels keep a scale of 1.
    const double scale = std::max(1.0, view.fontMetrics().averageCharWidth() / 5.0);
    for (int c = 0; c < model.column_count(); ++c) {
        const platform::list_column column = model.column(c);
        // A width of 0, or a caption starting with ~, hides the column, and a hidden column's
        // width is not touched.
        const bool hidden = column.width == 0 || (!column.caption.empty() && column.caption[0] == u'~');
        const double widen = c == COLUMN_TYPE ? 1.6 : 1.0;
        view.setColumnHidden(c, hidden);
        if (!hidden) view.setColumnWidth(c, static_cast<int>(column.width * scale * widen));
    }
}

}  // namespace

TForm1::TForm1() {
    setWindowTitle(QStringLiteral("Korvalen ") + QString::fromLatin1(version_text));
    setAccessibleName(QStringLiteral("Korvalen"));
    // Built from this window's boxes_, progress_, pump_ and clock_ members and held for as long as
    // the window lives.
    ui_scope_ =
        std::make_unique<platform::scoped_ui>(platform::ui_services{&boxes_, &progress_, &pump_, &clock_});
    build_layout();
    // Actions must come before menus: build_menus finds the toolbar actions by the object names
    // set here.
    build_actions();
    build_menus();
    resize(1024, 700);
}

TForm1::~TForm1() {
    // The controls go before the window does: none may call the window's filter on its way out.
    for (QWidget* watched : watched_) watched->removeEventFilter(this);
    // The manager lets go of the preview, log, results and image list, and its tree is cleared,
    // before bind(nullptr, ...) drops the tree, list and status that FormShow gave it.
    manager_.reset_preview();
    bind_message_log(nullptr);
    manager_.bind_results(nullptr);
    manager_.bind_image_list(nullptr);
    manager_.tree().clear();
    manager_.bind(nullptr, nullptr, nullptr);
}

int TForm1::tree_width(int window_width) {
    // Example: a 1024-pixel window gives a tree 292 pixels wide, since 1024 times the factor is
    // about 292.57 and is truncated.
    return static_cast<int>(std::trunc(static_cast<long double>(window_width) * 0.2857142857142857L));
}

void TForm1::build_layout() {
    tree_widget_.setHeaderHidden(true);
    // Long captions (a GPT partition's type and name, deep folder names) scroll rather than end in "…".
    tree_widget_.header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_widget_.header()->setStretchLastSection(false);
    tree_widget_.setAccessibleName(QStringLiteral("Sources and folders"));
    tree_widget_.setObjectName(QStringLiteral("TreeView1"));
    file_view_.setModel(&file_list_);
    // The view uses the model's own selection object, the same one the window's selection code
    // reads and clears.
    file_view_.setSelectionModel(&file_list_.selection());
    set_report_view(file_view_);
    file_view_.setAccessibleName(QStringLiteral("Files"));
    file_view_.setObjectName(QStringLiteral("ListView1"));
    horizontal_.addWidget(&tree_widget_);
    horizontal_.addWidget(&file_view_);
    // Only the list stretches when the window widens, and FormResize then sets the split again.
    horizontal_.setStretchFactor(1, 1);
    horizontal_.setChildrenCollapsible(false);
    build_bottom_pages();
    vertical_.addWidget(&horizontal_);
    vertical_.addWidget(&pages_);
    // The top splitter takes any extra height and the pages keep theirs; 500 and 179 are only the
    // starting heights.
    vertical_.setStretchFactor(0, 1);
    vertical_.setSizes({500, 179});
    vertical_.setChildrenCollapsible(false);
    setCentralWidget(&vertical_);
    status_panel_.setAccessibleName(QStringLiteral("Status"));
    status_panel_.setMinimumWidth(50);
    statusBar()->addWidget(&status_panel_, 1);
}

void TForm1::build_bottom_pages() {
    log_widget_.setAccessibleName(QStringLiteral("Messages"));
    log_widget_.setObjectName(QStringLiteral("ListView3"));
    log_widget_.setUniformItemSizes(true);
    pages_.addTab(&log_widget_, QStringLiteral("Messages"));

    auto* preview_and_hex = new QSplitter(Qt::Horizontal);  // owned by the page control from here on
    auto* preview = new QWidget;                            // owned by the splitter
    auto* preview_layout = new QVBoxLayout(preview);
    preview_caption_.setText(QStringLiteral("Please select a file"));
    preview_caption_.setAccessibleName(QStringLiteral("Preview caption"));
    preview_caption_.setObjectName(QStringLiteral("Label4"));
    preview_text_.setAccessibleName(QStringLiteral("Text preview"));
    preview_text_.setObjectName(QStringLiteral("RichEdit1"));
    preview_layout->addWidget(&preview_caption_);
    preview_layout->addWidget(&preview_text_, 1);
    preview_layout->addWidget(&picture_, 1);
    preview_layout->addStretch(0);  // holds the caption at the top while no text shows
    preview_and_hex->addWidget(preview);
    preview_and_hex->addWidget(&hex_);
    preview_and_hex->setChildrenCollapsible(false);
    pages_.addTab(preview_and_hex, QStringLiteral("Preview"));

    auto* found = new QWidget;  // owned by the page control from here on
    auto* found_layout = new QVBoxLayout(found);
    found_layout->setContentsMargins(0, 0, 0, 0);
    results_caption_.setText(QStringLiteral("Press \"Find\" button to search files or press Ctrl+F"));
    results_caption_.setAccessibleName(QStringLiteral("Search results caption"));
    results_caption_.setContentsMargins(6, 4, 6, 4);
    results_view_.setModel(&results_);
    results_view_.setSelectionModel(&results_.selection());
    set_report_view(results_view_);
    results_view_.setAccessibleName(QStringLiteral("Search results"));
    results_view_.setObjectName(QStringLiteral("ListView2"));
    found_layout->addWidget(&results_caption_);
    found_layout->addWidget(&results_view_, 1);
    pages_.addTab(found, QStringLiteral("Search Results"));
    pages_.setAccessibleName(QStringLiteral("Messages, preview and search results"));
}

QAction* TForm1::action(const char* caption, const char* hint, const char* icon, void (TForm1::*handler)()) {
    // The tooltip and the status tip carry the same hint, and triggering the action calls the
    // handler member on this window.
    auto* made = new QAction(theme_icon(icon), QString::fromUtf8(caption), this);
    made->setToolTip(QString::fromUtf8(hint));
    made->setStatusTip(QString::fromUtf8(hint));
    connect(made, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return made;
}

void TForm1::build_actions() {
    QToolBar* bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setAccessibleName(QStringLiteral("Toolbar"));
    QAction* mount = action("Mount", "Mount disk image", "document-open", &TForm1::ToolButton1Click);
    QAction* save =
        action("Save", "Save selected partition as a raw image", "document-save", &TForm1::ToolButton3Click);
    QAction* recover = action("Recover", "Recover files", "edit-undo", &TForm1::ToolButton4Click);
    QAction* update = action("Update", "Update drives", "view-refresh", &TForm1::ToolButton5Click);
    QAction* find = action("Find", "File search by name or mask", "edit-find", &TForm1::ToolButton6Click);
    QAction* options =
        action("Options", "Show the \"Options\" dialog", "preferences-system", &TForm1::ToolButton2Click);
    QAction* help = action("Help", "Open the help file", "help-contents", &TForm1::ToolButton8Click);
    bar->addActions({mount, save});
    bar->addSeparator();
    bar->addActions({recover, update, find});
    bar->addSeparator();
    bar->addAction(options);
    bar->addSeparator();
    bar->addAction(help);
    // build_menus looks up these object names, and the file list's popup takes its Recover text
    // from ToolButton4.
    options->setObjectName(QStringLiteral("ToolButton2"));
    help->setObjectName(QStringLiteral("ToolButton8"));
    mount->setObjectName(QStringLiteral("ToolButton1"));
    save->setObjectName(QStringLiteral("ToolButton3"));
    recover->setObjectName(QStringLiteral("ToolButton4"));
    update->setObjectName(QStringLiteral("ToolButton5"));
    find->setObjectName(QStringLiteral("ToolButton6"));
}

void TForm1::build_menus() {
    // findChild looks up an action by the object name that build_actions set.
    const auto named = [this](const char* name) { return findChild<QAction*>(QString::fromLatin1(name)); };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* recover = file->addAction(QStringLiteral("Recover"), QKeySequence(Qt::CTRL | Qt::Key_R), this,
                                       [this] { ToolButton4Click(); });
    file->addSeparator();
    file->addAction(QStringLiteral("Mount Disk Image"), QKeySequence(Qt::CTRL | Qt::Key_O), this,
                    [this] { ToolButton1Click(); });
    file->addAction(QStringLiteral("Save Image"), QKeySequence(Qt::CTRL | Qt::Key_S), this,
                    [this] { ToolButton3Click(); });
    file->addSeparator();
    file->addAction(QStringLiteral("Exit"), this, [this] { Exit1Click(); });
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("Find Files"), QKeySequence(Qt::CTRL | Qt::Key_F), this,
                    [this] { ToolButton6Click(); });
    edit->addSeparator();
    QAction* all = edit->addAction(QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), this,
                                   [this] { SelectAll1Click(); });
    QAction* invert =
        edit->addAction(QStringLiteral("Invert Selection"), this, [this] { InvertSelection1Click(); });
    edit->addSeparator();
    edit->addAction(QStringLiteral("Update Drives"), QKeySequence(Qt::Key_F5), this,
                    [this] { ToolButton5Click(); });
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(QStringLiteral("Options"), QKeySequence(Qt::Key_F12), this,
                    [this] { ToolButton2Click(); });
    build_help_menu();

    // Popup texts are taken from the existing toolbar and Edit actions, so each command reads the
    // same in every menu.
    popup1_.addAction(named("ToolButton4")->text(), this, [this] { ToolButton4Click(); });
    // Kept so that PopupMenu1Popup can enable or disable these entries each time the menu opens.
    set_file_size_ =
        popup1_.addAction(QStringLiteral("Set File Size"), this, [this] { Setfilesize1Click(); });
    popup1_.addSeparator();
    popup1_.addAction(QStringLiteral("Find ..."), this, [this] { ToolButton6Click(); });
    popup1_.addSeparator();
    popup1_.addAction(all->text(), this, [this] { SelectAll1Click(); });
    popup1_.addAction(invert->text(), this, [this] { InvertSelection1Click(); });
    popup1_.addSeparator();
    view_information_ =
        popup1_.addAction(QStringLiteral("View Information"), this, [this] { ViewInformation1Click(); });
    popup2_.addAction(recover->text(), this, [this] { ToolButton4Click(); });
    popup2_.addSeparator();
    // Kept so that PopupMenu2Popup can enable it according to the results' selection.
    view_information2_ =
        popup2_.addAction(QStringLiteral("View Information"), this, [this] { ViewInformation2Click(); });
}

// The mail and web entries open addresses from the settings and are hidden while those are empty.
void TForm1::build_help_menu() {
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("User's Manual"), QKeySequence(Qt::Key_F1), this,
                    [this] { ToolButton8Click(); });
    help->addSeparator();
    support_ = help->addAction(QStringLiteral("Technical Support"), this,
                               [] { open_address("help.support_mail", true); });
    help->addSeparator();
    contact_ =
        help->addAction(QStringLiteral("Contact ..."), this, [] { open_address("help.contact_mail", true); });
    web_site_ =
        help->addAction(QStringLiteral("Web Site ..."), this, [] { open_address("help.web_site", false); });
    help->addSeparator();
    help->addAction(QStringLiteral("About ..."), this, [this] { About1Click(); });
    // Hidden until FormShow has loaded the settings and show_address_entries has checked each
    // address.
    for (QAction* entry : {support_, contact_, web_site_}) entry->setVisible(false);
}

void TForm1::show_address_entries() {
    // Runs in FormShow after the settings are loaded, and nowhere else in this window.
    support_->setVisible(!address("help.support_mail").isEmpty());
    contact_->setVisible(!address("help.contact_mail").isEmpty());
    web_site_->setVisible(!address("help.web_site").isEmpty());
}

void TForm1::bind_events() {
    // A click and an activation both open the selected tree node through the manager.
    connect(&tree_widget_, &QTreeWidget::itemClicked, this, [this] { manager_.activate_selected(); });
    connect(&tree_widget_, &QTreeWidget::itemActivated, this, [this] { manager_.activate_selected(); });
    connect(&file_view_, &QTreeView::activated, this, [this] { open_current_row(); });
    // A model reset means a new listing, so list_emptied clears the preview and hex view that
    // showed the old rows.
    connect(&file_list_, &QAbstractItemModel::modelReset, this, [this] { list_emptied(); });
    connect(file_view_.header(), &QHeaderView::sectionClicked, this,
            [this](int c) { file_list_.click_column(c); });
    connect(results_view_.header(), &QHeaderView::sectionClicked, this,
            [this](int c) { results_.click_column(c); });
    connect(&file_view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1Popup();
        popup1_.exec(file_view_.viewport()->mapToGlobal(at));
    });
    connect(&results_view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu2Popup();
        popup2_.exec(results_view_.viewport()->mapToGlobal(at));
    });
    // The window itself, each view and the two list viewports, where mouse events arrive, all pass
    // through eventFilter; the destructor removes the filter from this same list.
    watched_ = {this,
                &tree_widget_,
                &file_view_,
                &results_view_,
                &log_widget_,
                file_view_.viewport(),
                results_view_.viewport()};
    for (QWidget* watched : watched_) watched->installEventFilter(this);
    // Each new log line brings the Messages tab forward and scrolls to it.
    log_.on_insert = [this] { ListView3Insert(); };
    // Rows of deleted items are drawn pale; a row the tree does not know is drawn normally.
    file_list_.is_pale = [this](platform::list_row* row) {
        const file_row* shown = manager_.tree().row_of(row);
        return shown && shown->item.deleted;
    };
}

// The start-up sequence, once, at the first showing.
void TForm1::FormShow() {
    manager_.bind(&tree_, &file_list_, &status_);
    manager_.bind_dialogs(&partition_dialog_, &file_types_, &search_dialog_);
    manager_.bind_info_window(&info_window_);
    bind_events();
    // The format definitions are loaded before update_sources lists the sources.
    manager_.low_level_scanner().definitions.load_from_file(from_qt(program_file("formats.txt")));
    // The log takes the reports of the first enumeration: a drive that cannot be opened without
    // administrator rights is a line in it, not a box that stops the start.
    bind_message_log(&log_);
    manager_.bind_sound_preview(&sound_output_, &sound_decoder_);
    manager_.update_sources();
    manager_.bind_image_list(&images_);
    // Settings load after the first listing, so update_sources ran without the values loaded here.
    settings_files(data_folder()).load(app_config());
    show_address_entries();
    // No row starts selected after the first listing.
    file_list_.selection().clear();
    manager_.bind_results(&results_);
    manager_.bind_preview(&page_control_, &preview_page_, &preview_page_);
    manager_.bind_picture_preview(&preview_page_, &picture_decoder_);
    // Column widths scale with the font from here on; the search results get theirs again at each
    // Find.
    apply_columns(file_view_, file_list_);
    apply_columns(results_view_, results_);
    pages_.setCurrentIndex(0);
    log_.add_line(u"Welcome to Korvalen", 0);
    // Sets the tree and list split for the current size; resizeEvent keeps it in step from now on.
    FormResize();
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Later show events do nothing: FormShow binds and loads only once.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TForm1::FormResize() {
    const int tree = tree_width(width());
    // The list keeps at least 1 pixel, even at width 0.
    horizontal_.setSizes({tree, std::max(width() - tree, 1)});
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Before the first show the split is left alone, and FormShow sets it.
    if (shown_) FormResize();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // While an action or a hex read is running the window stays open, and the user is told to wait
    // or press Esc, which the event filter turns into a cancel request.
    if (manager_.busy() || hex_.reading()) {
        boxes_.show(u"Korvalen", u"Please wait for action completed or press <Esc> to cancel action",
                    platform::box_icon::information);
        event->ignore();
        return;
    }
    manager_.reset_preview();
    // The hex view is cleared before its reader closes, so it holds no read function over a closed
    // reader.
    hex_.clear();
    hex_data_.close();
    manager_.tree().empty_list();
    event->accept();
}

// Esc anywhere in the window stops the running listing or recovery at its next look at the flag.
// A click in the file list, or Up or Down let go there, previews the selected file.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Middle clicks are handled first and consumed; Esc is also consumed after a beep, so no
    // widget sees it.
    if (middle_click(watched, event)) return true;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        QApplication::beep();
        manager_.tree().cancel_requested = true;
        return true;
    }
    // As in a file manager, a click where no row is lets go of the selection.
    if (watched == file_view_.viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // A Ctrl or Shift click on empty space keeps the selection.
        if (!file_view_.indexAt(press->position().toPoint()).isValid() &&
            press->modifiers() == Qt::NoModifier)
            file_list_.selection().clearSelection();
    }
    // Previews follow the release rather than the press, so the view has already moved its
    // selection by the time preview_selected reads it.
    const bool click = watched == file_view_.viewport() && event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    const bool arrow = watched == &file_view_ && event->type() == QEvent::KeyRelease &&
                       (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Up ||
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down);
    if (click || arrow) preview_selected();
    // Every other event goes on to its widget as usual.
    return QMainWindow::eventFilter(watched, event);
}

// Nothing starts while the hex view waits for a read: the reader it reads through stays open.
void TForm1::preview_selected() {
    if (manager_.busy() || hex_.reading()) return;
    show_hex(manager_.preview_selected());
}

// The hex view reads the selected file's data itself, in ranges, as it scrolls.
void TForm1::show_hex(const std::optional<file_row>& row) {
    hex_.clear();
    // The reader from the previous file closes before another is opened into the same hex_data_.
    hex_data_.close();
    // With no row, or with data that cannot be opened, the hex view stays empty.
    if (!row || !manager_.open_item_data(row->item, hex_data_)) return;
    // The function reads hex_data_ through this window, so hex_data_ must stay open for as long as
    // the view shows it.
    hex_.show_data([this](int64_t position, uint8_t* destination,
                          int64_t length) { return hex_data_.read(position, destination, length); },
                   hex_data_.size());
}

// The preview and the hex view belong to a row of the list; a new listing leaves neither showing a
// file of the old one. A read the hex view is waiting for finishes into nothing, then the reader
// closes at the next file shown.
void TForm1::list_emptied() {
    manager_.reset_preview();
    hex_.clear();
    if (!hex_.reading()) hex_data_.close();
}

// The row under the pointer, else the first selected one.
bool TForm1::middle_click(QObject* watched, QEvent* event) {
    // Only middle-button presses are taken; anything else returns false, so the filter carries on.
    if (event->type() != QEvent::MouseButtonPress ||
        static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton)
        return false;
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (watched == file_view_.viewport()) {
        const QModelIndex under = file_view_.indexAt(at);
        // Outside any row the first selected row is used; with none selected, the click is still
        // consumed and nothing is shown.
        const file_row* row = under.isValid() ? manager_.tree().row_of(file_list_.row_at(under))
                                              : manager_.tree().first_selected();
        if (row) show_info(*row);
        return true;
    }
    if (watched == results_view_.viewport()) {
        const QModelIndex under = results_view_.indexAt(at);
        // A middle click on a hit selects only that hit, so ViewInformation2Click shows it; on
        // empty space the selection stays as it was.
        if (under.isValid())
            results_.selection().select(under,
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ViewInformation2Click();
        return true;
    }
    return false;
}

// The row is copied: the information window is modal, and a listing may not free what it shows.
void TForm1::show_info(file_row row) {
    manager_.show_item_info(row.caption, row.item);
}

void TForm1::ViewInformation1Click() {
    // Only the first selected row is shown.
    if (const file_row* row = manager_.tree().first_selected()) show_info(*row);
}

void TForm1::ViewInformation2Click() {
    const std::vector<const search_result*> chosen = manager_.finder().selected_results();
    // With several hits selected only the first is shown, and with none nothing happens.
    if (!chosen.empty()) show_info(chosen.front()->row);
}

// The size a hit shows, in whole MiB; Change gives it to every selected row.
void TForm1::Setfilesize1Click() {
    const file_row* row = manager_.tree().first_selected();
    if (!row) return;
    // A hit under 1 MiB is offered 1, a size Change takes, rather than 0, which it refuses.
    change_size_.Edit1().setText(QString::number(std::max<int64_t>(row->size / (1024 * 1024), 1)));
    change_size_.Edit1().selectAll();
    if (change_size_.exec() != QDialog::Accepted) return;
    // The MiB value becomes bytes in 64-bit arithmetic, so 3 gives 3145728.
    manager_.set_shown_size(int64_t{change_size_.mebibytes()} * 1024 * 1024);
}

void TForm1::ToolButton2Click() {
    // files lives for as long as the dialog runs, and the save callback holds it by reference.
    const settings_files files(data_folder());
    options_dialog dialog(
        app_config(), [&files](const config& store) { return files.save(store); }, this);
    dialog.exec();
}

void TForm1::ToolButton8Click() {
    const QString manual = program_file("manual/index.html");
    // A missing manual is reported with its full path rather than opening nothing.
    if (!QFileInfo::exists(manual)) {
        boxes_.show(u"Korvalen", u"The user's manual is not installed here: " + from_qt(manual),
                    platform::box_icon::warning);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
}

void TForm1::About1Click() {
    about_box box(this, address("help.web_site"), address("help.support_page"));
    box.exec();
}

void TForm1::ListView3Insert() {
    // Each new log line switches to the Messages tab, whichever page was showing.
    pages_.setCurrentIndex(0);
    log_widget_.scrollToBottom();
}

void TForm1::ToolButton1Click() {
    manager_.mount_image();
}

void TForm1::ToolButton3Click() {
    manager_.save_image();
}

void TForm1::ToolButton4Click() {
    manager_.recover();
}

void TForm1::ToolButton5Click() {
    manager_.update_sources();
}

void TForm1::ToolButton6Click() {
    // The dialog keeps its last result, so it is reset first; only a search accepted this time
    // refreshes the results page.
    search_dialog_.setResult(QDialog::Rejected);
    manager_.find();
    if (search_dialog_.result() != QDialog::Accepted) return;
    apply_columns(results_view_, results_);
    results_caption_.setText(to_qt(manager_.finder().label()));
    // Index 2 is Search Results, the third tab that build_bottom_pages adds.
    pages_.setCurrentIndex(2);
}

void TForm1::SelectAll1Click() {
    file_list_.show_pending();
    file_view_.selectAll();
}

void TForm1::InvertSelection1Click() {
    file_list_.show_pending();
    // Each row flips on its own: selected rows become unselected and all others become selected.
    for (int i = 0; i < file_list_.count(); ++i)
        file_list_.set_selected(file_list_.row(i), !file_list_.selected(file_list_.row(i)));
}

void TForm1::PopupMenu1Popup() {
    const QModelIndexList chosen = file_list_.selection().selectedRows();
    const file_row* row =
        chosen.isEmpty() ? nullptr : manager_.tree().row_of(file_list_.row_at(chosen.front()));
    // Both entries are set each time the menu opens: View Information needs any selected row, and
    // Set File Size needs the first selected row to be a file of a low-level scan folder.
    view_information_->setEnabled(!chosen.isEmpty());
    set_file_size_->setEnabled(row && row->item.type == FILE_ITEM_TYPE_FILE &&
                               row->item.subtype == FILE_ITEM_SUBTYPE_LOW_LEVEL_SCAN_FOLDER);
}

void TForm1::PopupMenu2Popup() {
    view_information2_->setEnabled(results_.selection().hasSelection());
}

void TForm1::open_current_row() {
    const file_row* row = manager_.tree().row_of(file_list_.row_at(file_view_.currentIndex()));
    // Only a row whose item carries a tree node that has a view node opens in the tree; any other
    // row does nothing.
    if (!row || !row->item.tree_node) return;
    const auto node = static_cast<kvl_file_item_manager::handle>(row->item.tree_node);
    if (!node->data.view_node) return;
    // Selecting the node in the tree and then activating it works as a tree click does, through
    // activate_selected.
    tree_.select(node->data.view_node);
    manager_.activate_selected();
}

void TForm1::mount_images(const QStringList& paths) {
    // Paths go to the manager one at a time, in the order given.
    for (const QString& path : paths) manager_.mount_image_file(from_qt(path));
}

}  // namespace kvl::app
