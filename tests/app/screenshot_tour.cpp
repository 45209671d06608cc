// screenshot_tour OUT_DIR DEMO_IMAGE WIPED_IMAGE MEDIA_IMAGE GPT_IMAGE CARVE_IMAGE: starts the real window on
// the real core under a display (Xvfb in scripts/screenshots), clicks through its main views and writes a PNG
// of the screen for each into OUT_DIR.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "about_box.h"
#include "item_info_window.h"
#include "main_window.h"
#include "options_dialog.h"
#include "window_driver.h"

namespace {

using namespace kvl::app;
using namespace kvl::app::driver;

QString out_dir;
int failures = 0;

void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(25);
    }
}

void shoot(const char* name) {
    settle();
    const QString file = out_dir + u'/' + QString::fromLatin1(name) + QStringLiteral(".png");
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(file)) {
        std::fprintf(stderr, "screenshot_tour: cannot write %s\n", qPrintable(file));
        ++failures;
    }
}

QTreeWidgetItem* open_node(TForm1& window, QTreeWidgetItem* below, const QString& caption) {
    QTreeWidgetItem* node = below ? find_below(below, caption) : find_item(window.TreeView1(), caption);
    if (!node) {
        std::fprintf(stderr, "screenshot_tour: no node %s\n", qPrintable(caption));
        ++failures;
        return nullptr;
    }
    click(window.TreeView1(), node);
    window.file_list().show_pending();
    return node;
}

// A folder with deleted files, the log after recovering it, the search results, a text file's
// preview with its hex view.
void tour_demo(TForm1& window, const QString& demo) {
    window.mount_images({demo});
    QTreeWidgetItem* volume = open_node(window, nullptr, QFileInfo(demo).fileName());
    if (!volume) return;
    open_node(window, volume, QStringLiteral("Documents"));
    shoot("1-folder-with-deleted-files");
    window.SelectAll1Click();
    const QString folder = QDir::tempPath() + QStringLiteral("/korvalen-tour-recovered");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    choose_folder(folder.toStdString());
    window.ToolButton4Click();
    shoot("2-log-after-recovery");
    window.SelectAll1Click();
    answer_next<TForm5>([](TForm5& dialog) {
        dialog.Edit1().setText(QStringLiteral("*.txt"));
        shoot("3-search-dialog");
        press(dialog, QStringLiteral("Find"));
    });
    window.ToolButton6Click();
    shoot("4-search-results");
    open_node(window, volume, QStringLiteral("Work"));
    QTreeView& list = window.ListView1();
    for (int row = 0; row < window.file_list().count(); ++row) {
        if (window.file_list().caption(window.file_list().row(row)) != u"meeting-notes.txt") continue;
        const QRect at = list.visualRect(window.file_list().index(row, 0));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at.center());
    }
    shoot("5-preview-text-and-hex");
}

