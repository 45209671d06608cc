#include <QApplication>
#include <QIcon>
#include <QStringList>

#include "main_window.h"
#include "platform/program_files.h"

// korvalen-gui [IMAGE...]: the window, with each image given mounted (so "Open with" works).
int main(int argc, char** argv) {
    // Found before anything can replace the program's file (an upgrade while the window is open).
    kvl::platform::program_files::of_this_process();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvalen"));
    // Ties the window to its desktop entry, whose icon the desktop then shows for it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvalen.Korvalen"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.korvalen.Korvalen")));
    kvl::app::TForm1 window;
    window.showMaximized();
    QStringList images = QApplication::arguments();
    images.removeFirst();
    window.mount_images(images);
    return QApplication::exec();
}
