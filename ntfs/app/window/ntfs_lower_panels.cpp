/*
 * Builds the lower half of the NTFS window (attribute and chain grids in one splitter, then the
 * cluster data grid, then the drive cluster map with its jump box) and keeps them in step with
 * each other and with the file tree. All four grid models read the one `PanelState` in `panels_`,
 * so every refresh path first updates that state and then calls the model's `refresh()`. A row
 * change in one grid moves the other grids only while that grid has the focus, so rows set by code
 * never echo back. The tree drives attributes, then chain, then map, then data, in that order; a
 * focused map click runs the other way and picks the owning record in the tree.
 */
#include "ntfs/app/window/ntfs_lower_panels.h"

#include "ntfs/app/commands/panel_logic.h"
#include "ntfs/app/window/ntfs_file_view.h"
#include "shared/ui/window_parts.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace tw::ntfs {

NtfsLowerPanels::NtfsLowerPanels(MftModel& model, NtfsVolume& volume, ui::UiPort& port, NtfsFileView& files,
                                 QWidget* parent)
    : QObject(parent), model_(model), volume_(volume), port_(port), files_(files) {
    // The four models get pointers to the same model, volume and state, so they only see changes
    // made to `panels_` before their `refresh()`.
    const PanelSources src{&model_, &volume_, &panels_};
    attrModel_ = new AttrGridModel(src, this);
    chainModel_ = new ChainGridModel(src, this);
    mapModel_ = new MapGridModel(src, this);
    dataModel_ = new DataGridModel(src, this);

    // One panel: a caption, a grid and, for all but the map, a status panel.
    auto gridPanel = [](const QString& caption, DrawGrid** grid, QLabel** status, QLabel** captionOut, QWidget* in) {
        auto* w = new QWidget(in);
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        QLabel* c = ui::PanelCaption(caption, w);
        l->addWidget(c);
        *grid = new DrawGrid(w);
        l->addWidget(*grid, 1);
        // Only the map passes no status pointer, so it alone has no status label.
        if (status) {
            *status = ui::StatusPanel(w);
            l->addWidget(*status);
        }
        // Only the data panel asks for its caption label, which later shows the heading of the
        // picked cluster.
        if (captionOut) *captionOut = c;
        return w;
    };
    // The order of the three parts matters: attribute-and-chain at index 0, data at 1 and map at
    // 2. `attrChainWidth`, `mapWidth` and `setPanelWidths` all depend on it.
    lowerSplit_ = new QSplitter(Qt::Horizontal, parent);
    attrChainSplit_ = new QSplitter(Qt::Horizontal, lowerSplit_);
    attrChainSplit_->addWidget(gridPanel(tr("File Attributes"), &attrGrid_, &attrStatus_, nullptr, attrChainSplit_));
    attrChainSplit_->addWidget(gridPanel(tr("Cluster Chain"), &chainGrid_, &chainStatus_, nullptr, attrChainSplit_));
    lowerSplit_->addWidget(attrChainSplit_);
    // The filter in `eventFilter` splits this splitter in halves again on every resize.
    attrChainSplit_->installEventFilter(this);
    lowerSplit_->addWidget(gridPanel(tr("Cluster Data"), &dataGrid_, &dataStatus_, &dataHeading_, lowerSplit_));
    QWidget* mapPanel = gridPanel(tr("Drive Clusters"), &mapGrid_, nullptr, nullptr, lowerSplit_);
    auto* jumpRow = new QWidget(mapPanel);
    auto* jr = new QHBoxLayout(jumpRow);
    jr->setContentsMargins(2, 1, 2, 1);
    jr->addWidget(new QLabel(tr(" Jump:"), jumpRow));
    jump_ = new QLineEdit(jumpRow);
    jr->addWidget(jump_, 1);
    mapPanel->layout()->addWidget(jumpRow);
    lowerSplit_->addWidget(mapPanel);
    // Only the data panel grows or shrinks when the window is resized; the side panels keep their
    // widths.
    lowerSplit_->setStretchFactor(0, 0);
    lowerSplit_->setStretchFactor(1, 1);
    lowerSplit_->setStretchFactor(2, 0);
    connect(jump_, &QLineEdit::returnPressed, this, &NtfsLowerPanels::JumpEnter);

    attrGrid_->setModel(attrModel_);
    chainGrid_->setModel(chainModel_);
    mapGrid_->setModel(mapModel_);
    dataGrid_->setModel(dataModel_);
    // Each handler records the new row, but it moves the other grids only when its own grid has
    // the focus.
    connect(attrGrid_, &DrawGrid::currentRowChanged, this, &NtfsLowerPanels::attrRowChanged);
    connect(chainGrid_, &DrawGrid::currentRowChanged, this, &NtfsLowerPanels::chainRowChanged);
    connect(mapGrid_, &DrawGrid::currentRowChanged, this, &NtfsLowerPanels::mapRowChanged);
    connect(dataGrid_, &DrawGrid::currentRowChanged, this, &NtfsLowerPanels::dataRowChanged);
}

