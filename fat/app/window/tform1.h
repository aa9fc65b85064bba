// `TForm1`, the FAT module's main window: tool bar, drive bar, the file tree `TWTree` with its
// status bar, and the lower panels (chain, cluster data, FAT). It owns the loaded volume and
// hands every message and dialog of its commands to the UI port.
#pragma once

#include "fat/app/commands/panel_chain.h"
#include "fat/engine/fat_volume.h"
#include "platform/drive_table.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <QMainWindow>
#include <QTableView>
#include <QTreeView>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolBar;

namespace tw::ui {
class DriveBar;
class TFilterForm;
}

namespace tw::fat {

class FileTreeModel;
class ChainGridModel;
class ClusterGridModel;
class FatGridModel;

// `TWTree`: incremental search on the Name column of the visible nodes.
class FileTreeView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;
    void keyboardSearch(const QString& search) override;
    void setRowHeight(int h) { rowHeight_ = h; }
    int rowHeight() const { return rowHeight_; }

private:
    QString typed_;
    qint64 lastKey_ = 0;
    int rowHeight_ = 18;
};

// One of the three lower grids: Home and End go to the first and last row.
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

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
    void ShowTreeMode();
    void ShowListMode(int sortColumn, bool filtered);
    void TWTreeHeaderClick(int column, bool shift);

    // Lower panels.
    void ShowRecordInPanels(std::int32_t record);
    void BuildChain(std::int64_t c);
    void SelectClusterInPanels(std::int64_t c);
    void SelectFatRow(std::int64_t c);
    void FocusOwnerOfCluster(std::int64_t head);
    void JumpToCluster(std::int64_t c);
    void FatJumpEnter(const QString& text);

    // Menu commands.
    void FileUndelete1Click();
    void Treemode1Click() { ShowTreeModeCommand(); }
    void ListMode1Click();
    void FilteredMode1Click();
    void FileSelectall1Click();
    void DrivePref1Click();
    void DriveRefresh1Click();
    void HelpContents1Click();
    void Hexconverter1Click();
    void About1Click();
    void DriveChosen(char letter, bool down);

    // For tests and the program.
    FatVolume& volume() { return volume_; }
    ui::UiPort& port() { return port_; }
    // The loaded drive's mount point; empty when it has none or no drive is loaded.
    std::string mountPoint() const;
    shared::FatSettings& settings() { return settings_; }
    FileTreeModel* treeModel() const { return treeModel_; }
    FileTreeView* tree() const { return tree_; }
    GridView* chainGrid() const { return chainGrid_; }
    GridView* clusterGrid() const { return clusterGrid_; }
    GridView* fatGrid() const { return fatGrid_; }
    ChainGridModel* chainModel() const { return chainModel_; }
    ClusterGridModel* clusterModel() const { return clusterModel_; }
    FatGridModel* fatModel() const { return fatModel_; }
    QLabel* treeStatus(int panel) const { return treeStatus_[panel]; }
    QLabel* chainStatus() const { return chainStatus_; }
    QLabel* clusterStatus() const { return clusterStatus_; }
    QLabel* clusterPanelTop() const { return clusterPanelTop_; }
    QLabel* fatPanelTop() const { return fatPanelTop_; }
    QLineEdit* fatJump() const { return fatJump_; }
    ui::DriveBar* driveBar() const { return driveBar_; }
    ui::TFilterForm* filterForm() const { return filterForm_; }
    QAction* action(const QString& objectName) const;
    int viewMode() const { return viewMode_; }
    const PanelChain& chain() const { return chain_; }
    const std::string& subjectFullName() const { return subjectName_; }
    int sortColumn() const { return sortColumn_; }
    // The records of the selected nodes, in display order.
    std::vector<const TFileInfo*> selectedRecords() const;
    // Selects the node of a record (clearing the selection first) and makes it current.
    bool selectRecord(std::int32_t record, bool clearFirst = true);
    // Opens the help page; replaced in tests.
    std::function<bool(const QString& path)> openHelp;
    static QString HelpFilePath();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildPanels();
    void applyColors();
    void applyTreeColumns();
    void ShowTreeModeCommand();
    void updateTreeStatus();
    void treeCurrentChanged(const QModelIndex& current);
    void treeCollapsed(const QModelIndex& index);
    void ChainGridSelectCell(int row);
    void ClusterGridSelectCell(int row);
    void FATGridSelectCell(int row);
    void setClusterPanelCaption(std::int64_t c);
    void setClusterStatusFor(int row);
    void setGridRow(GridView* grid, int row, bool& programmatic);
    void clearSubject();
    void restoreSelection(const std::vector<std::int32_t>& records, std::int32_t focus);
    std::int32_t singleSelectedRecord() const;
    void rebuildDriveTable();
    QAction* addCommand(QMenu* menu, const QString& name, const QString& text, std::function<void()> handler);

    ui::UiPort& port_;
    shared::SettingsStore& store_;
    platform::DriveTableInput driveInput_;
    platform::DriveTable drives_;
    FatVolume volume_;
    shared::FatSettings settings_;

    int viewMode_ = 2;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    bool extensionSort_ = false;
    bool suppressFocus_ = false;
    bool chainMoving_ = false, clusterMoving_ = false, fatMoving_ = false;

    std::string subjectName_;
    std::uint32_t subjectSize_ = 0;
    bool subjectDeleted_ = false;
    PanelChain chain_;

    FileTreeModel* treeModel_ = nullptr;
    ChainGridModel* chainModel_ = nullptr;
    ClusterGridModel* clusterModel_ = nullptr;
    FatGridModel* fatModel_ = nullptr;

    QToolBar* toolBar_ = nullptr;
    ui::DriveBar* driveBar_ = nullptr;
    QMenu* driveMenu_ = nullptr;
    FileTreeView* tree_ = nullptr;
    QLabel* treeStatus_[2] = {nullptr, nullptr};
    QSplitter* mainSplitter_ = nullptr;
    QSplitter* lowerSplitter_ = nullptr;
    QWidget* lowerPanel_ = nullptr;
    GridView* chainGrid_ = nullptr;
    GridView* clusterGrid_ = nullptr;
    GridView* fatGrid_ = nullptr;
    QLabel* chainStatus_ = nullptr;
    QLabel* clusterStatus_ = nullptr;
    QLabel* clusterPanelTop_ = nullptr;
    QLabel* fatPanelTop_ = nullptr;
    QLineEdit* fatJump_ = nullptr;
    ui::TFilterForm* filterForm_ = nullptr;
    std::map<QString, QAction*> actions_;
};

}  // namespace tw::fat
