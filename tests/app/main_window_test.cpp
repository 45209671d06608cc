/*
 * Drives the main window with keystrokes, mouse clicks and its toolbar handlers over mounted
 * fixture images. It checks what the window shows against the fixtures' manifests and facts,
 * recovered files by SHA-256, and the command line's JSON listing. Modal dialogs and message boxes
 * are answered by handlers armed with answer_next before the call that opens them. Zero-delay
 * timers act while a modal loop or a long run is still inside that call. show_pending comes before
 * each count of listed rows.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "items/file_types.h"
#include "main_window_fixture.h"
#include "platform/qt/mime_file_types.h"
#include "platform/source_reader.h"
#include "support/fixtures.h"
#include "support/limited_run.h"
#include "support/sha256.h"
#include "support/temp_dir.h"
#include "window_driver.h"

// The real window on the real core, driven as a user drives it.
namespace kvl::app {
namespace {

namespace fs = std::filesystem;
using namespace driver;

// On start the first page is current and the source tree offers the mount command node.
TEST_F(MainWindow, StartsWithTheWelcomeLineAndTheSources) {
    EXPECT_EQ(window.ListView3().findItems(QStringLiteral("Welcome to Korvalen"), Qt::MatchExactly).size(),
              1);
    EXPECT_EQ(window.PageControl1().currentIndex(), 0);
    EXPECT_NE(find_item(window.TreeView1(), QStringLiteral("< Click here to mount image... >")), nullptr);
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("Korvalen ")));
}

// Mount, click the volume, select everything in its root, Recover into a fresh folder: every
// live file comes back byte for byte.
TEST_F(MainWindow, RecoversTheSelectedRootOfAMountedImage) {
    open_fixture("demo-ntfs");
    // More than three rows, so the recovery below has several files to compare.
    ASSERT_GT(window.file_list().count(), 3);
    QTest::keyClick(&window.ListView1(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(window.file_list().selection().selectedRows().size(), window.file_list().count());
    test::temp_dir out;
    choose_folder(out.path());
    window.ToolButton4Click();
    int compared = 0;
    for (const test::manifest_entry& e : test::read_manifest("demo-ntfs.manifest.jsonl")) {
        if (e.folder || e.deleted || e.sha256.empty() || e.path.rfind("/$", 0) == 0) continue;
        // Manifest paths start with a slash. Dropping it makes the path relative, so
        // std::filesystem's operator/ joins it under out instead of replacing out.
        const fs::path file = out.path() / e.path.substr(1);
        ASSERT_TRUE(fs::exists(file)) << e.path;
        EXPECT_EQ(test::sha256_hex(test::read_file(file)), e.sha256) << e.path;
        ++compared;
    }
    EXPECT_GT(compared, 3);
}

// A double click (or Enter) on a folder row opens its node.
TEST_F(MainWindow, EnterOnAFolderRowOpensIt) {
    open_fixture("demo-ntfs");
    QTreeWidgetItem* before = window.TreeView1().currentItem();
    int folder = -1;
    // Takes the first folder row whose caption does not start with "$"; rows for which row_of
    // gives null are passed over.
    for (int i = 0; i < window.file_list().count() && folder < 0; ++i) {
        const file_row* row = window.manager().tree().row_of(window.file_list().row(i));
        if (row && row->is_folder() && row->caption.front() != u'$') folder = i;
    }
    ASSERT_GE(folder, 0);
    const QString caption =
        QString::fromStdU16String(window.file_list().caption(window.file_list().row(folder)));
    // Return acts on the current row. The tree's current node must then change to a node captioned
    // like that row.
    window.ListView1().setCurrentIndex(window.file_list().index(folder, 0));
    QTest::keyClick(&window.ListView1(), Qt::Key_Return);
    ASSERT_NE(window.TreeView1().currentItem(), before);
    EXPECT_EQ(window.TreeView1().currentItem()->text(0), caption);
}

// A click on a column header sorts the list; the current row and the selected rows stay with
// their files.
TEST_F(MainWindow, SortingByAHeaderKeepsTheCurrentAndTheSelectedRows) {
    open_fixture("demo-ntfs");
    platform::list_control& list = window.file_list();
    ASSERT_GT(list.count(), 4);
    const auto caption_at = [&](int row) { return list.caption(list.row(row)); };
    // The current row is the last one and the selected row is row 1, two different rows, so each
    // can be followed separately through the sort.
    const std::u16string current = caption_at(list.count() - 1);
    const std::u16string chosen = caption_at(1);
    window.ListView1().setCurrentIndex(window.file_list().index(list.count() - 1, 0));
    window.file_list().selection().select(window.file_list().index(1, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QHeaderView* header = window.ListView1().header();
    std::vector<std::vector<std::u16string>> orders;
    for (int click = 0; click < 2; ++click) {
        // Clicks 5 pixels inside the name column's header section, at half the header's height.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(COLUMN_NAME) + 5, header->height() / 2));
        EXPECT_EQ(caption_at(window.ListView1().currentIndex().row()), current);
        const QModelIndexList selected = window.file_list().selection().selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(caption_at(selected.front().row()), chosen);
        EXPECT_TRUE(list.selected(list.row(selected.front().row())));
        orders.emplace_back();
        for (int i = 0; i < list.count(); ++i) orders.back().push_back(caption_at(i));
    }
    // The second click reverses the first.
    EXPECT_TRUE(std::equal(orders[0].begin(), orders[0].end(), orders[1].rbegin()));
}

// "View Information" needs a selected entry; "Set File Size" a low-level search hit.
TEST_F(MainWindow, PopupEntriesFollowTheSelection) {
    open_fixture("demo-ntfs");
    const auto entry = [this](const char* caption) {
        for (QAction* a : window.PopupMenu1().actions())
            if (a->text() == QString::fromLatin1(caption)) return a;
        return static_cast<QAction*>(nullptr);
    };
    // With nothing selected, both entries must be disabled once PopupMenu1Popup has refreshed
    // them.
    window.file_list().selection().clear();
    window.PopupMenu1Popup();
    EXPECT_FALSE(entry("View Information")->isEnabled());
    EXPECT_FALSE(entry("Set File Size")->isEnabled());
    int file = -1;
    for (int i = 0; i < window.file_list().count() && file < 0; ++i) {
        const file_row* row = window.manager().tree().row_of(window.file_list().row(i));
        // An ordinary file row, not a low-level search hit, so only View Information turns on.
        if (row && !row->is_folder() && row->item.type == FILE_ITEM_TYPE_FILE) file = i;
    }
    ASSERT_GE(file, 0);
    window.file_list().set_selected(window.file_list().row(file), true);
    window.PopupMenu1Popup();
    EXPECT_TRUE(entry("View Information")->isEnabled());
    EXPECT_FALSE(entry("Set File Size")->isEnabled());
}

// Closing is refused with the wait message while a recovery runs, and allowed after it.
TEST_F(MainWindow, ClosingWaitsForARecovery) {
    open_fixture("demo-ntfs");
    window.SelectAll1Click();
    test::temp_dir out;
    bool tried = false;
    bool closed_while_busy = true;
    QString told;
    // Everything below runs inside ToolButton4Click. The folder dialog is answered, then a
    // zero-delay timer fires from the event loop while the recovery runs. It arms an answer for
    // the wait message and tries to close.
    answer_next<QFileDialog>([&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(out.path().string()));
        static_cast<QDialog&>(dialog).accept();
        QTimer::singleShot(0, [&] {
            answer_next<QMessageBox>([&](QMessageBox& box) {
                told = box.text();
                box.accept();
            });
            // Recorded so the test can assert that the close was tried during a run, not after
            // one.
            tried = window.manager().busy();
            closed_while_busy = window.close();
        });
    });
    window.ToolButton4Click();
    ASSERT_TRUE(tried);
    EXPECT_FALSE(closed_while_busy);
    EXPECT_EQ(told, QStringLiteral("Please wait for action completed or press <Esc> to cancel action"));
    EXPECT_TRUE(window.isVisible());
    // ToolButton4Click has returned, so the recovery is over and the same close now succeeds.
    EXPECT_TRUE(window.close());
}

// Esc during a listing stops it: fewer rows than the whole folder.
TEST_F(MainWindow, EscStopsAListing) {
    open_fixture("demo-ntfs");
    // whole is the row count of the root's complete listing made by open_fixture.
    const int whole = window.file_list().count();
    QTreeWidgetItem* root = window.TreeView1().currentItem();
    ASSERT_NE(root, nullptr);
    QTimer esc;
    // A 0 ms timer fires on each pass of the event loop. Esc is sent only while an activation
    // runs, so it lands in the middle of the listing.
    QObject::connect(&esc, &QTimer::timeout, [this] {
        if (window.manager().activation_running()) QTest::keyClick(&window.ListView1(), Qt::Key_Escape);
    });
    esc.start(0);
    // Clicking the already open root lists it again, this time with the timer running.
    click(window.TreeView1(), root);
    esc.stop();
    window.file_list().show_pending();
    EXPECT_LT(window.file_list().count(), whole);
}

// The "Type" column names a file's type as the desktop's MIME database does, and the command
// line's listing names it alike.
TEST_F(MainWindow, TheTypeColumnNamesTypesAsTheCommandLineDoes) {
    open_fixture("demo-ntfs");
    QTreeWidgetItem* documents = find_item(window.TreeView1(), QStringLiteral("Documents"));
    ASSERT_NE(documents, nullptr);
    click(window.TreeView1(), documents);
    QTreeWidgetItem* work = find_below(documents, QStringLiteral("Work"));
    ASSERT_NE(work, nullptr);
    click(window.TreeView1(), work);
    window.file_list().show_pending();
    // Runs the command-line binary from the build directory on the same image and folder, passing
    // a limit of 60 to run_limited.
    const test::limited_result listed =
        test::run_limited({KORVALEN_BIN_DIR "/korvalen", "ls", "--json",
                           test::fixture_image("demo-ntfs").string(), "/Documents/Work"},
                          60);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    std::map<std::u16string, std::u16string> command_line;
    std::istringstream lines(listed.out);
    // Each output line is one JSON object. Its name and type are turned from UTF-8 into UTF-16 to
    // compare with the list's texts.
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json row = nlohmann::json::parse(line);
        command_line[utf8_to_utf16(row.at("name").get<std::string>())] =
            utf8_to_utf16(row.at("type").get<std::string>());
    }
    platform::mime_file_types database;
    for (const std::u16string name : {u"meeting-notes.txt", u"budget-2024.csv"}) {
        const int row = row_named(name);
        ASSERT_GE(row, 0) << utf16_to_utf8(name);
        // Sub-item 1 is the Type column.
        const std::u16string shown = window.file_list().sub_item(window.file_list().row(row), 1);
        EXPECT_EQ(shown, command_line[name]) << utf16_to_utf8(name);
        // A name whose extension the MIME database does not describe is expected to show "none".
        EXPECT_EQ(shown, database.description(extension_of(name)).value_or(u"none")) << utf16_to_utf8(name);
    }
}

// On a dark theme the tree's navy commands are drawn light, with their hue kept.
TEST_F(MainWindow, CommandCaptionsStayReadableOnADarkPalette) {
    // The dark palette is set before the image is mounted, so the command nodes are drawn with it
    // from the start.
    QPalette dark = window.TreeView1().palette();
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    window.TreeView1().setPalette(dark);
    open_fixture("demo-ntfs");
    // With no selection, no highlight covers the command row's colours.
    window.TreeView1().clearSelection();
    QTreeWidgetItem* command = find_item(window.TreeView1(), QStringLiteral("< Low-level file search >"));
    ASSERT_NE(command, nullptr);
    const QImage drawn =
        window.TreeView1().viewport()->grab(window.TreeView1().visualItemRect(command)).toImage();
    // Starts at black and keeps the lightest pixel of the command's row.
    QColor brightest(Qt::black);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (QColor(drawn.pixel(x, y)).lightness() > brightest.lightness()) brightest = drawn.pixel(x, y);
    EXPECT_GT(brightest.lightness(), 150);
    // Lightness above 150 means the text is drawn light; more blue than red means the navy hue was
    // kept.
    EXPECT_GT(brightest.blue(), brightest.red());
}

// Find with a mask over the selected root: the results page lists the matches, and Recover from
// it writes each one whole.
TEST_F(MainWindow, TheSearchDialogFindsAndItsResultsRecover) {
    open_fixture("demo-ntfs");
    window.SelectAll1Click();
    // Armed before ToolButton6Click, which shows the dialog; the handler types the mask and
    // presses Find.
    answer_next<TForm5>([](TForm5& dialog) {
        dialog.Edit1().setText(QStringLiteral("*.txt"));
        ASSERT_TRUE(press(dialog, QStringLiteral("Find")));
    });
    window.ToolButton6Click();
    // Page 2 of PageControl1 holds the search results.
    EXPECT_EQ(window.PageControl1().currentIndex(), 2);
    EXPECT_TRUE(window.Label5().text().contains(QStringLiteral(" => Found ")))
        << window.Label5().text().toStdString();
    window.results().show_pending();
    ASSERT_GT(window.results().count(), 0);
    std::map<std::string, std::string> expected;
    // Keys are bare file names, since the matches are looked for directly inside the output
    // folder.
    for (const test::manifest_entry& e : test::read_manifest("demo-ntfs.manifest.jsonl"))
        if (!e.folder && !e.deleted && e.path.size() > 4 && e.path.substr(e.path.size() - 4) == ".txt")
            expected[e.path.substr(e.path.rfind('/') + 1)] = e.sha256;
    // The file list's selection is emptied and the results list's is full, so Recover can only be
    // acting on the results.
    window.file_list().selection().clear();
    window.ListView2().selectAll();
    test::temp_dir out;
    choose_folder(out.path());
    window.ToolButton4Click();
    int compared = 0;
    for (const auto& [name, sha] : expected) {
        const fs::path file = out.path() / name;
        // Names that were not written are skipped, but at least one match must come back whole.
        if (!fs::exists(file)) continue;
        EXPECT_EQ(test::sha256_hex(test::read_file(file)), sha) << name;
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// The Partition Scan dialog refuses a start of 100 % and keeps open; from 0 it finds every boot
// sector of the disk whose table was wiped.
TEST_F(MainWindow, ThePartitionScanFindsThePartitionsOfAWipedTable) {
    window.mount_images({QString::fromStdString(test::fixture_image("search-wiped").string())});
    QTreeWidgetItem* disk = find_item(window.TreeView1(), QStringLiteral("search-wiped.img"));
    ASSERT_NE(disk, nullptr);
    click(window.TreeView1(), disk);
    QTreeWidgetItem* command = find_below(disk, QStringLiteral("< Search for partitions >"));
    ASSERT_NE(command, nullptr);
    QString refused;
    // The dialog handler types 100 and presses Scan, and the refusal box that follows is answered
    // and its text kept. A zero-delay timer then types 0,00 into the still open dialog and presses
    // Scan again.
    answer_next<TForm9>([&refused](TForm9& dialog) {
        answer_next<QMessageBox>([&refused, &dialog](QMessageBox& box) {
            refused = box.text();
            box.accept();
            QTimer::singleShot(0, [&dialog] {
                // The value is written with a decimal comma.
                dialog.Edit1().setText(QStringLiteral("0,00"));
                EXPECT_TRUE(press(dialog, QStringLiteral("Scan")));
            });
        });
        dialog.Edit1().setText(QStringLiteral("100"));
        EXPECT_TRUE(press(dialog, QStringLiteral("Scan")));
    });
    click(window.TreeView1(), command);
    EXPECT_EQ(refused, QStringLiteral("Please enter value from 0 to 99 (%)"));
    std::ifstream in(test::fixture_source_dir() / "search-wiped.partitions.json");
    const nlohmann::json facts = nlohmann::json::parse(in);
    int found = 0;
    for (const auto& boot : facts.at("boot_sectors")) {
        // Backup boot sectors are not listed as partitions, so only the others are looked for.
        if (boot.at("backup").get<bool>()) continue;
        // The caption has two spaces after Partition, as the window writes it.
        const QString caption = QStringLiteral("Partition  - %1 (Sector: %2)")
                                    .arg(QString::fromStdString(boot.at("fs").get<std::string>()))
                                    .arg(boot.at("sector").get<int64_t>());
        EXPECT_NE(find_below(command, caption), nullptr) << caption.toStdString();
        ++found;
    }
    // The facts file must list four non-backup boot sectors, and each must appear under the
    // command node.
    EXPECT_EQ(found, 4);
}

// Tab walks from the tree through the file list to the bottom pages, and every control it reaches
// has a name a screen reader can say; the menu key opens the file list's pop-up menu.
TEST_F(MainWindow, TheKeyboardReachesEveryControlAndEachHasAName) {
    open_fixture("demo-ntfs");
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.TreeView1().setFocus();
    QList<QWidget*> reached;
    // Presses Tab at most 40 times. It stops at the first widget reached twice, where the focus
    // chain has closed, or when nothing has focus.
    for (int i = 0; i < 40; ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || reached.contains(focused)) break;
        reached.append(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_TRUE(reached.contains(&window.TreeView1()));
    EXPECT_TRUE(reached.contains(&window.ListView1()));
    EXPECT_TRUE(reached.contains(&window.ListView3()));
    for (QWidget* control : reached) {
        // Every control that was reached needs a non-empty accessible name.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << control->metaObject()->className();
    }
    bool opened = false;
    // The check runs from a timer 100 ms later and closes the menu, so the test does not wait on a
    // menu that runs its own loop.
    QTimer::singleShot(100, [&] {
        opened = QApplication::activePopupWidget() == &window.PopupMenu1();
        window.PopupMenu1().close();
    });
    window.ListView1().setCurrentIndex(window.file_list().index(0, 0));
    // The menu key reaches a widget as the desktop's keyboard context-menu event.
    const QPoint at(10, 10);
    // Sent to the viewport, where the view receives context-menu events, with the local and global
    // positions of the same point.
    QContextMenuEvent menu_key(QContextMenuEvent::Keyboard, at,
                               window.ListView1().viewport()->mapToGlobal(at));
    QApplication::sendEvent(window.ListView1().viewport(), &menu_key);
    EXPECT_TRUE(opened);
}

// A source whose every read takes a quarter of a second, as a failing disk's may: while the
// window opens it, its timers and repaints go on, and Esc is taken.
class slow_reader final : public platform::source_reader {
  public:
    // Sleeps 250 ms before each read, then reads the whole range.
    int64_t read_at(const platform::os_file& file, int64_t offset, uint8_t* data, int64_t size) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return file.read_full_at(offset, data, size);
    }
};

TEST(SlowSource, KeepsTheWindowPainting) {
    slow_reader slow;
    const platform::scoped_reader scope(slow);
    // Built here, not by the MainWindow fixture, so the slow reader is already in place when the
    // window is created.
    TForm1 window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
    // Ticks every 10 ms, and can only count while the event loop keeps running through the mount
    // and the click.
    clock.start(10);
    QElapsedTimer took;
    took.start();
    window.mount_images({QString::fromStdString(test::fixture_image("fat12").string())});
    QTreeWidgetItem* node = find_item(window.TreeView1(), QStringLiteral("fat12.img"));
    ASSERT_NE(node, nullptr);
    click(window.TreeView1(), node);
    clock.stop();
    // At least a few reads were made, each a quarter of a second; the clock ticked through them.
    ASSERT_GT(took.elapsed(), 500);
    // Demands more than a quarter of the ticks a free loop would give: 1000 ms elapsed allows 100
    // ticks, so more than 25 are needed.
    EXPECT_GT(ticks, took.elapsed() / 10 / 4);
}

TEST(MainWindowLayout, TheTreeTakesTwoSeventhsOfTheWidthTruncated) {
    EXPECT_EQ(TForm1::tree_width(700), 199);
    // 1024 × 2 / 7 is 292.57, which is kept as 292.
    EXPECT_EQ(TForm1::tree_width(1024), 292);
}

}  // namespace
}  // namespace kvl::app
