// The NTFS module's own small windows: `TReportForm` (reports), `TTargetForm` (target of the
// attribute and cluster copies) and the About box, and the names under which they, and the
// shared dialogs the window uses, are run through the UI port.
#pragma once

#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tw::ui {
class QtUiPort;
class TFilterForm;
}

namespace tw::ntfs {

// Named dialogs of the window (besides the report and target forms of the commands).
inline constexpr const char* kFilterDialog = "NtfsFilter";
inline constexpr const char* kPrefDialog = "NtfsPreferences";
inline constexpr const char* kHexDialog = "HexConverter";
inline constexpr const char* kAboutDialog = "About";

// The filter dialog handed to the port: the runner shows it and returns its result.
struct FilterDialogData : tw::ui::DialogData {
    tw::ui::TFilterForm* form = nullptr;
};
struct PrefDialogData : tw::ui::DialogData {
    tw::shared::NtfsSettings* settings = nullptr;
};

// "Results": a read-only memo in the fixed-pitch font over a panel with a centred "Ok".
class TReportForm : public QDialog {
    Q_OBJECT
public:
    explicit TReportForm(QWidget* parent = nullptr);
    // Text with CR LF line ends, as the reports build it.
    void setReport(const QString& caption, const QString& text);
    QPlainTextEdit* memo() const { return memo_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPlainTextEdit* memo_;
    QPushButton* ok_;
};

// "Select Target File".
class TTargetForm : public QDialog {
    Q_OBJECT
public:
    explicit TTargetForm(QWidget* parent = nullptr);
    QLineEdit* targetFileEdit() const { return edit_; }
    QRadioButton* overwriteButton() const { return overwrite_; }
    QRadioButton* appendButton() const { return append_; }
    // "Ok": closes only with a target file; otherwise "No target file specified".
    void accept() override;
    void BrowseBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* edit_;
    QRadioButton* overwrite_;
    QRadioButton* append_;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

// Registers the dialogs above, the report and target forms and the shared ones (filter,
// preferences, hex converter).
void RegisterNtfsWindowDialogs(tw::ui::QtUiPort& port);

}  // namespace tw::ntfs
