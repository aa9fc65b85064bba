// `TForm1`, the FAT module's main window: tool bar, drive bar, the file tree `TWTree` with its
// status bar, and the lower panels (chain, cluster data, FAT). The window is a shell: it owns the
// loaded volume and the settings, lays out its parts and hands the work to them:
//   fat_window_commands.cpp  menus, tool bar, pop-up menu and what each command runs
//   FatFileView              the file tree in its three modes, sorting, selection (fat_file_view.cpp)
//   FatLowerPanels           the chain, cluster data and FAT grids, the jump box (fat_lower_panels.cpp)
//   FatDriveLoading          drive table, reset, drive selection and loading (fat_drive_loading.cpp)
//   FatReadCommands          statistics, cluster views, copy, print, export, searches, View
//                            (fat_read_commands.cpp)
// Every message and dialog of the commands goes through the UI port.
#pragma once

#include "fat/app/commands/panel_chain.h"
#include "fat/app/window/fat_file_view.h"
#include "fat/app/window/fat_lower_panels.h"
#include "fat/engine/fat_volume.h"
#include "platform/drive_table.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QSplitter;

namespace tw::ui {
class CommandSet;
class DriveBar;
class TFilterForm;
}

namespace tw::fat {

class FatDriveLoading;
class FatReadCommands;
class FileTreeModel;
class ChainGridModel;
class ClusterGridModel;
class FatGridModel;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    TForm1(ui::UiPort& port, shared::SettingsStore& store, platform::DriveTableInput drives, QWidget* parent = nullptr);
    ~TForm1() override;

    // Operations of the window.
    bool RequireDrive();
    void ResetWindow(bool raiseDriveButtons);
    void LoadDrive(const std::string& driveText);
    void ApplyFontSize();
    // The colour settings applied to the tree and the grids.
    void ApplyColors();

    // Images opened from the window (the File menu, a drop, a second start): each becomes a drive
    // and the first is loaded.
    void openImages(const std::vector<std::string>& paths);
    const std::string& lastImageFolder() const { return lastImageFolder_; }

    // Runs a command by its name as its menu item would ("FileUndelete1").
    bool runCommand(const std::string& name);
    // Commands, as their menu items run them.
    void FileUndelete1Click() { runCommand("FileUndelete1"); }
    void FilteredMode1Click() { runCommand("FilteredMode1"); }
    void FileSelectall1Click() { runCommand("FileSelectall1"); }
    void DrivePref1Click() { runCommand("DrivePref1"); }
    void DriveRefresh1Click() { runCommand("DriveRefresh1"); }
    void HelpContents1Click() { runCommand("HelpContents1"); }

    // The parts, for the commands and the tests.
    ui::UiPort& port() { return port_; }
    FatVolume& volume() { return volume_; }
    const FatVolume& volume() const { return volume_; }
    shared::FatSettings& settings() { return settings_; }
    FatFileView& fileView() { return *files_; }
    FatLowerPanels& panels() { return *panels_; }
    FatDriveLoading& driveLoading() { return *loading_; }
    FatReadCommands& readCommands() { return *reads_; }
    ui::DriveBar* driveBar() const { return driveBar_; }
    ui::TFilterForm* filterForm() const { return filterForm_; }
    QAction* action(const QString& objectName) const;

    FileTreeModel* treeModel() const;
    FileTreeView* tree() const;
    QLabel* treeStatus(int panel) const;
    int viewMode() const;
    // The records of the selected nodes, in display order.
    std::vector<const TFileInfo*> selectedRecords() const;
    // Selects the node of a record (clearing the selection first) and makes it current.
    bool selectRecord(std::int32_t record, bool clearFirst = true);

    GridView* chainGrid() const;
    GridView* clusterGrid() const;
    GridView* fatGrid() const;
    ChainGridModel* chainModel() const;
    ClusterGridModel* clusterModel() const;
    FatGridModel* fatModel() const;
    QLabel* chainStatus() const;
    QLabel* clusterStatus() const;
    QLabel* clusterPanelTop() const;
    QLabel* fatPanelTop() const;
    QLineEdit* fatJump() const;
    const PanelChain& chain() const;
    const std::string& subjectFullName() const;

    // Opens the help page when set (tests); else the desktop's browser opens it.
    std::function<bool(const QString& path)> openHelp;
    static QString HelpFilePath();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ui::UiPort& port_;
    shared::SettingsStore& store_;
    FatVolume volume_;
    shared::FatSettings settings_;
    std::unique_ptr<FatDriveLoading> loading_;
    FatFileView* files_ = nullptr;
    FatLowerPanels* panels_ = nullptr;
    FatReadCommands* reads_ = nullptr;
    ui::CommandSet* commands_ = nullptr;
    ui::DriveBar* driveBar_ = nullptr;
    QSplitter* mainSplitter_ = nullptr;
    ui::TFilterForm* filterForm_ = nullptr;
    std::string lastImageFolder_;
};

}  // namespace tw::fat
