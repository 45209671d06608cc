#pragma once

#include <QImage>
#include <QWidget>

// The picture control of the Preview page (`Image1`): the picture centred, shrunk to fit with its
// aspect kept, never enlarged.
namespace kvl::app {

class picture_view final : public QWidget {
  public:
    explicit picture_view(QWidget* parent = nullptr);
    void set_image(QImage image);
    const QImage& image() const { return image_; }
    // Where the picture is drawn in the control.
    QRect picture_rect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
};

}  // namespace kvl::app
