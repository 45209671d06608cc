#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "main_window.h"
#include "support/fixtures.h"
#include "window_driver.h"

// The real window on the real core, shown offscreen, with a fixture mounted as a user mounts it.
namespace kvl::app {

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Mounts a fixture and clicks its node, as a user opening it would.
    void open_fixture(const std::string& name) {
        window.mount_images({QString::fromStdString(test::fixture_image(name).string())});
        QTreeWidgetItem* node = driver::find_item(window.TreeView1(), QString::fromStdString(name + ".img"));
        ASSERT_NE(node, nullptr);
        driver::click(window.TreeView1(), node);
        window.file_list().show_pending();
    }
    int row_named(const std::u16string& caption) {
        for (int i = 0; i < window.file_list().count(); ++i)
            if (window.file_list().caption(window.file_list().row(i)) == caption) return i;
        return -1;
    }

    TForm1 window;
};

}  // namespace kvl::app
