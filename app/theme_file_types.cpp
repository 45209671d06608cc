#include "theme_file_types.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace kvl::app {

namespace {

// Pixels at least half covered are drawn; the list's images are 16 x 16 with a plain mask.
platform::icon16 to_icon16(const QIcon& icon) {
    const QImage image = icon.pixmap(16, 16).toImage().scaled(16, 16).convertToFormat(QImage::Format_ARGB32);
    platform::icon16 out;
    for (int i = 0; i < 256; ++i) {
        const QRgb pixel = image.pixel(i % 16, i / 16);
        out.opaque[static_cast<size_t>(i)] = qAlpha(pixel) >= 128;
        out.color[static_cast<size_t>(i)] = pixel & 0xFFFFFFu;
    }
    return out;
}

}  // namespace

std::optional<platform::icon16> theme_file_types::icon(const std::u16string& extension) {
    for (const std::u16string& name : names_.icon_names(extension)) {
        const QIcon themed = QIcon::fromTheme(QString::fromStdU16String(name));
        if (!themed.isNull()) return to_icon16(themed);
    }
    return std::nullopt;
}

}  // namespace kvl::app
