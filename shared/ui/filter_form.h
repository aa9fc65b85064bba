// "File List Filter" and the small editors of its fields. The editors are named dialogs of the
// UI port, so the filter dialog's logic runs with scripted answers in tests.
#pragma once

#include "shared/filter/filter_spec.h"
#include "shared/ui/user_interface_port.h"

#include <QDialog>
#include <QLabel>

#include <array>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tw::shared {
class SettingsStore;
}

namespace tw::ui {

class QtUiPort;

// Names under which the field editors are registered with the port.
inline constexpr const char* kFilterTypeDialog = "FilterType";
inline constexpr const char* kFilterStatusDialog = "FilterStatus";
inline constexpr const char* kFilterDoubleDialog = "FilterDouble";
inline constexpr const char* kFilterAttrDialog = "FilterAttr";
inline constexpr const char* kFilterFlagsDialog = "FilterFlags";
inline constexpr const char* kFilterNSDialog = "FilterNS";

// A field whose editor turns one value text into another (type, status, attributes, flags,
// namespace).
struct FilterValueData : DialogData {
    std::string value;
};

// The two-bound editor. `dateFormat` empty means a number range.
struct FilterRangeData : DialogData {
    std::string caption, lowPrompt, highPrompt;
    std::string dateFormat;
    std::string low, high;
    bool cleared = false;  // "Clear": the field becomes empty
};

void RegisterFilterDialogs(QtUiPort& port);

// A raised panel that takes the focus and opens its editor on a click, Enter or Space.
class FilterFieldButton : public QLabel {
    Q_OBJECT
public:
    FilterFieldButton(const QString& caption, int tag, QWidget* parent);
    int tag() const { return tag_; }
signals:
    void activated(int tag);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void setBold(bool bold);
    int tag_;
};

class TFilterForm : public QDialog {
    Q_OBJECT
public:
    // Loads the module's saved filters from `store`; they are written back when the form is
    // destroyed (or storeSavedFilters is called) if they changed.
    TFilterForm(tw::filter::FilterModule module, UiPort& port, tw::shared::SettingsStore& store,
                QWidget* parent = nullptr);
    ~TFilterForm() override;

    tw::filter::FilterModule module() const { return module_; }
    // The filter in force since the last OK (everything passes before the first).
    const tw::filter::ActiveFilter& activeFilter() const { return active_; }
    tw::filter::FilterValues values() const;
    void setValues(const tw::filter::FilterValues& values);
    QString valueText(int field) const;

    // The handlers, callable from tests.
    void openEditor(int field);
    void chooseSaved(int comboIndex);  // 0 is "<none>"
    void SaveBtnClick();
    void DeleteBtnClick();
    void NewBtnClick();
    void OkBtnClick();
    void storeSavedFilters();

    QComboBox* filterBox() const { return filterBox_; }
    QPushButton* okButton() const { return ok_; }
    FilterFieldButton* fieldButton(int field) const { return buttons_[field]; }
    const tw::filter::SavedFilterList& savedFilters() const { return saved_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillFilterBox(int selectLine);
    void setField(int field, const std::string& value);
    void editText(int field, const char* caption, const char* prompt, bool mask);
    void editRange(int field, const char* caption, const char* lowPrompt, const char* highPrompt);
    void editValue(int field, const char* dialog);

    tw::filter::FilterModule module_;
    UiPort& port_;
    tw::shared::SettingsStore& store_;
    tw::filter::SavedFilterList saved_;
    tw::filter::ActiveFilter active_;
    QComboBox* filterBox_;
    std::array<FilterFieldButton*, tw::filter::kFilterFieldCount> buttons_{};
    std::array<QLabel*, tw::filter::kFilterFieldCount> panels_{};
    QPushButton* ok_;
    bool filling_ = false;
};

// "Type Filter" / "Status Filter": three radio buttons whose first two are the value texts.
class TFilterChoiceForm : public QDialog {
    Q_OBJECT
public:
    TFilterChoiceForm(const QString& caption, const QString& group, const QStringList& choices,
                      FilterValueData& values, QWidget* parent = nullptr);
    QRadioButton* choice(int i) const;
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    FilterValueData& data_;
    QStringList choices_;
    QButtonGroup* group_;
    QPushButton* ok_;
};

class TFilterTypeForm : public TFilterChoiceForm {
    Q_OBJECT
public:
    explicit TFilterTypeForm(FilterValueData& values, QWidget* parent = nullptr);
};

class TFilterStatusForm : public TFilterChoiceForm {
    Q_OBJECT
public:
    explicit TFilterStatusForm(FilterValueData& values, QWidget* parent = nullptr);
};

class TFilterDoubleForm : public QDialog {
    Q_OBJECT
public:
    TFilterDoubleForm(FilterRangeData& values, QWidget* parent = nullptr);
    QLineEdit* lowEdit() const { return low_; }
    QLineEdit* highEdit() const { return high_; }
    QPushButton* clearButton() const { return clear_; }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    FilterRangeData& data_;
    QLineEdit* low_;
    QLineEdit* high_;
    QPushButton* clear_;
};

// Rows of On / Off / Both: the FAT attributes and the NTFS flags editors.
class TriStateRowsForm : public QDialog {
    Q_OBJECT
public:
    TriStateRowsForm(const QString& caption, const QStringList& rows, QWidget* parent);
    tw::filter::TriState state(int row) const;
    void setState(int row, tw::filter::TriState s);
    int rowCount() const { return static_cast<int>(groups_.size()); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<QButtonGroup*> groups_;
    QPushButton* ok_;
};

class TFilterAttrForm : public TriStateRowsForm {
    Q_OBJECT
public:
    TFilterAttrForm(FilterValueData& values, QWidget* parent = nullptr);
    void accept() override;

private:
    FilterValueData& data_;
};

class TFilterFlagsForm : public TriStateRowsForm {
    Q_OBJECT
public:
    TFilterFlagsForm(FilterValueData& values, QWidget* parent = nullptr);
    void accept() override;
    void ClearBtnClick();

private:
    FilterValueData& data_;
};

class TFilterNSForm : public QDialog {
    Q_OBJECT
public:
    TFilterNSForm(FilterValueData& values, QWidget* parent = nullptr);
    QCheckBox* box(int i) const { return boxes_[i]; }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    FilterValueData& data_;
    std::array<QCheckBox*, 5> boxes_{};
    QPushButton* ok_;
};

}  // namespace tw::ui
