/*
 * Builds the shared icon list: fixed entries at the indexes the core's IMAGE_ constants name, then
 * file-type icons appended by add. Each named icon comes from the desktop theme, else from the
 * style's standard pixmap listed for that name, else from the generic file icon. Deleted entries
 * reuse the folder and file icons, made pale.
 */
#include "tree_images.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <utility>

#include "items/file_row.h"
#include "items/source_list.h"

namespace kvl::app {

namespace {

struct fallback {
    const char* theme_name;
    QStyle::StandardPixmap standard;
};

// Looked up by exact theme name, only when the theme has no icon of that name.
constexpr fallback fallbacks[] = {
    {"drive-harddisk", QStyle::SP_DriveHDIcon},
    {"drive-removable-media", QStyle::SP_DriveFDIcon},
    {"folder", QStyle::SP_DirIcon},
    {"folder-open", QStyle::SP_DirOpenIcon},
    {"text-x-generic", QStyle::SP_FileIcon},
    {"media-optical", QStyle::SP_DriveCDIcon},
    {"user-trash", QStyle::SP_TrashIcon},
    {"edit-find", QStyle::SP_FileDialogContentsView},
    {"document-save", QStyle::SP_DialogSaveButton},
    {"view-refresh", QStyle::SP_BrowserReload},
    {"help-contents", QStyle::SP_DialogHelpButton},
    {"preferences-system", QStyle::SP_FileDialogDetailedView},
    {"document-open", QStyle::SP_DialogOpenButton},
    {"edit-undo", QStyle::SP_ArrowBack},
    {"dialog-information", QStyle::SP_MessageBoxInformation},
    {"dialog-error", QStyle::SP_MessageBoxCritical},
};

// A picture of a deleted entry: the same icon, pale.
QIcon pale(const QIcon& icon) {
    QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&image);
    // DestinationIn keeps the picture but multiplies each pixel's alpha by 110/255, so an opaque
    // pixel ends near 43% opacity.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(image.rect(), QColor(0, 0, 0, 110));
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

QIcon from_icon16(const platform::icon16& icon) {
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int i = 0; i < 256; ++i) {
        const uint32_t rgb = icon.color[static_cast<size_t>(i)];
        // Opaque pixels get full alpha and the rest zero, the plain mask that to_icon16 produces.
        image.setPixel(i % 16, i / 16, (icon.opaque[static_cast<size_t>(i)] ? 0xFF000000u : 0u) | rgb);
    }
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace

QIcon theme_icon(const char* name) {
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(name));
    if (!themed.isNull()) return themed;
    for (const fallback& f : fallbacks)
        if (qstrcmp(f.theme_name, name) == 0) return QApplication::style()->standardIcon(f.standard);
    // A name neither in the theme nor in the table gets the generic file picture.
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

// Every fixed index up to IMAGE_LAST_IN_ORDER starts as the generic file icon, so any not set
// below still draws a file.
tree_images::tree_images() : icons_(IMAGE_LAST_IN_ORDER + 1, theme_icon("text-x-generic")) {
    icons_[IMAGE_FOUND_PARTITION] = theme_icon("media-optical");
    icons_[IMAGE_VOLUME] = theme_icon("drive-harddisk");
    icons_[IMAGE_DRIVE] = theme_icon("drive-harddisk");
    icons_[IMAGE_DISK_IMAGE] = theme_icon("media-optical");
    icons_[IMAGE_FOLDER_SELECTED] = theme_icon("folder-open");
    icons_[IMAGE_FOLDER] = theme_icon("folder");
    icons_[IMAGE_DELETED_FOLDER] = pale(theme_icon("folder"));
    icons_[IMAGE_DELETED_FILE] = pale(theme_icon("text-x-generic"));
    icons_[IMAGE_FILE] = theme_icon("text-x-generic");
    icons_[IMAGE_UNKNOWN_FOUND_FILE] = theme_icon("text-x-generic");
    icons_[IMAGE_LAST_IN_ORDER] = theme_icon("user-trash");
}

int tree_images::add(const platform::icon16& icon) {
    // Appended icons follow the fixed ones; the first add returns IMAGE_LAST_IN_ORDER + 1.
    icons_.push_back(from_icon16(icon));
    return static_cast<int>(icons_.size()) - 1;
}

QIcon tree_images::icon(int index) const {
    return index >= 0 && index < count() ? icons_[static_cast<size_t>(index)] : QIcon();
}

}  // namespace kvl::app
