// `TNTFSForm`: the NTFS module's main window. It owns the loaded volume and its model, the file
// tree of the upper part and the four grids of the lower part, and runs the menu commands; the
// commands that talk to the user go through the UI port (ntfs/app/commands).
#pragma once

#include "ntfs/app/commands/file_view.h"
#include "ntfs/app/commands/ntfs_commands.h"
#include "ntfs/app/window/draw_grid.h"
#include "ntfs/app/window/panel_models.h"
#include "platform/drive_table.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolBar;
class QTreeView;

namespace tw::ui {
class DriveBar;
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

inline constexpr const char* kNotAvailable = "This command is not available in this version.";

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

    // Commands (menu handlers), callable from tests.
    void TreeModeClick();
    void ListModeClick();
    void FilteredListClick();
    void SelectAllClick();
    void FileUndeleteClick();
    void AttrCopyClick();
    void StatisticsClick();
    void AttributeTableClick();
    void PreferencesClick();
    void DosFileNamesClick();
    void RefreshDriveListClick();
    void HelpContentsClick();
    void HexConverterClick();
    void AboutClick();
    // The header click with the Shift key state.
    void HeaderClick(int column, bool shift);
    // Enter in the " Jump:" box.
    void JumpEnter();

    // State, for tests and the commands.
    int ViewMode() const { return viewMode_; }
    bool DosFileNames() const { return model_->DosFileNames; }
    bool NameExtSort() const { return nameExtSort_; }
    int sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return sortAscending_; }
    const PanelState& panels() const { return panels_; }
    MftModel& mftModel() { return *model_; }
    NtfsVolume& volume() { return *volume_; }
    tw::shared::NtfsSettings& settings() { return settings_; }
    const FileViewLayout& layout() const { return *layout_; }
    // Selected entries in display order.
    std::vector<std::int32_t> SelectedEntries() const;
    // Selects the entries (indexes of FileInfoList) in the file tree, with the tree focused as a
    // user's click would have it.
    void selectEntries(const std::vector<std::int32_t>& entries);

    QTreeView* tree() const { return tree_; }
    FileTreeModel* treeModel() const { return treeModel_; }
    DrawGrid* attrGrid() const { return attrGrid_; }
    DrawGrid* chainGrid() const { return chainGrid_; }
    DrawGrid* mapGrid() const { return mapGrid_; }
    DrawGrid* dataGrid() const { return dataGrid_; }
    QLineEdit* jumpEdit() const { return jump_; }
    QString statusText(int panel) const;
    QString attrStatus() const;
    QString chainStatus() const;
    QString dataStatus() const;
    QString dataHeading() const;
    tw::ui::DriveBar* driveBar() const { return driveBar_; }
    tw::ui::TFilterForm* filterForm() const { return filterForm_; }
    QMenu* menu(const QString& title) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildLayout();
    void readSettings();
    void writeSettings();
    void registerDialogs();
    void notAvailable();
    NtfsContext context();

    // File tree.
    void treeSelectionChanged();
    void selectEntriesOfRecord(std::int32_t record);
    void focusFirstSelected();
    std::int32_t singleSelectedRecord() const;
    void resortKeepingSelection();

    // Lower panels.
    void RefreshAttrGrid();
    void SelectAttrRow(int i);
    void RefreshChainGrid();
    void PositionMapOnAttr();
    void LoadClusterData(bool reload);
    void MapSelect(std::int64_t c);
    void SelectRecordInTree();
    void ChainSelectCluster(std::int64_t c);
    void attrRowChanged(int row);
    void chainRowChanged(int row);
    void mapRowChanged(int row);
    void dataRowChanged(int row);
    void updateDataStatus();
    void repaintPanels();

    NtfsFormOptions options_;
    tw::ui::UiPort& port_;
    tw::shared::SettingsStore& store_;
    tw::shared::NtfsSettings settings_;
    tw::platform::DriveTable drives_;
    std::unique_ptr<NtfsVolume> volume_;
    std::unique_ptr<MftModel> model_;
    std::unique_ptr<FileViewLayout> layout_;
    PanelState panels_;

    int viewMode_ = 2;
    bool nameExtSort_ = false;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    std::vector<int> designWidths_;
    QSize normalSize_;

    QToolBar* toolBar_ = nullptr;
    tw::ui::DriveBar* driveBar_ = nullptr;
    QMenu* driveMenu_ = nullptr;
    QAction* dosNames_ = nullptr;
    QMenu* treeMenu_ = nullptr;
    QTreeView* tree_ = nullptr;
    FileTreeModel* treeModel_ = nullptr;
    QLabel* status_[2] = {nullptr, nullptr};
    QSplitter* vsplit_ = nullptr;
    QSplitter* lowerSplit_ = nullptr;
    QSplitter* attrChainSplit_ = nullptr;
    DrawGrid* attrGrid_ = nullptr;
    DrawGrid* chainGrid_ = nullptr;
    DrawGrid* mapGrid_ = nullptr;
    DrawGrid* dataGrid_ = nullptr;
    AttrGridModel* attrModel_ = nullptr;
    ChainGridModel* chainModel_ = nullptr;
    MapGridModel* mapModel_ = nullptr;
    DataGridModel* dataModel_ = nullptr;
    QLabel* attrStatus_ = nullptr;
    QLabel* chainStatus_ = nullptr;
    QLabel* dataStatus_ = nullptr;
    QLabel* dataHeading_ = nullptr;
    QLineEdit* jump_ = nullptr;
    tw::ui::TFilterForm* filterForm_ = nullptr;
};

// Runs the window: single instance, drive table from the arguments, settings, message loop.
int RunNtfsWindow(int argc, char** argv);

}  // namespace tw::ntfs
