// `TNTFSForm`: the NTFS module's main window. The window is a shell: it owns the loaded volume, its
// model and the settings, lays out its parts and hands the work to them:
//   ntfs_window_commands.cpp  menus, tool bar, pop-up menu and what each command runs
//   NtfsFileView              the file tree in its three modes, sorting, selection (ntfs_file_view.cpp)
//   NtfsLowerPanels           attribute, chain, data and map grids, the jump box (ntfs_lower_panels.cpp)
//   NtfsDriveLoading          drive table, `LoadDrive`, `ClearVolumeData` (ntfs_drive_loading.cpp)
// The commands that talk to the user go through the UI port (ntfs/app/commands).
#pragma once

#include "ntfs/app/commands/file_view.h"
#include "ntfs/app/commands/ntfs_context.h"
#include "ntfs/app/window/draw_grid.h"
#include "ntfs/app/window/ntfs_dialogs.h"
#include "ntfs/app/window/panel_models.h"
#include "platform/drive_table.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QLineEdit;
class QMenu;
class QSplitter;
class QTreeView;

namespace tw::ui {
class CommandSet;
class DriveBar;
class TFilterForm;
}

namespace tw::ntfs {

class NtfsDriveLoading;
class NtfsSearchCommands;
class NtfsFileView;
class NtfsLowerPanels;

struct NtfsFormOptions {
    tw::ui::UiPort* port = nullptr;              // required
    tw::shared::SettingsStore* store = nullptr;  // required
    std::function<tw::platform::DriveTable()> buildDriveTable;
    std::string programPath;
    // Opens the help page; the default opens it in the desktop's browser.
    std::function<bool(const std::string& path)> openHelp;
};

class TNTFSForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TNTFSForm(NtfsFormOptions options, QWidget* parent = nullptr);
    ~TNTFSForm() override;

    // Part of the window's interface.
    void LoadDrive(char letter);
    void ClearVolumeData();
    bool RequireDrive();
    void ApplyFontSize();
    void BuildTreeView();
    void BuildListView(int column, bool filtered);
    // The colour settings applied to the tree and the grids.
    void ApplyColors();

    // Images opened from the window (the File menu, a drop, a second start): each becomes a drive
    // and the first is loaded.
    void openImages(const std::vector<std::string>& paths);
    const std::string& lastImageFolder() const { return lastImageFolder_; }

    // Runs a command by its name as its menu item would ("FileUndelete1").
    bool runCommand(const std::string& name);
    // Commands, as their menu items run them.
    void TreeModeClick() { runCommand("Treemode1"); }
    void ListModeClick() { runCommand("ListMode1"); }
    void FilteredListClick() { runCommand("FilteredList1"); }
    void SelectAllClick() { runCommand("FileSelectall1"); }
    void FileUndeleteClick() { runCommand("FileUndelete1"); }
    void AttrCopyClick() { runCommand("AttrCopy1"); }
    void StatisticsClick() { runCommand("DriveStats1"); }
    void AttributeTableClick() { runCommand("AttributeTable1"); }
    void PreferencesClick() { runCommand("DrivePref1"); }
    void RefreshDriveListClick() { runCommand("DriveRefresh1"); }
    void HelpContentsClick() { runCommand("HelpContents1"); }
    void HexConverterClick() { runCommand("Hexconverter1"); }
    void AboutClick() { runCommand("About1"); }
    // The header click with the Shift key state.
    void HeaderClick(int column, bool shift);
    // Enter in the " Jump:" box.
    void JumpEnter();

    // The parts, for the commands and the tests.
    tw::ui::UiPort& port() { return port_; }
    const NtfsFormOptions& options() const { return options_; }
    NtfsFileView& fileView() { return *files_; }
    NtfsLowerPanels& lowerPanels() { return *lower_; }
    NtfsDriveLoading& driveLoading() { return *loading_; }
    NtfsSearchCommands& searchCommands() { return *searches_; }
    NtfsContext context();

    // State, for tests and the commands.
    int ViewMode() const;
    bool DosFileNames() const { return model_->DosFileNames; }
    bool NameExtSort() const;
    int sortColumn() const;
    bool sortAscending() const;
    const PanelState& panels() const;
    MftModel& mftModel() { return *model_; }
    NtfsVolume& volume() { return *volume_; }
    tw::shared::NtfsSettings& settings() { return settings_; }
    const FileViewLayout& layout() const;
    // Selected entries in display order.
    std::vector<std::int32_t> SelectedEntries() const;
    // Selects the entries (indexes of FileInfoList) in the file tree, with the tree focused as a
    // user's click would have it.
    void selectEntries(const std::vector<std::int32_t>& entries);

    QTreeView* tree() const;
    FileTreeModel* treeModel() const;
    DrawGrid* attrGrid() const;
    DrawGrid* chainGrid() const;
    DrawGrid* mapGrid() const;
    DrawGrid* dataGrid() const;
    QLineEdit* jumpEdit() const;
    QString statusText(int panel) const;
    QString attrStatus() const;
    QString chainStatus() const;
    QString dataStatus() const;
    QString dataHeading() const;
    tw::ui::DriveBar* driveBar() const { return driveBar_; }
    tw::ui::TFilterForm* filterForm() const { return filterForm_; }
    QMenu* menu(const QString& title) const;
    QAction* action(const QString& objectName) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void readSettings();
    void writeSettings();

    NtfsFormOptions options_;
    tw::ui::UiPort& port_;
    tw::shared::SettingsStore& store_;
    tw::shared::NtfsSettings settings_;
    std::unique_ptr<NtfsVolume> volume_;
    std::unique_ptr<MftModel> model_;
    std::unique_ptr<NtfsDriveLoading> loading_;
    NtfsFileView* files_ = nullptr;
    NtfsLowerPanels* lower_ = nullptr;
    NtfsSearchCommands* searches_ = nullptr;
    tw::ui::CommandSet* commands_ = nullptr;
    QSize normalSize_;
    tw::ui::DriveBar* driveBar_ = nullptr;
    QSplitter* vsplit_ = nullptr;
    tw::ui::TFilterForm* filterForm_ = nullptr;
    std::string lastImageFolder_;
};

// Runs the window: single instance, drive table from the arguments, settings, message loop.
int RunNtfsWindow(int argc, char** argv);

}  // namespace tw::ntfs