NtfsLowerPanels::~NtfsLowerPanels() {
    // The grids must stop asking their models before the volume and the lists go.
    for (DrawGrid* g : {attrGrid_, chainGrid_, mapGrid_, dataGrid_}) g->setModel(nullptr);
}

QWidget* NtfsLowerPanels::panel() const { return lowerSplit_; }
QString NtfsLowerPanels::attrStatus() const { return attrStatus_->text(); }
QString NtfsLowerPanels::chainStatus() const { return chainStatus_->text(); }
QString NtfsLowerPanels::dataStatus() const { return dataStatus_->text(); }
QString NtfsLowerPanels::dataHeading() const { return dataHeading_->text(); }

// Returns false when no record is selected (-1) or the index is past the record list.
bool NtfsLowerPanels::selectedIsDirectory() const {
    const auto& recs = model_.MftRecList();
    return panels_.SelectedRecord >= 0 && std::size_t(panels_.SelectedRecord) < recs.size() &&
           recs[std::size_t(panels_.SelectedRecord)].Directory;
}

// Uses -1 for "none" in the record, attribute position, resident size and map cluster, and zero
// for every row count. The models are refreshed only after the reset, so each grid sees zero rows.
void NtfsLowerPanels::clear() {
    panels_.SelectedRecord = -1;
    panels_.AttrRowCount = 0;
    panels_.AttrPosition = -1;
    panels_.ChainRuns.clear();
    panels_.ChainRowCount = 0;
    panels_.ResidentSize = -1;
    panels_.ResidentData.clear();
    panels_.DataLineCount = 0;
    panels_.MapHighlight = false;
    panels_.MapCluster = -1;
    mapGrid_->setHighlightCurrent(false);
    for (PanelModelBase* m : std::initializer_list<PanelModelBase*>{attrModel_, chainModel_, mapModel_, dataModel_}) m->refresh();
    dataModel_->dropBuffer();
    for (DrawGrid* g : {attrGrid_, chainGrid_, mapGrid_, dataGrid_}) g->setCurrentRow(0);
    chainStatus_->clear();
    attrStatus_->clear();
    dataStatus_->clear();
    dataHeading_->setText(tr("Cluster Data"));
}

// Only the map depends on the volume's size, so only it is rebuilt here; the other grids wait for
// a record.
void NtfsLowerPanels::volumeLoaded() { mapModel_->refresh(); }

void NtfsLowerPanels::setColors(const QColor& deleted, const QColor& slack, const QColor& text) {
    panels_.deleted = deleted;
    panels_.slack = slack;
    panels_.text = text;
    // The new colours live in `panels_`, and a repaint of every grid makes them show.
    repaint();
}

