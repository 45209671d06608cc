/*
 * Checks the Options dialog against a `config` parsed from settings-file lines. Each test calls
 * `open` to build the dialog over the fixture's `store`, with a save callback that records every
 * saved item's line. It then drives the list with real mouse clicks and compares the groups, the
 * editors, the working copy against the applied values, and the column geometry. `open` must run
 * before any other helper, since the dialog is null until then.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "options_dialog.h"
#include "qt_text.h"

// The Options dialog on settings given as the lines of a settings file.
namespace kvl::app {
namespace {

class OptionsDialog : public ::testing::Test {
  protected:
    // Calling it again parses into the same `store` and replaces the dialog, which destroys the
    // previous one. A failed ASSERT here returns only from this helper, not from the test.
    void open(const std::u16string& lines) {
        ASSERT_TRUE(store.parse(lines));
        dialog = std::make_unique<options_dialog>(
            store,
            [this](const config& saved) {
                // Cleared on each save, so `saved_lines` holds only the items from the latest
                // save, one line per item in `saved.items` order.
                saved_lines.clear();
                for (const auto& [name, item] : saved.items) saved_lines.push_back(item.line());
                return true;
            },
            nullptr);
        dialog->show();
        // Waiting for exposure makes `visualItemRect` and the click positions below use laid-out
        // geometry rather than zero-sized rects.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // The group headers and, under each, the captions of its rows.
    std::vector<std::pair<QString, QStringList>> shown() {
        std::vector<std::pair<QString, QStringList>> groups;
        for (int g = 0; g < dialog->list().topLevelItemCount(); ++g) {
            QTreeWidgetItem* header = dialog->list().topLevelItem(g);
            QStringList rows;
            for (int r = 0; r < header->childCount(); ++r) rows << header->child(r)->text(0);
            groups.emplace_back(header->text(0), rows);
        }
        return groups;
    }
    QTreeWidgetItem* row_captioned(const QString& caption) {
        // `MatchRecursive` is needed because rows are children of group headers. A caption that is
        // not shown, such as a hidden setting, gives null.
        const auto found = dialog->list().findItems(caption, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Clicks a row's value cell, as a user does to edit it.
    QWidget* click_value(const QString& caption) {
        QTreeWidgetItem* row = row_captioned(caption);
        if (!row) return nullptr;
        QTreeWidget& list = dialog->list();
        const QRect cell = list.visualItemRect(row);
        // The x of `columnWidth(0)` + 20 lands inside the value column, for example 219 when the
        // first column is 199. The y is the row's vertical centre.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          QPoint(list.columnWidth(0) + 20, cell.center().y()));
        return dialog->active_editor();
    }

    // Declared before `dialog`, so it is destroyed after the dialog.
    config store;
    std::unique_ptr<options_dialog> dialog;
    std::vector<std::u16string> saved_lines;
};

TEST_F(OptionsDialog, GroupsComeInTheOrderTheyFirstAppearWithGeneralFirst) {
    const struct {
        const char16_t* lines;
        std::vector<std::pair<QString, QStringList>> expected;
    } cases[] = {
        {u"x|X caption|=1\r\ny|Y caption|=2\r\n", {{"General", {"X caption", "Y caption"}}}},
        {u"a|Scan:A|=1\r\nb|B|=2\r\nc|Scan:C|=3\r\n", {{"General", {"B"}}, {"Scan", {"A", "C"}}}},
        {u"a| Later :A|=1\r\nb|First:B|=2\r\nc|Hidden:C|inv=3\r\n", {{"Later", {"A"}}, {"First", {"B"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_qt(c.lines).toStdString());
        open(c.lines);
        EXPECT_EQ(shown(), c.expected);
    }
}

// Each kind of setting gets its own editor; a change goes to the working copy and its row at once.
TEST_F(OptionsDialog, EachSettingGetsTheEditorThatFitsIt) {
    open(
        u"flag|Flag|=true\r\n"
        u"mode|Mode|0`Off,1`On=1\r\n"
        u"odd|Odd|0`Off,1`On=7\r\n"
        u"word|Word|=abc\r\n"
        u"fixed|Fixed|ronly=xyz\r\n"
        u"both|Both|0`No,true`Yes=true\r\n");
    auto* flag = qobject_cast<QComboBox*>(click_value("Flag"));
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->count(), 2);
    EXPECT_EQ(flag->currentText(), QStringLiteral("true"));
    // Index 1 of the true/false pair is "false". The change reaches `edit_items` and the row text
    // without closing the editor.
    flag->setCurrentIndex(1);
    EXPECT_EQ(store.edit_items[u"flag"].value.text(), u"false");
    EXPECT_EQ(row_captioned("Flag")->text(1), QStringLiteral("false"));

    auto* mode = qobject_cast<QComboBox*>(click_value("Mode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->itemText(0), QStringLiteral("Off"));
    EXPECT_EQ(mode->itemText(1), QStringLiteral("On"));
    EXPECT_EQ(mode->currentText(), QStringLiteral("On"));
    EXPECT_EQ(row_captioned("Mode")->text(1), QStringLiteral("On"));
    mode->setCurrentIndex(0);
    EXPECT_EQ(store.edit_items[u"mode"].value.text(), u"0");
    EXPECT_EQ(row_captioned("Mode")->text(1), QStringLiteral("Off"));

    // 7 is not among the choices, so the cell is blank and the combo box opens with no current
    // item (index -1).
    EXPECT_EQ(row_captioned("Odd")->text(1), QString());
    auto* odd = qobject_cast<QComboBox*>(click_value("Odd"));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->currentIndex(), -1);
    EXPECT_EQ(odd->count(), 2);

    // A choice list wins over true/false for a value of "true".
    auto* both = qobject_cast<QComboBox*>(click_value("Both"));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->itemText(1), QStringLiteral("Yes"));

    auto* word = qobject_cast<QLineEdit*>(click_value("Word"));
    ASSERT_NE(word, nullptr);
    EXPECT_FALSE(word->isReadOnly());
    word->selectAll();
    QTest::keyClicks(word, QStringLiteral("new"));
    EXPECT_EQ(store.edit_items[u"word"].value.text(), u"new");
    EXPECT_EQ(row_captioned("Word")->text(1), QStringLiteral("new"));
    // The applied value in `items` stays "abc" until OK; only `edit_items` has changed.
    EXPECT_EQ(store.items[u"word"].value.text(), u"abc");

    auto* fixed = qobject_cast<QLineEdit*>(click_value("Fixed"));
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(fixed->isReadOnly());
    EXPECT_EQ(fixed->text(), QStringLiteral("xyz"));
}

// OK puts the working copy in force and saves every setting, the hidden ones too; Cancel drops it.
TEST_F(OptionsDialog, OkAppliesAndSavesCancelDrops) {
    open(u"word|Word|=abc\r\nsecret|Help:Secret|inv=kept\r\n");
    EXPECT_EQ(row_captioned("Secret"), nullptr);
    auto* word = qobject_cast<QLineEdit*>(click_value("Word"));
    ASSERT_NE(word, nullptr);
    word->setText(QStringLiteral("changed"));
    // Cancel leaves `items` untouched and never calls the save callback, so `saved_lines` stays
    // empty.
    dialog->cancel_button().click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(store.items[u"word"].value.text(), u"abc");
    EXPECT_TRUE(saved_lines.empty());

    // A fresh dialog over the same `store`, whose `items` still hold "abc" after the cancel.
    open(u"word|Word|=abc\r\nsecret|Help:Secret|inv=kept\r\n");
    word = qobject_cast<QLineEdit*>(click_value("Word"));
    ASSERT_NE(word, nullptr);
    word->setText(QStringLiteral("changed"));
    dialog->ok_button().click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(store.items[u"word"].value.text(), u"changed");
    // The saved lines include the hidden "secret" item exactly as it was read. The edited item is
    // written back with an empty group before its caption, as in ":Word".
    EXPECT_EQ(saved_lines,
              (std::vector<std::u16string>{u"secret|Help:Secret|inv=kept", u"word|:Word|=changed"}));
}

// The columns follow the window's width: at 420 pixels the first column is 199 (the factor lies
// just below 10/21), the list 392 and the value column 143.
TEST_F(OptionsDialog, ColumnsFollowTheWidth) {
    const options_geometry g = options_geometry::layout(420, 350);
    EXPECT_EQ(g.first_column, 199);
    EXPECT_EQ(g.list.width(), 392);
    EXPECT_EQ(g.second_column, 143);
    open(u"word|Word|=abc\r\n");
    // Subtracting the frame sizes makes the dialog's outer size 420 by 350, the same input given
    // to `layout`, so the live widths should match `g`.
    dialog->resize(420 - options_geometry::frame_width, 350 - options_geometry::frame_height);
    EXPECT_EQ(dialog->list().width(), 392);
    EXPECT_EQ(dialog->list().columnWidth(0), 199);
    EXPECT_EQ(dialog->list().columnWidth(1), 143);
    EXPECT_EQ(dialog->cancel_button().geometry().right(), dialog->list().geometry().right());
}

}  // namespace
}  // namespace kvl::app
