// The lower part of the NTFS window: the attribute and chain grids side by side, the cluster data
// grid and the cluster map with its " Jump:" box, linked to each other and to the file tree.
// Their state is the `PanelState`; the row arithmetic is in panel_logic.h.
#pragma once

#include "ntfs/app/window/draw_grid.h"
#include "ntfs/app/window/panel_models.h"
#include "shared/ui/user_interface_port.h"

#include <QObject>

#include <functional>

class QLabel;
class QLineEdit;
class QSplitter;

namespace tw::ntfs {

class NtfsFileView;

class NtfsLowerPanels : public QObject {
    Q_OBJECT
public:
    NtfsLowerPanels(MftModel& model, NtfsVolume& volume, ui::UiPort& port, NtfsFileView& files, QWidget* parent);
    ~NtfsLowerPanels() override;

    QWidget* panel() const;
    const PanelState& state() const { return panels_; }
    DrawGrid* attrGrid() const { return attrGrid_; }
    DrawGrid* chainGrid() const { return chainGrid_; }
    DrawGrid* mapGrid() const { return mapGrid_; }
    DrawGrid* dataGrid() const { return dataGrid_; }
    QLineEdit* jumpEdit() const { return jump_; }
    QString attrStatus() const;
    QString chainStatus() const;
    QString dataStatus() const;
    QString dataHeading() const;
    // The record of the attribute shown (-1 when no attribute is) and the attribute's position.
    std::int32_t attrRecord() const { return panels_.AttrRowCount > 0 ? panels_.SelectedRecord : -1; }
    std::int32_t attrPosition() const { return panels_.AttrPosition; }
    // Whether the record shown is a directory.
    bool selectedIsDirectory() const;

    // The tree's selection changed: a new record for the panels when the tree has the focus.
    void treeSelectionChanged(std::int32_t candidate, bool treeFocused);
    // Enter in the " Jump:" box; `requireDrive` is the window's guard.
    void JumpEnter();
    std::function<bool()> requireDrive;
    // `ClearVolumeData`: every grid empty, no record, no cluster picked.
    void clear();
    // After a load: the map gets a row per cluster.
    void volumeLoaded();
    // After a command changed records or wrote clusters: the shown record's panels are built again
    // and the cluster data read again from the volume.
    void recordsChanged();

    void setColors(const QColor& deleted, const QColor& slack, const QColor& text);
    void applyFontSize(int points);
    // Sizes of the attribute-and-chain panel and the map panel (settings), now and at start.
    void setPanelWidths(int attrChain, int map, int windowWidth);
    int attrChainWidth() const;
    int mapWidth() const;
    // Widths that show whole rows at the current font: the attribute-and-chain panel with a common
    // stream name ("0080  Zone.Identifier") in its attribute half, the data grid with its text column.
    int naturalAttrChainWidth() const;
    int naturalDataWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RefreshAttrGrid();
    void SelectAttrRow(int i);
    void RefreshChainGrid();
    void PositionMapOnAttr();
    void LoadClusterData(bool reload);
    void MapSelect(std::int64_t c);
    void ChainSelectCluster(std::int64_t c);
    void attrRowChanged(int row);
    void chainRowChanged(int row);
    void mapRowChanged(int row);
    void dataRowChanged(int row);
    void updateDataStatus();
    void repaint();

    MftModel& model_;
    NtfsVolume& volume_;
    ui::UiPort& port_;
    NtfsFileView& files_;
    PanelState panels_;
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
};

}  // namespace tw::ntfs
