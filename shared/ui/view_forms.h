// "View" of both modules: the view dialog (`TViewForm`, "View File") over a `ViewerChoice`, and
// the internal text viewer (`TIntViewForm`).
#pragma once

#include "shared/viewers/desktop_apps.h"
#include "shared/viewers/viewer_list.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tw::ui {

class QtUiPort;

// The desktop's file type name ("plain text document") and its default application for a file
// name, from the shared MIME database and the freedesktop.org association files.
std::string FileTypeName(const std::string& fileName);
std::optional<viewers::DesktopApplication> DesktopDefaultApplication(const std::string& fileName);

class TViewForm : public QDialog {
    Q_OBJECT
public:
    TViewForm(viewers::ViewDialogData& data, QWidget* parent = nullptr);
    QLabel* FilePanel() const { return filePanel_; }
    QLabel* FileTypeLabel() const { return typeLabel_; }
    QLineEdit* AppPath() const { return appPath_; }
    QComboBox* AppList() const { return appList_; }
    QPushButton* AddBtn() const { return add_; }
    QPushButton* RemoveBtn() const { return remove_; }
    QPushButton* EditBtn() const { return edit_; }
    QPushButton* OkBtn() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildList();
    void refreshPath();

    viewers::ViewDialogData& data_;
    QLabel* filePanel_;
    QLabel* typeLabel_;
    QLineEdit* appPath_;
    QComboBox* appList_;
    QPushButton *add_, *remove_, *edit_, *ok_;
    bool rebuilding_ = false;
};

// Window size kept between runs (the FAT module's "ViewerWidth", "ViewerHeight", "ViewerMaximized").
struct ViewerGeometry {
    int width = 0;
    int height = 0;
    bool maximized = false;
};

class TIntViewForm : public QDialog {
    Q_OBJECT
public:
    // `text`: the bytes as stored (UTF-8 when they are valid UTF-8, else one character per byte).
    // With `port` the window also offers "&Select all text" and "&Copy to clipboard" (the NTFS
    // module's attribute text viewer, `TTextViewForm`); "No text selected" goes through it.
    TIntViewForm(const std::string& caption, const std::string& text, ViewerGeometry* geometry, QWidget* parent = nullptr,
                 UiPort* port = nullptr);
    ~TIntViewForm() override;
    QPlainTextEdit* Editor() const { return editor_; }
    QLabel* StatusPanel() const { return status_; }
    QAction* WordWrap() const { return wrap_; }
    static QString DecodeText(const std::string& bytes);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateStatus();

    QPlainTextEdit* editor_;
    QLabel* status_;
    QAction* wrap_;
    ViewerGeometry* geometry_;
    bool firstActivation_ = true;
};

// Registers the view dialog; the internal viewer is run by each module with its own data.
void RegisterViewDialog(QtUiPort& port);

}  // namespace tw::ui