void NtfsLowerPanels::applyFontSize(int s) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(s);
    const QFontMetrics fm(fixed);
    // Column widths come from sample text in the fixed font: the data grid gets 85 digit widths
    // for its hex and text line, and the others get the width of their widest header-like text.
    const std::pair<DrawGrid*, int> grids[] = {
        {attrGrid_, fm.horizontalAdvance("Type  Name   ")},
        {dataGrid_, 85 * fm.horizontalAdvance('0')},
        {chainGrid_, fm.horizontalAdvance("<resident> ")},
        {mapGrid_, fm.horizontalAdvance("Cluster   MFT Rec ")},
    };
    // For example, at 9 points the row is at least 20 pixels even when the font is shorter.
    const int rowHeight = std::max(2 * s + 2, fm.height() + 2);
    for (const auto& [grid, width] : grids) {
        grid->setFont(fixed);
        grid->setRowHeight(rowHeight);
        grid->setColumnWidth(width);
    }
    // The attribute and chain grids are stacked: a row each at least, with their titles and status
    // (the data and map grids beside them take the whole height).
    ui::KeepPanelRows(panel(), rowHeight, 1, 2, 4);
}

// The data panel gets whatever is left, but never under 100 pixels. For example, a window 1000
// wide with attrChain 405 and map 200 gives data 395, and the two halves get (405 - 5) / 2 = 200
// each.
void NtfsLowerPanels::setPanelWidths(int attrChain, int map, int windowWidth) {
    lowerSplit_->setSizes({attrChain, std::max(windowWidth - attrChain - map, 100), map});
    attrChainSplit_->setSizes({(attrChain - 5) / 2, (attrChain - 5) / 2});
}

namespace {

// A grid's width around its rows: frame and vertical scroll bar.
int GridChrome(const DrawGrid* grid) {
    return 2 * grid->frameWidth() + grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid) + 4;
}

}  // namespace

// Uses the same arithmetic as `eventFilter`: with half = 200 this returns 405, and (405 - 5) / 2
// gives the chain exactly 200.
int NtfsLowerPanels::naturalAttrChainWidth() const {
    const QFontMetrics fm(attrGrid_->font());
    const int half = fm.horizontalAdvance(QStringLiteral("0080  Zone.Identifier ")) + GridChrome(attrGrid_) +
                     attrChainSplit_->handleWidth();
    // The chain panel keeps (width - 5) / 2 of it.
    return 2 * half + 5;
}

int NtfsLowerPanels::naturalDataWidth() const { return dataGrid_->columnWidth() + GridChrome(dataGrid_); }

// Returns 0 until the splitter has its three parts.
int NtfsLowerPanels::attrChainWidth() const {
    const QList<int> l = lowerSplit_->sizes();
    return l.size() == 3 ? l[0] : 0;
}

int NtfsLowerPanels::mapWidth() const {
    const QList<int> l = lowerSplit_->sizes();
    return l.size() == 3 ? l[2] : 0;
}

// For a width of 405, the attributes get 205 and the chain gets 200. The event is still passed on,
// so the splitter also lays itself out as usual.
bool NtfsLowerPanels::eventFilter(QObject* watched, QEvent* event) {
    // The chain panel keeps half of the attribute-and-chain panel.
    if (watched == attrChainSplit_ && event->type() == QEvent::Resize) {
        const int w = attrChainSplit_->width();
        attrChainSplit_->setSizes({w - (w - 5) / 2, (w - 5) / 2});
    }
    return QObject::eventFilter(watched, event);
}

void NtfsLowerPanels::repaint() {
    for (DrawGrid* g : {attrGrid_, chainGrid_, mapGrid_, dataGrid_}) g->viewport()->update();
}

// Leaves the map where it is and rebuilds only the record's panels and the data, with a full
// reload.
void NtfsLowerPanels::recordsChanged() {
    RefreshAttrGrid();
    RefreshChainGrid();
    LoadClusterData(true);
    repaint();
}

// Ignores changes the tree did not make itself, such as `mapRowChanged` picking the record in the
// tree, and ignores a repeat of the same record. The steps run in order because each one reads
// state the one before it set.
void NtfsLowerPanels::treeSelectionChanged(std::int32_t candidate, bool treeFocused) {
    if (!treeFocused || candidate == panels_.SelectedRecord) return;
    panels_.SelectedRecord = candidate;
    RefreshAttrGrid();
    RefreshChainGrid();
    PositionMapOnAttr();
    LoadClusterData(true);
}

