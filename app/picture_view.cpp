/*
 * Holds the image to show and paints it into the rectangle that picture_rect works out; set_image
 * repaints.
 */
#include "picture_view.h"

#include <QPainter>

namespace kvl::app {

picture_view::picture_view(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Picture preview"));
    setObjectName(QStringLiteral("Image1"));
    setMinimumSize(16, 16);
}

void picture_view::set_image(QImage image) {
    image_ = std::move(image);
    update();
}

QRect picture_view::picture_rect() const {
    QSize size = image_.size();
    // An 800 by 600 picture in a 400 by 400 control becomes 400 by 300 at (0,50); a 100 by 50
    // picture keeps its size.
    if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
    return {QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

void picture_view::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(picture_rect(), image_);
}

}  // namespace kvl::app
