#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>
#include <map>
#include <string>

#include "config/config.h"

// The in-place editors of the Options dialog's value cells. Each click in the list detaches them
// all and attaches the first that applies to the selected row's setting: a choice list, a
// true/false list, else a text box.
namespace kvl::app {

using config_items = std::map<std::u16string, conf_item>;

// The role under which a row of the Options list keeps its setting's name.
inline constexpr int SETTING_NAME_ROLE = Qt::UserRole + 1;

class base_config_item_editor {
  public:
    explicit base_config_item_editor(config_items& items) : items_(items) {}
    virtual ~base_config_item_editor() = default;
    base_config_item_editor(const base_config_item_editor&) = delete;
    base_config_item_editor& operator=(const base_config_item_editor&) = delete;

    virtual bool applies(const conf_item& item) const = 0;
    // Over the selected row's value cell when this editor applies to its setting; false otherwise.
    bool attach(QTreeWidget& list);
    void detach();
    QWidget* control() const { return control_; }

  protected:
    virtual QWidget* make_control(QWidget* parent) = 0;
    virtual void load(const conf_item& item) = 0;
    // Where the control lies, given the value cell and the columns' widths.
    virtual QRect place(const QRect& row, int first_width, int second_width) const = 0;
    // Stores a new value in the setting being edited and shows text in its row.
    void store(const std::u16string& value, const QString& text);

    conf_item* editing_ = nullptr;

  private:
    config_items& items_;
    QTreeWidgetItem* row_ = nullptr;
    // The list owns the control; the pointer clears itself if the list goes first.
    QPointer<QWidget> control_;
};

// A drop-down of the captions of the setting's choices, in key order.
class config_item_editor_array final : public base_config_item_editor {
  public:
    using base_config_item_editor::base_config_item_editor;
    bool applies(const conf_item& item) const override { return item.is_choice_list(); }

  private:
    QWidget* make_control(QWidget* parent) override;
    void load(const conf_item& item) override;
    QRect place(const QRect& row, int first_width, int second_width) const override;
    QComboBox* box_ = nullptr;
};

// A drop-down of "true" and "false".
class config_item_editor_bool final : public base_config_item_editor {
  public:
    using base_config_item_editor::base_config_item_editor;
    bool applies(const conf_item& item) const override {
        return item.value.text() == u"true" || item.value.text() == u"false";
    }

  private:
    QWidget* make_control(QWidget* parent) override;
    void load(const conf_item& item) override;
    QRect place(const QRect& row, int first_width, int second_width) const override;
    QComboBox* box_ = nullptr;
};

// A borderless line of text, read-only for a setting marked so; takes every setting.
class config_item_editor_text final : public base_config_item_editor {
  public:
    using base_config_item_editor::base_config_item_editor;
    bool applies(const conf_item&) const override { return true; }

  private:
    QWidget* make_control(QWidget* parent) override;
    void load(const conf_item& item) override;
    QRect place(const QRect& row, int first_width, int second_width) const override;
    QLineEdit* edit_ = nullptr;
};

}  // namespace kvl::app