// The row picked first is the record's data attribute, or row 0 when that index is negative or not
// below the attribute count.
void NtfsLowerPanels::RefreshAttrGrid() {
    const auto& recs = model_.MftRecList();
    const std::int32_t r = panels_.SelectedRecord;
    const bool valid = r >= 0 && std::size_t(r) < recs.size();
    panels_.AttrRowCount = valid ? std::int32_t(recs[std::size_t(r)].attrCount) : 0;
    int def = valid ? recs[std::size_t(r)].DataAttrIndex : 0;
    if (def < 0 || def >= panels_.AttrRowCount) def = 0;
    attrModel_->refresh();
    panels_.AttrPosition = panels_.AttrRowCount > 0 ? attrGrid_->currentRow() : -1;
    attrGrid_->setCurrentRow(def);
    // Sets the position directly rather than relying on `attrRowChanged` to do it.
    panels_.AttrPosition = panels_.AttrRowCount > 0 ? def : -1;
    attrGrid_->viewport()->update();
}

// Out-of-range rows are ignored, so an owner attribute of -1 keeps the default row chosen by
// `RefreshAttrGrid`.
void NtfsLowerPanels::SelectAttrRow(int i) {
    if (i >= 0 && i < panels_.AttrRowCount) {
        attrGrid_->setCurrentRow(i);
        attrGrid_->scrollToRow(i);
        panels_.AttrPosition = i;
    }
}

// The position is tracked even without the focus, because the chain, data and search code read it.
void NtfsLowerPanels::attrRowChanged(int row) {
    panels_.AttrPosition = panels_.AttrRowCount > 0 ? row : -1;
    if (!attrGrid_->hasFocus()) return;
    RefreshChainGrid();
    PositionMapOnAttr();
    LoadClusterData(true);
}

// With no attribute there are 0 rows. A resident attribute (ValueOffset != 0) gets one row and no
// runs. A non-resident attribute gets one row per cluster of its runs, and that cluster count is
// shown in the chain status.
void NtfsLowerPanels::RefreshChainGrid() {
    panels_.ChainRuns.clear();
    chainStatus_->clear();
    attrStatus_->clear();
    std::int64_t n = 0;
    if (const tdataattr* a = PanelSources{&model_, &volume_, &panels_}.currentAttr()) {
        attrStatus_->setText(QString("Bytes: %1").arg(a->Size));
        n = 1;
        if (a->ValueOffset == 0) {
            const auto runs = model_.Runs(*a);
            panels_.ChainRuns.assign(runs.begin(), runs.end());
            n = RunClusterCount(panels_.ChainRuns);
            chainStatus_->setText(QString("Clusters: %1").arg(n));
        }
    }
    panels_.ChainRowCount = n;
    chainModel_->refresh();
    chainGrid_->setCurrentRow(0);
    chainGrid_->viewport()->update();
}

// Shows a 1-based position, for example row 0 of 12 rows gives "1 of 12". With the focus, the row
// is a virtual cluster: its run gives the drive cluster to show on the map, and the data moves to
// it without a reload.
void NtfsLowerPanels::chainRowChanged(int row) {
    chainStatus_->setText(panels_.ChainRowCount == 0 ? QString() : QString("%1 of %2").arg(row + 1).arg(panels_.ChainRowCount));
    if (!chainGrid_->hasFocus()) return;
    MapSelect(VcnToLcn(row, panels_.ChainRuns));
    LoadClusterData(false);
}

// Shows the attribute's first run on the map. With no attribute, or a resident one, -1 clears the
// highlight.
void NtfsLowerPanels::PositionMapOnAttr() {
    const tdataattr* a = PanelSources{&model_, &volume_, &panels_}.currentAttr();
    if (a && a->runCount > 0) MapSelect(model_.Runs(*a).front().Lcn);
    else MapSelect(-1);
}

