// The lower panel of the FAT window (`LowerPanel`): the chain grid, the cluster data grid and the
// FAT grid with the jump box, linked to each other and to the file tree. The focused record of the
// tree is the panels' subject; a click in the FAT grid focuses the live owner of a chain.
#pragma once

#include "fat/app/commands/panel_chain.h"
#include "fat/engine/fat_volume.h"
#include "shared/ui/user_interface_port.h"

#include <QObject>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QSplitter;

namespace tw::fat {

class FatFileView;
class ChainGridModel;
class ClusterGridModel;
class FatGridModel;

// One of the three lower grids: Home and End go to the first and last row.
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent = nullptr);

signals:
    // A click on the row that is already the current one (no change of row is signalled then).
    void currentRowClicked(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class FatLowerPanels : public QObject {
    Q_OBJECT
public:
    FatLowerPanels(FatVolume& volume, ui::UiPort& port, FatFileView& files, QWidget* parent);

    QWidget* panel() const { return panel_; }
    GridView* chainGrid() const { return chainGrid_; }
    GridView* clusterGrid() const { return clusterGrid_; }
    GridView* fatGrid() const { return fatGrid_; }
    ChainGridModel* chainModel() const { return chainModel_; }
    ClusterGridModel* clusterModel() const { return clusterModel_; }
    FatGridModel* fatModel() const { return fatModel_; }
    QLabel* chainStatus() const { return chainStatus_; }
    QLabel* clusterStatus() const { return clusterStatus_; }
    QLabel* clusterPanelTop() const { return clusterPanelTop_; }
    QLabel* fatPanelTop() const { return fatPanelTop_; }
    QLineEdit* fatJump() const { return fatJump_; }
    const PanelChain& chain() const { return chain_; }
    const std::string& subjectFullName() const { return subjectName_; }
    std::uint64_t subjectSize() const { return subjectSize_; }
    bool subjectDeleted() const { return subjectDeleted_; }
    // Called with the lower panel's height whenever it is resized while shown.
    std::function<void(int height)> onHeightChanged;

    void ShowRecordInPanels(std::int32_t record);
    void BuildChain(std::int64_t c);
    void SelectClusterInPanels(std::int64_t c);
    void SelectFatRow(std::int64_t c);
    void FocusOwnerOfCluster(std::int64_t head);
    void JumpToCluster(std::int64_t c);
    void FatJumpEnter(const QString& text);

    // The reset of the window: no subject, no chain, no buffered cluster, grids of 2 rows.
    void reset();
    // After a FAT load: the FAT grid shows every entry of copy `fatCopy`.
    void fatLoaded(int fatCopy);
    // The cluster buffer is dropped (after an undelete wrote beside the volume).
    void releaseBuffer();

    void applyColors(const QColor& deleted, const QColor& slack, const QColor& text);
    // Font size `points`; the chain and FAT panels get their saved widths when above 0.
    void applyFontSize(int points, int chainWidth, int fatWidth, int windowWidth);
    // The chain and FAT panels' widths as they are now.
    int chainWidth() const;
    int fatWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(QWidget* parent);
    void setSubject(const TFileInfo* r);
    void ChainGridSelectCell(int row);
    void ClusterGridSelectCell(int row);
    void FATGridSelectCell(int row);
    void setClusterPanelCaption(std::int64_t c);
    void setClusterStatusFor(int row);
    void setGridRow(GridView* grid, int row, bool& programmatic);

    FatVolume& volume_;
    ui::UiPort& port_;
    FatFileView& files_;
    bool chainMoving_ = false, clusterMoving_ = false, fatMoving_ = false;
    std::string subjectName_;
    std::uint64_t subjectSize_ = 0;
    bool subjectDeleted_ = false;
    PanelChain chain_;

    ChainGridModel* chainModel_ = nullptr;
    ClusterGridModel* clusterModel_ = nullptr;
    FatGridModel* fatModel_ = nullptr;
    QWidget* panel_ = nullptr;
    QSplitter* splitter_ = nullptr;
    GridView* chainGrid_ = nullptr;
    GridView* clusterGrid_ = nullptr;
    GridView* fatGrid_ = nullptr;
    QLabel* chainStatus_ = nullptr;
    QLabel* clusterStatus_ = nullptr;
    QLabel* clusterPanelTop_ = nullptr;
    QLabel* fatPanelTop_ = nullptr;
    QLineEdit* fatJump_ = nullptr;
};

}  // namespace tw::fat
