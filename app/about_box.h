#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

// The About box: the product's name and version, and the web-site and support addresses the
// settings give (each hidden while its setting is empty).
namespace kvl::app {

class about_box final : public QDialog {
    Q_OBJECT

  public:
    // The addresses are shown as links that open in the desktop's browser.
    about_box(QWidget* owner, const QString& web_site, const QString& support_page);

    QLabel& product() { return product_; }
    QLabel& version() { return version_; }
    QLabel& web_site() { return web_site_; }
    QLabel& support() { return support_; }
    QPushButton& ok_button() { return ok_; }

  private:
    QLabel product_;
    QLabel version_;
    QLabel summary_;
    QLabel web_site_;
    QLabel information_;
    QLabel support_caption_;
    QLabel support_;
    QPushButton ok_;
};

}  // namespace kvl::app