// A cluster below 0, past the volume, past the map's rows, or with no drive open ('?') clears the
// highlight and resets the heading.
void NtfsLowerPanels::MapSelect(std::int64_t c) {
    // A volume of more clusters than a grid has rows shows the first 2^31 - 2 of them.
    if (c < 0 || c >= volume_.geometry().TotalClusters || c >= mapGrid_->rowCount() || volume_.DriveLetter() == '?') {
        panels_.MapHighlight = false;
        mapGrid_->setHighlightCurrent(false);
        dataHeading_->setText(tr("Cluster Data"));
        return;
    }
    panels_.MapHighlight = true;
    mapGrid_->setHighlightCurrent(true);
    // When the map is already on this cluster, the cluster and heading are set here; otherwise
    // `mapRowChanged` sets them once the row moves.
    if (mapGrid_->currentRow() == int(c)) {
        panels_.MapCluster = c;
        dataHeading_->setText(QString::fromStdString(ClusterHeading(c, volume_.geometry().SectorsPerCluster)));
    }
    mapGrid_->setCurrentRow(int(c));
    mapGrid_->centerCurrentRow();
}

// The map row is the cluster number itself. With the focus, the attribute and chain grids are
// rebuilt only when the cluster's owner differs from the record and attribute already shown. The
// tree is told first; it lacks the focus, so it does not set the panels again.
void NtfsLowerPanels::mapRowChanged(int row) {
    if (volume_.DriveLetter() == '?' || row < 0) return;
    panels_.MapHighlight = true;
    mapGrid_->setHighlightCurrent(true);
    const std::int64_t c = row;
    panels_.MapCluster = c;
    if (mapGrid_->hasFocus()) {
        const ClusterOwner owner = model_.FindClusterOwner(c);
        if (!owner.found || owner.record != panels_.SelectedRecord || attrGrid_->currentRow() != owner.attr) {
            // A cluster with no owner leaves no record, so the chain has 0 rows and
            // `LoadClusterData` shows just this one cluster.
            panels_.SelectedRecord = owner.found ? owner.record : -1;
            files_.SelectRecordInTree(panels_.SelectedRecord);
            RefreshAttrGrid();
            SelectAttrRow(owner.attr);
            RefreshChainGrid();
        }
        ChainSelectCluster(c);
        LoadClusterData(true);
    }
    dataHeading_->setText(QString::fromStdString(ClusterHeading(c, volume_.geometry().SectorsPerCluster)));
}

// Does nothing when the cluster is in none of the shown runs. The row is capped so it still fits
// in an int row index.
void NtfsLowerPanels::ChainSelectCluster(std::int64_t c) {
    if (const auto row = ChainRowOfCluster(c, panels_.ChainRuns)) {
        chainGrid_->setCurrentRow(int(std::min<std::int64_t>(*row, INT_MAX - 2)));
        chainGrid_->centerCurrentRow();
    }
}

