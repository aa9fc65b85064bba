// The method-choice dialogs of the wipes: "File Wipe" (`TFileWipeForm`), "Wipe Free Space"
// (`TFSMethodForm`), "Slack Wipe" (`TSlackWipeForm`) and the NTFS module's `TWipeMethodForm`. Each is
// kept for the whole run, so its last choices stay selected for the next use; each starts with
// "Simple 1-pass".
#pragma once

#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_stream.h"

#include <QDialog>
#include <QGroupBox>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace tw::ui {

class QtUiPort;

// The four methods as a radio group ("Wipe Method" / "Wipe method"), in one or two columns.
class WipeMethodGroup : public QGroupBox {
    Q_OBJECT
public:
    WipeMethodGroup(const QString& title, int columns, QWidget* parent = nullptr);
    int method() const;
    void setMethod(int method);
    QRadioButton* button(int method) const { return buttons_[method]; }

private:
    QRadioButton* buttons_[wipe::kMethodCount] = {};
};

// Shared frame of the four dialogs: fixed size, centred on the screen, Ok (default) and Cancel.
class WipeDialog : public QDialog {
    Q_OBJECT
public:
    explicit WipeDialog(QWidget* parent);
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;
    // The bold, sunken panel whose text the caller sets.
    QLabel* addPanel(const char* objectName);
    // Adds Ok and Cancel; the one named gets the focus when the dialog is shown.
    void finish(bool focusCancel);
    QLayout* body() const;

private:
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QWidget* focus_ = nullptr;
};

class TFileWipeForm : public WipeDialog {
    Q_OBJECT
public:
    // `ntfs`: the purge option reads "Purge file record" instead of "Purge directory entry".
    TFileWipeForm(bool ntfs, QWidget* parent = nullptr);
    // Shows the dialog for `data` (its panel text) and writes the choices back on OK.
    bool run(wipe::FileWipeData& choice);
    QLabel* WipePanel() const { return panel_; }
    WipeMethodGroup* methods() const { return methods_; }
    QCheckBox* verify() const { return verify_; }
    QCheckBox* readOnly() const { return readOnly_; }
    QCheckBox* purge() const { return purge_; }

private:
    QLabel* panel_;
    WipeMethodGroup* methods_;
    QCheckBox *verify_, *readOnly_, *purge_;
};

class TFSMethodForm : public WipeDialog {
    Q_OBJECT
public:
    explicit TFSMethodForm(QWidget* parent = nullptr);
    bool run(wipe::FreeSpaceMethodData& choice);
    WipeMethodGroup* methods() const { return methods_; }

private:
    WipeMethodGroup* methods_;
};

// A panel, the method in two columns and "Verify Final Pass": the slack dialog and the NTFS
// module's method dialog.
class MethodVerifyForm : public WipeDialog {
    Q_OBJECT
public:
    QLabel* WipePanel() const { return panel_; }
    WipeMethodGroup* methods() const { return methods_; }
    QCheckBox* verify() const { return verify_; }

protected:
    // `note`, when given, stands between the panel and the methods.
    MethodVerifyForm(const char* objectName, const QString& caption, const QString& note, QWidget* parent);
    // Shows the dialog with `panel` and gives the choices back on OK.
    bool ask(const std::string& panel, int* method, bool* verify);

private:
    QLabel* panel_;
    WipeMethodGroup* methods_;
    QCheckBox* verify_;
};

class TSlackWipeForm : public MethodVerifyForm {
    Q_OBJECT
public:
    explicit TSlackWipeForm(QWidget* parent = nullptr);
    bool run(wipe::SlackWipeData& choice);
};

class TWipeMethodForm : public MethodVerifyForm {
    Q_OBJECT
public:
    explicit TWipeMethodForm(QWidget* parent = nullptr);
    bool run(wipe::WipeMethodData& choice);
};

enum class WipeModule { Fat, Ntfs };
// Registers the kept dialogs of a module under the names of `shared/wipe/wipe_dialogs.h`: the FAT
// module gets the file, free space and slack dialogs, the NTFS module the file and method ones.
void RegisterWipeDialogs(QtUiPort& port, WipeModule module);

}  // namespace tw::ui