// The Options dialog with a setting being edited, the information window of a deleted file of the
// listed folder, and the About box.
void tour_small_windows(TForm1& window) {
    answer_next<options_dialog>([](options_dialog& dialog) {
        const auto rows = dialog.list().findItems(QStringLiteral("Cluster chain of deleted files"),
                                                  Qt::MatchExactly | Qt::MatchRecursive, 0);
        QTreeWidget& list = dialog.list();
        if (!rows.isEmpty())
            QTest::mouseClick(
                list.viewport(), Qt::LeftButton, {},
                QPoint(list.columnWidth(0) + 20, list.visualItemRect(rows.front()).center().y()));
        shoot("10-options-dialog");
        dialog.cancel_button().click();
    });
    window.ToolButton2Click();
    for (int row = 0; row < window.file_list().count(); ++row) {
        if (window.file_list().caption(window.file_list().row(row)) != u"old-contract.txt") continue;
        window.ListView1().selectionModel()->select(
            window.file_list().index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    answer_next<item_info_form>([](item_info_form& form) {
        shoot("11-information-window");
        form.Button1().click();
    });
    window.ViewInformation1Click();
    answer_next<about_box>([](about_box& box) {
        shoot("12-about-box");
        box.ok_button().click();
    });
    window.About1Click();
}

// A picture on the Preview page, with its hex view.
void tour_picture(TForm1& window, const QString& media) {
    window.mount_images({media});
    if (!open_node(window, nullptr, QFileInfo(media).fileName())) return;
    QTreeView& list = window.ListView1();
    for (int row = 0; row < window.file_list().count(); ++row) {
        if (window.file_list().caption(window.file_list().row(row)) != u"report.JPG") continue;
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualRect(window.file_list().index(row, 0)).center());
    }
    shoot("6-preview-picture-and-hex");
}

// The Partition Scan dialog over the disk whose table was wiped, and what it finds.
void tour_partition_scan(TForm1& window, const QString& wiped) {
    window.mount_images({wiped});
    QTreeWidgetItem* disk = open_node(window, nullptr, QFileInfo(wiped).fileName());
    if (!disk) return;
    answer_next<TForm9>([](TForm9& dialog) {
        shoot("7-partition-scan-dialog");
        press(dialog, QStringLiteral("Scan"));
    });
    open_node(window, disk, QStringLiteral("< Search for partitions >"));
    shoot("8-partitions-found");
}

// The progress window of a low-level search over a large empty image, then Cancel.
void tour_progress(TForm1& window) {
    const QString large = QDir::tempPath() + QStringLiteral("/korvalen-tour-large.img");
    std::ofstream(large.toStdString()).close();
    std::filesystem::resize_file(large.toStdString(), uintmax_t{96} << 30);  // sparse: reads as zeros
    window.mount_images({large});
    QTreeWidgetItem* image = open_node(window, nullptr, QFileInfo(large).fileName());
    if (!image) return;
    bool shot = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&shot] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* progress = dynamic_cast<qt_progress_window*>(top);
            if (!progress || !progress->isVisible() || shot) continue;
            shot = true;
            shoot("9-progress-window");
            press(*progress, QStringLiteral("Cancel"));
        }
    });
    watch.start(200);
    answer_next<QDialog>([](QDialog& dialog) { press(dialog, QStringLiteral("Scan")); });
    open_node(window, image, QStringLiteral("< Low-level file search >"));
    watch.stop();
    std::filesystem::remove(large.toStdString());
    if (!shot) {
        std::fprintf(stderr, "screenshot_tour: the progress window never showed\n");
        ++failures;
    }
}

// A GPT disk with its named partitions, and the exFAT one of them opened.
void tour_gpt_disk(TForm1& window, const QString& gpt) {
    window.mount_images({gpt});
    QTreeWidgetItem* disk = open_node(window, nullptr, QFileInfo(gpt).fileName());
    if (!disk) return;
    open_node(window, disk,
              QStringLiteral("Partition3 - Microsoft basic data \"Camera card\" (Sector: 92160)"));
    shoot("13-gpt-disk");
}

// Files found by signature, one node per type: the GIF planted in the carving image, its end zeroed
// in a copy, is found with the size its blocks reach and marked cut.
void tour_found_by_signature(TForm1& window, const QString& carve) {
    const QString copy = QDir::tempPath() + QStringLiteral("/korvalen-tour-carve.img");
    QFile::remove(copy);
    QFile::copy(carve, copy);
    QFile file(copy);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(7278592 + 200) ||
        file.write(QByteArray(151, 0)) != 151) {
        std::fprintf(stderr, "screenshot_tour: cannot damage %s\n", qPrintable(copy));
        ++failures;
        return;
    }
    file.close();
    window.mount_images({copy});
    QTreeWidgetItem* image = open_node(window, nullptr, QFileInfo(copy).fileName());
    if (!image) return;
    answer_next<QDialog>([](QDialog& dialog) { press(dialog, QStringLiteral("Scan")); });
    QTreeWidgetItem* search = open_node(window, image, QStringLiteral("< Low-level file search >"));
    if (!search) return;
    open_node(window, search, QStringLiteral(".gif (1)"));
    shoot("14-found-by-signature");
    QFile::remove(copy);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 7) {
        std::fprintf(
            stderr,
            "usage: screenshot_tour OUT_DIR DEMO_IMAGE WIPED_IMAGE MEDIA_IMAGE GPT_IMAGE CARVE_IMAGE\n");
        return 2;
    }
    out_dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out_dir);
    TForm1 window;
    // Xvfb has no window manager to maximise it.
    window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    window.show();
    settle();
    tour_demo(window, QString::fromLocal8Bit(argv[2]));
    tour_small_windows(window);
    tour_picture(window, QString::fromLocal8Bit(argv[4]));
    tour_partition_scan(window, QString::fromLocal8Bit(argv[3]));
    tour_progress(window);
    tour_gpt_disk(window, QString::fromLocal8Bit(argv[5]));
    tour_found_by_signature(window, QString::fromLocal8Bit(argv[6]));
    return failures == 0 ? 0 : 1;
}