// A reload rebuilds the line count: 16 bytes per line, so a 4096-byte cluster has 256 lines. With
// `reload` false, only the data row is moved.
void NtfsLowerPanels::LoadClusterData(bool reload) {
    const std::int64_t bpc = volume_.geometry().BytesPerCluster;
    const std::int64_t linesPerCluster = bpc > 0 ? bpc / 16 : 0;
    if (reload) {
        panels_.DataLineCount = 0;
        panels_.ResidentSize = -1;
        panels_.ResidentData.clear();
        const tdataattr* a = PanelSources{&model_, &volume_, &panels_}.currentAttr();
        // A resident value is read from the MFT record. If the size is out of range or the read
        // fails, `ResidentSize` stays 0 and no lines are shown; a 40-byte value gives 3 lines.
        if (a && a->ValueOffset != 0) {
            panels_.ResidentSize = 0;
            if (a->Size > 0 && a->Size <= INT32_MAX &&
                volume_.ReadMftRecordPart(a->ValueOffset, std::int32_t(a->Size), panels_.ResidentData, panels_.SelectedRecord))
                panels_.ResidentSize = a->Size;
            panels_.DataLineCount = (panels_.ResidentSize + 15) / 16;
        }
        if (panels_.ResidentSize == -1) {
            // With no chain but a highlighted map cluster (an unowned cluster), one cluster is
            // shown. For example, 10 clusters of 256 lines give 2560 lines. The division test caps
            // the count at `kMaxDataLines` before `k * linesPerCluster` could grow past it.
            const std::int64_t k = (panels_.ChainRowCount == 0 && panels_.MapHighlight) ? 1 : panels_.ChainRowCount;
            panels_.DataLineCount = k > kMaxDataLines / std::max<std::int64_t>(linesPerCluster, 1) ? kMaxDataLines : k * linesPerCluster;
        }
        panels_.DataLineCount = std::min(panels_.DataLineCount, kMaxDataLines);
        dataModel_->dropBuffer();
        dataModel_->refresh();
    }
    std::int64_t t = 0;
    if (panels_.ResidentSize == -1 && panels_.ChainRowCount > 0) {
        t = std::int64_t(std::max(chainGrid_->currentRow(), 0)) * linesPerCluster;
        if (t >= panels_.DataLineCount) t = 0;
    }
    dataGrid_->setCurrentRow(int(t));
    dataGrid_->centerCurrentRow();
    dataGrid_->viewport()->update();
    updateDataStatus();
}

void NtfsLowerPanels::updateDataStatus() {
    if (panels_.DataLineCount == 0) {
        dataStatus_->clear();
        return;
    }
    // The byte offset is the row times 16, for example row 300 gives offset 4800.
    const std::int64_t o = std::int64_t(std::max(dataGrid_->currentRow(), 0)) * 16;
    dataStatus_->setText(QString::fromStdString(DataStatusText(o, volume_.geometry().BytesPerCluster)));
}

// Maps a data line back to its virtual cluster: row 300 with 4096-byte clusters gives 4800 / 4096
// = 1, so chain row 1 and its drive cluster are selected. This applies only to non-resident data;
// the data itself is not reloaded.
void NtfsLowerPanels::dataRowChanged(int row) {
    updateDataStatus();
    if (!dataGrid_->hasFocus() || row < 0 || panels_.DataLineCount == 0) return;
    const std::int64_t bpc = volume_.geometry().BytesPerCluster;
    if (bpc <= 0 || panels_.ResidentSize != -1) return;
    const std::int64_t v = std::int64_t(row) * 16 / bpc;
    if (v < panels_.ChainRowCount) {
        chainGrid_->setCurrentRow(int(v));
        chainGrid_->centerCurrentRow();
        MapSelect(VcnToLcn(v, panels_.ChainRuns));
    }
}

// `requireDrive`, when set and returning true, stops the jump. The lowercased text is resolved
// from the current map row against the ownership of every cluster, with a wait cursor during the
// search. An empty result does nothing, and any result other than a target is only reported.
void NtfsLowerPanels::JumpEnter() {
    if (requireDrive && requireDrive()) return;
    const std::string text = jump_->text().toLower().toStdString();
    if (text.empty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const JumpResult r = ResolveJump(text, std::max(mapGrid_->currentRow(), 0), volume_.geometry().TotalClusters,
                                     ClusterOwnership(model_.ClusterMapList()));
    QApplication::restoreOverrideCursor();
    if (r.kind == JumpResult::Nothing) return;
    if (r.kind != JumpResult::Target) {
        port_.information(r.message());
        return;
    }
    // The map takes the focus first so that `mapRowChanged` treats the jump like a click and loads
    // the owner's record, chain and data. The focus then goes back to the box for the next jump.
    mapGrid_->setFocus(Qt::OtherFocusReason);
    MapSelect(r.target);
    jump_->setFocus(Qt::OtherFocusReason);
}

}  // namespace tw::ntfs
