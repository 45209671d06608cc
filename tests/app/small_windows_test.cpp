#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "about_box.h"
#include "config/config.h"
#include "core/format.h"
#include "core/text.h"
#include "core/version.h"
#include "main_window_fixture.h"
#include "options_dialog.h"
#include "qt_text.h"
#include "support/temp_dir.h"
#include "window_driver.h"

// View Information, Change File Size and the About box, from the real window on real fixtures.
namespace kvl::app {
namespace {

namespace fs = std::filesystem;
using namespace driver;

class SmallWindows : public MainWindow {
  protected:
    void select_row(int row) {
        window.file_list().selection().clear();
        window.ListView1().selectionModel()->select(window.file_list().index(row, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    const file_row* row(int index) { return window.manager().tree().row_of(window.file_list().row(index)); }
    // The text of the message box the next action shows, which is then closed.
    QString next_box_text(const std::function<void()>& action) {
        QString text;
        answer_next<QMessageBox>([&](QMessageBox& box) {
            text = box.text();
            box.accept();
        });
        action();
        return text;
    }
    // Opens a node's folder below the fixture's node by its path of captions.
    void open_path(const QStringList& path) {
        QTreeWidgetItem* node = nullptr;
        for (const QString& caption : path) {
            node = node ? find_below(node, caption) : find_item(window.TreeView1(), caption);
            ASSERT_NE(node, nullptr) << caption.toStdString();
            click(window.TreeView1(), node);
        }
        window.file_list().show_pending();
    }
    // Runs the low-level search of the open fixture and lists the JPEG pictures it found.
    void list_found_pictures(const QString& image) {
        QTreeWidgetItem* command =
            find_below(find_item(window.TreeView1(), image), QStringLiteral("< Low-level file search >"));
        ASSERT_NE(command, nullptr);
        answer_next<QDialog>([](QDialog& dialog) { press(dialog, QStringLiteral("Scan")); });
        click(window.TreeView1(), command);
        QTreeWidgetItem* pictures = nullptr;
        for (int i = 0; i < command->childCount() && !pictures; ++i)
            if (command->child(i)->text(0).startsWith(QStringLiteral(".jpg"))) pictures = command->child(i);
        ASSERT_NE(pictures, nullptr);
        click(window.TreeView1(), pictures);
        window.file_list().show_pending();
    }
};

// A deleted file of an NTFS listing shows its record in three panes, titled with its name; Esc
// closes the window.
TEST_F(SmallWindows, AnNtfsEntryShowsItsRecordInThreePanes) {
    open_fixture("demo-ntfs");
    open_path({"demo-ntfs.img", "Documents", "Work"});
    const int deleted = row_named(u"old-contract.txt");
    ASSERT_GE(deleted, 0);
    ASSERT_TRUE(row(deleted)->item.deleted);
    select_row(deleted);
    const file_item item = row(deleted)->item;
    bool shown = false;
    answer_next<item_info_form>([&](item_info_form& form) {
        shown = true;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("old-contract.txt"));
        EXPECT_EQ(form.Memo1().toPlainText(), item_info_window::pane_text(item_info_text(item, false)));
        EXPECT_TRUE(form.Memo2().toPlainText().contains(QStringLiteral("magic=1162627398")));
        EXPECT_TRUE(form.Memo3().toPlainText().contains(QStringLiteral("old-contract.txt")));
        EXPECT_TRUE(form.Memo3().toPlainText().contains(QStringLiteral("type: AT_DATA")));
        EXPECT_FALSE(form.Memo2().toPlainText().contains(u'\r'));
        EXPECT_EQ(form.Memo1().lineWrapMode(), QPlainTextEdit::NoWrap);
        EXPECT_TRUE(form.Memo3().isReadOnly());
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    window.ViewInformation1Click();
    EXPECT_TRUE(shown);
}

// What an NTFS listing did not give (a FAT file, a hit of a search, "Lost files") shows a short
// summary in a box.
TEST_F(SmallWindows, OtherEntriesShowASummaryInABox) {
    open_fixture("demo-ntfs");
    const int lost = row_named(u"Lost files");
    ASSERT_GE(lost, 0);
    select_row(lost);
    EXPECT_EQ(next_box_text([&] { window.ViewInformation1Click(); }),
              to_qt(item_info_text(row(lost)->item, true)));
    list_found_pictures("demo-ntfs.img");
    ASSERT_GT(window.file_list().count(), 0);
    select_row(0);
    EXPECT_TRUE(
        next_box_text([&] { window.ViewInformation1Click(); }).contains(QStringLiteral("Subtype:\t\t")));

    open_fixture("fat12");
    ASSERT_GT(window.file_list().count(), 0);
    int file = 0;
    while (file < window.file_list().count() && row(file)->is_folder()) ++file;
    ASSERT_LT(file, window.file_list().count());
    select_row(file);
    EXPECT_EQ(next_box_text([&] { window.ViewInformation1Click(); }),
              to_qt(item_info_text(row(file)->item, true)));
}

// A result of Find that came from an NTFS listing is still an NTFS entry: its record shows, from
// the pop-up or a middle click.
TEST_F(SmallWindows, ASearchResultFromAnNtfsListingShowsItsRecord) {
    open_fixture("demo-ntfs");
    window.SelectAll1Click();
    answer_next<TForm5>([](TForm5& dialog) {
        dialog.Edit1().setText(QStringLiteral("notes.txt"));
        press(dialog, QStringLiteral("Find"));
    });
    window.ToolButton6Click();
    window.results().show_pending();
    ASSERT_GT(window.results().count(), 0);
    QString title;
    answer_next<item_info_form>([&](item_info_form& form) {
        title = form.windowTitle();
        form.Button1().click();
    });
    const QRect first = window.ListView2().visualRect(window.results().index(0, 0));
    QTest::mouseClick(window.ListView2().viewport(), Qt::MiddleButton, {}, first.center());
    EXPECT_EQ(title, QStringLiteral("notes.txt"));
}

// Set File Size gives every selected hit the size entered, in whole MiB; what a recovery writes
// stays the length the hit was found with.
TEST_F(SmallWindows, SetFileSizeChangesWhatTheSelectedHitsShow) {
    open_fixture("demo-ntfs");
    list_found_pictures("demo-ntfs.img");
    ASSERT_GE(window.file_list().count(), 3);
    const int64_t found_length = row(0)->item.value2;
    window.ListView1().selectionModel()->select(
        window.file_list().index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window.ListView1().selectionModel()->select(window.file_list().index(1, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QString offered;
    answer_next<TForm8>([&](TForm8& dialog) {
        offered = dialog.Edit1().text();
        dialog.Edit1().setText(QStringLiteral("10"));
        dialog.Button1().click();
    });
    window.Setfilesize1Click();
    // A hit under 1 MiB (a found picture is its own size) is offered 1.
    EXPECT_EQ(offered, QString::number(std::max<int64_t>(
                           row(0)->size == 10485760 ? found_length / 1048576 : row(0)->size / 1048576, 1)));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(row(i)->size, 10485760);
        EXPECT_EQ(window.file_list().sub_item(window.file_list().row(i), 0), format_size_kb(10485760));
    }
    EXPECT_NE(row(2)->size, 10485760);
    EXPECT_EQ(row(0)->item.value2, found_length);

    window.ListView1().selectionModel()->select(
        window.file_list().index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    test::temp_dir out;
    choose_folder(out.path());
    window.ToolButton4Click();
    int64_t written = -1;
    for (const auto& entry : fs::recursive_directory_iterator(out.path()))
        if (entry.is_regular_file()) written = static_cast<int64_t>(entry.file_size());
    EXPECT_EQ(written, found_length);
}

// Change refuses what is not a size (blanks around a 0 too) and keeps the dialog open.
TEST_F(SmallWindows, ChangeRefusesWhatIsNotASize) {
    TForm8& dialog = window.ChangeFileSize();
    for (const char* text : {" 0 ", "", "  ", "-3", "abc", "99999999999"}) {
        SCOPED_TRACE(text);
        dialog.show();
        dialog.Edit1().setText(QString::fromLatin1(text));
        EXPECT_EQ(next_box_text([&] { dialog.Button1Click(); }),
                  QStringLiteral("Please enter a valid value"));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.accepted);
    }
    dialog.Edit1().setText(QStringLiteral(" 12 "));
    dialog.Button1Click();
    EXPECT_TRUE(dialog.accepted);
    EXPECT_EQ(dialog.mebibytes(), 12);
}

// The About box names the program and its version; an address shows only when the settings give one.
TEST_F(SmallWindows, TheAboutBoxShowsTheAddressesTheSettingsGive) {
    {
        about_box box(&window, QString(), QString());
        EXPECT_EQ(box.windowTitle(), QStringLiteral("About Korvalen ..."));
        EXPECT_EQ(box.product().text(), QStringLiteral("Korvalen"));
        EXPECT_EQ(box.version().text(), QStringLiteral("Version ") + QString::fromLatin1(version_text));
        box.show();
        EXPECT_FALSE(box.web_site().isVisible());
        EXPECT_FALSE(box.support().isVisible());
    }
    const conf_item web_site = app_config().items[u"help.web_site"];
    const conf_item support = app_config().items[u"help.support_page"];
    app_config().items[u"help.web_site"].value = any_type(u"https://example.org/korvalen");
    app_config().items[u"help.support_page"].value = any_type(u"example.org/help");
    bool shown = false;
    answer_next<about_box>([&](about_box& box) {
        shown = true;
        EXPECT_TRUE(box.web_site().isVisible());
        EXPECT_TRUE(box.web_site().text().contains(QStringLiteral("href=\"https://example.org/korvalen\"")));
        EXPECT_TRUE(box.support().isVisible());
        EXPECT_TRUE(box.support().text().contains(QStringLiteral("href=\"http://example.org/help\"")));
        EXPECT_TRUE(box.web_site().openExternalLinks());
        box.ok_button().click();
    });
    window.About1Click();
    app_config().items[u"help.web_site"] = web_site;
    app_config().items[u"help.support_page"] = support;
    EXPECT_TRUE(shown);
}

// Points the user's configuration folder somewhere else for one test.
class scoped_config_home {
  public:
    explicit scoped_config_home(const fs::path& folder) {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~scoped_config_home() {
        if (saved_.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    }

  private:
    std::string saved_;
};

// Options' OK puts a change in force and writes it into the user's settings file, making its
// folder; the file shipped beside the program stays as installed.
TEST_F(SmallWindows, OptionsSaveIntoTheUsersFileOnly) {
    test::temp_dir home;
    const scoped_config_home config_home(home.path());
    const fs::path shipped = fs::path(KORVALEN_BIN_DIR) / "settings.ini";
    const std::vector<uint8_t> shipped_before = test::read_file(shipped);
    const conf_item kept = app_config().items[u"storage.sector_retries"];
    answer_next<options_dialog>([](options_dialog& dialog) {
        const auto rows =
            dialog.list().findItems(QStringLiteral("Times a sector that cannot be read is tried again"),
                                    Qt::MatchExactly | Qt::MatchRecursive, 0);
        ASSERT_EQ(rows.size(), 1);
        QTreeWidget& list = dialog.list();
        list.scrollToItem(rows.front());
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          QPoint(list.columnWidth(0) + 20, list.visualItemRect(rows.front()).center().y()));
        auto* edit = qobject_cast<QLineEdit*>(dialog.active_editor());
        ASSERT_NE(edit, nullptr);
        edit->setText(QStringLiteral("3"));
        dialog.ok_button().click();
    });
    QTest::keyClick(&window, Qt::Key_F12);
    const int32_t retries = app_config().get(u"storage.sector_retries").as_int();
    app_config().items[u"storage.sector_retries"] = kept;
    EXPECT_EQ(retries, 3);
    const fs::path saved = home.path() / "korvalen" / "settings.ini";
    ASSERT_TRUE(fs::exists(saved));
    config reread;
    ASSERT_TRUE(reread.load(utf8_to_utf16(saved.string())));
    EXPECT_EQ(reread.get(u"storage.sector_retries").as_int(), 3);
    EXPECT_EQ(reread.items.size(), app_config().items.size());
    EXPECT_EQ(test::read_file(shipped), shipped_before);
}

// Catches what the window hands the desktop to open.
class url_catcher : public QObject {
    Q_OBJECT

  public Q_SLOTS:
    void open(const QUrl& url) { opened = url; }

  public:
    QUrl opened;
};

// F1 and the Help button open the manual installed beside the program.
TEST_F(SmallWindows, HelpOpensTheManualBesideTheProgram) {
    url_catcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const fs::path manual = fs::path(KORVALEN_BIN_DIR) / "manual" / "index.html";
    EXPECT_TRUE(fs::exists(manual));
    const QUrl expected = QUrl::fromLocalFile(QString::fromStdString(manual.string()));
    QTest::keyClick(&window, Qt::Key_F1);
    EXPECT_EQ(catcher.opened, expected);
    catcher.opened.clear();
    window.findChild<QAction*>(QStringLiteral("ToolButton8"))->trigger();
    EXPECT_EQ(catcher.opened, expected);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

}  // namespace
}  // namespace kvl::app

#include "small_windows_test.moc"
