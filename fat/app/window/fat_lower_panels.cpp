#include "fat/app/window/fat_lower_panels.h"

#include "fat/app/commands/load_drive.h"
#include "fat/app/window/fat_file_view.h"
#include "fat/app/window/file_tree_model.h"
#include "fat/app/window/grid_models.h"
#include "shared/ui/window_parts.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace tw::fat {

// --- GridView ---

GridView::GridView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setItemDelegate(new GridDelegate(this));
}

void GridView::keyPressEvent(QKeyEvent* event) {
    const bool plain = !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (plain && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) && model() && model()->rowCount() > 0) {
        const int row = event->key() == Qt::Key_Home ? 0 : model()->rowCount() - 1;
        const QModelIndex idx = model()->index(row, 0);
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void GridView::mousePressEvent(QMouseEvent* event) {
    const int before = currentIndex().isValid() ? currentIndex().row() : -1;
    QTableView::mousePressEvent(event);
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && at.isValid() && at.row() == before && currentIndex().row() == before)
        emit currentRowClicked(before);
}

void GridView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void GridView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

// --- FatLowerPanels ---

FatLowerPanels::FatLowerPanels(FatVolume& volume, ui::UiPort& port, FatFileView& files, QWidget* parent)
    : QObject(parent), volume_(volume), port_(port), files_(files) {
    chainModel_ = new ChainGridModel(this);
    clusterModel_ = new ClusterGridModel(this);
    fatModel_ = new FatGridModel(this);
    clusterModel_->setReader([this](std::int64_t c, std::vector<std::uint8_t>& buffer) {
        const FatGeometry& g = volume_.Geometry();
        if (g.DriveLetter == '?' || c < 2 || c >= g.ClusterLimit) return false;
        buffer.resize(g.BytesPerCluster);
        return volume_.Raw().ReadSectors(g.DriveLetter, volume_.ClusterToSector(c), g.SectorsPerCluster, buffer.data());
    });
    clusterModel_->onReadError = [this](const std::string& text) { port_.error(text); };
    build(parent);
}

void FatLowerPanels::build(QWidget* parent) {
    panel_ = new QWidget(parent);
    panel_->setObjectName(QStringLiteral("LowerPanel"));
    panel_->setMinimumHeight(60);
    panel_->installEventFilter(this);
    auto* lowerLayout = new QVBoxLayout(panel_);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, panel_);
    splitter_->setChildrenCollapsible(false);
    lowerLayout->addWidget(splitter_);

    // One panel: a caption, a grid, and below it a status panel or the jump box.
    auto column = [this](const char* name, QLabel*& caption, const QString& text, GridView*& grid, const char* gridName,
                         QAbstractItemModel* model) {
        auto* w = new QWidget(splitter_);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(1);
        caption = ui::PanelCaption(text, w, 2);
        l->addWidget(caption);
        grid = new GridView(w);
        grid->setObjectName(QString::fromLatin1(gridName));
        grid->setModel(model);
        l->addWidget(grid);
        return std::make_pair(w, l);
    };
    QLabel* chainCaption = nullptr;
    auto [chainPanel, chainLayout] =
        column("ChainPanel", chainCaption, QStringLiteral("Cluster Chain"), chainGrid_, "ChainGrid", chainModel_);
    chainStatus_ = ui::StatusPanel(chainPanel, Qt::AlignCenter);
    chainStatus_->setObjectName(QStringLiteral("ChainStatus"));
    chainLayout->addWidget(chainStatus_);

    auto [clusterPanel, clusterLayout] =
        column("ClusterPanel", clusterPanelTop_, QStringLiteral("Cluster Data"), clusterGrid_, "ClusterGrid", clusterModel_);
    clusterPanelTop_->setObjectName(QStringLiteral("ClusterPanelTop"));
    clusterGrid_->setItemDelegate(new ClusterRowDelegate(clusterGrid_));
    clusterStatus_ = ui::StatusPanel(clusterPanel);
    clusterStatus_->setObjectName(QStringLiteral("ClusterStatus"));
    clusterLayout->addWidget(clusterStatus_);

    auto [fatPanel, fatLayout] =
        column("FatPanel", fatPanelTop_, QStringLiteral("File Allocation Table"), fatGrid_, "FATGrid", fatModel_);
    fatPanelTop_->setObjectName(QStringLiteral("FatPanelTop"));
    auto* bottom = new QWidget(fatPanel);
    bottom->setObjectName(QStringLiteral("FatPanelBottom"));
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(2, 0, 2, 0);
    bottomLayout->addWidget(new QLabel(QStringLiteral(" Jump to:"), bottom));
    fatJump_ = new QLineEdit(bottom);
    fatJump_->setObjectName(QStringLiteral("FatJump"));
    fatJump_->installEventFilter(this);
    bottomLayout->addWidget(fatJump_, 1);
    fatLayout->addWidget(bottom);
    connect(fatJump_, &QLineEdit::returnPressed, this, [this] { FatJumpEnter(fatJump_->text()); });

    connect(chainGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { if (i.isValid()) ChainGridSelectCell(i.row()); });
    connect(clusterGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { if (i.isValid()) ClusterGridSelectCell(i.row()); });
    connect(fatGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { if (i.isValid()) FATGridSelectCell(i.row()); });
    // The highlighted entry of a file's first cluster clicked again: its owner is looked up all
    // the same ("Reclick in FAT to locate current owner.").
    connect(fatGrid_, &GridView::currentRowClicked, this, [this](int row) { FATGridSelectCell(row); });
    splitter_->setStretchFactor(1, 1);
}

void FatLowerPanels::applyColors(const QColor& deleted, const QColor& slack, const QColor& text) {
    chainModel_->setDeletedColor(deleted);
    fatModel_->setDeletedColor(deleted);
    clusterModel_->setColors(deleted, slack, text);
    for (GridView* g : {chainGrid_, clusterGrid_, fatGrid_}) g->viewport()->update();
}

void FatLowerPanels::applyFontSize(int s, int chainWidth, int fatWidth, int windowWidth) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(s);
    const QFontMetrics fm(fixed);
    const int rowHeight = std::max(2 * s + 2, fm.height() + 2);
    const std::pair<GridView*, int> grids[] = {{chainGrid_, 9}, {clusterGrid_, 82}, {fatGrid_, 19}};
    for (auto [grid, digits] : grids) {
        grid->setFont(fixed);
        grid->horizontalHeader()->setFont(fixed);
        grid->verticalHeader()->setMinimumSectionSize(1);
        grid->verticalHeader()->setDefaultSectionSize(rowHeight);
        grid->horizontalHeader()->setFixedHeight(rowHeight + 4);
        const int width = fm.horizontalAdvance(QString(digits, QLatin1Char('0'))) + 8;
        grid->setColumnWidth(0, width);
        const int frame = 2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width();
        grid->parentWidget()->setMinimumWidth(std::min(width, 140) + frame);
        if (grid != clusterGrid_) grid->parentWidget()->setMaximumWidth(width + frame + 40);
    }
    const int chain = chainWidth > 0 ? chainWidth : chainGrid_->columnWidth(0) + 24;
    const int fat = fatWidth > 0 ? fatWidth : fatGrid_->columnWidth(0) + 24;
    const int total = std::max(splitter_->width(), windowWidth);
    splitter_->setSizes({chain, std::max(200, total - chain - fat), fat});
    // Title, status and jump lines around one grid of at least three rows.
    ui::KeepPanelRows(panel_, rowHeight, 3, 1, 3);
}

int FatLowerPanels::chainWidth() const {
    const QList<int> sizes = splitter_->sizes();
    return sizes.size() == 3 ? sizes[0] : 0;
}

int FatLowerPanels::fatWidth() const {
    const QList<int> sizes = splitter_->sizes();
    return sizes.size() == 3 ? sizes[2] : 0;
}

void FatLowerPanels::setSubject(const TFileInfo* r) {
    subjectName_ = r ? r->Path() + r->Name : std::string();
    subjectSize_ = r ? r->Size : 0;
    subjectDeleted_ = r && r->Deleted;
}

void FatLowerPanels::reset() {
    clusterModel_->releaseBuffer();
    setSubject(nullptr);
    chain_ = {};
    chainModel_->setChain(nullptr);
    clusterModel_->setChain(nullptr, 0, 0, false);
    fatModel_->setFat(0, {});
    chainStatus_->clear();
    clusterStatus_->clear();
    clusterPanelTop_->setText(QStringLiteral("Cluster Data"));
    fatPanelTop_->setText(QStringLiteral("File Allocation Table"));
}

void FatLowerPanels::fatLoaded(int fatCopy) {
    fatPanelTop_->setText(QStringLiteral("File Allocation Table %1").arg(fatCopy));
    fatModel_->setFat(volume_.Geometry().ClusterLimit, [this](std::int64_t c) { return volume_.NextCluster(c); });
}

void FatLowerPanels::releaseBuffer() { clusterModel_->releaseBuffer(); }

void FatLowerPanels::ShowRecordInPanels(std::int32_t record) {
    const FileList& files = volume_.Files();
    if (record < 0 || static_cast<std::size_t>(record) >= files.size()) return;
    const TFileInfo& r = files[static_cast<std::size_t>(record)];
    setSubject(&r);
    BuildChain(r.FirstCluster);
    SelectClusterInPanels(r.FirstCluster);
    SelectFatRow(r.FirstCluster);
}

void FatLowerPanels::BuildChain(std::int64_t c) {
    const FatGeometry& g = volume_.Geometry();
    chain_ = BuildPanelChain(PanelLookup(volume_), g.ClusterLimit, g.BytesPerCluster, c, subjectDeleted_, subjectSize_);
    // The cluster view colours the bytes past the end of the file as slack; it counts at most 4 GiB of a file.
    const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(subjectSize_, UINT32_MAX));
    clusterPanelTop_->setText(QStringLiteral("Cluster Data"));
    chainStatus_->clear();
    chainModel_->setChain(&chain_);
    clusterModel_->setChain(&chain_, g.BytesPerCluster, size, !subjectName_.empty());
    clusterStatus_->clear();
}

void FatLowerPanels::setClusterPanelCaption(std::int64_t c) {
    const FatGeometry& g = volume_.Geometry();
    if (c >= 2 && c < g.ClusterLimit) {
        const std::int64_t first = volume_.ClusterToSector(c);
        clusterPanelTop_->setText(QStringLiteral("Cluster %1   (Sectors %2-%3)")
                                      .arg(c)
                                      .arg(first)
                                      .arg(first + g.SectorsPerCluster - 1));
    } else {
        clusterPanelTop_->setText(QStringLiteral("Cluster Data"));
    }
}

void FatLowerPanels::setClusterStatusFor(int row) {
    if (clusterModel_->showsData() && clusterModel_->rowCount() > 2 && row >= 0)
        clusterStatus_->setText(QString::fromStdString(ClusterStatusText(clusterModel_->layout(), static_cast<std::uint64_t>(row))));
    else
        clusterStatus_->clear();
}

void FatLowerPanels::setGridRow(GridView* grid, int row, bool& programmatic) {
    const QModelIndex idx = grid->model()->index(row, 0);
    if (!idx.isValid()) return;
    programmatic = true;
    if (grid == clusterGrid_) clusterModel_->setSelectedRow(row);
    grid->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    programmatic = false;
}

void FatLowerPanels::SelectClusterInPanels(std::int64_t c) {
    setClusterPanelCaption(c);
    const auto& list = chain_.clusters;
    const auto it = std::find(list.begin(), list.end(), c);
    if (it == list.end()) return;
    const int pos = static_cast<int>(it - list.begin());
    setGridRow(chainGrid_, pos, chainMoving_);
    chainStatus_->setText(QStringLiteral("%1 of %2").arg(pos + 1).arg(list.size()));
    if (clusterModel_->showsData()) {
        const int row = static_cast<int>(clusterModel_->layout().firstRowOf(static_cast<std::size_t>(pos)));
        setGridRow(clusterGrid_, row, clusterMoving_);
        setClusterStatusFor(row);
    }
}

void FatLowerPanels::SelectFatRow(std::int64_t c) {
    if (c < 0 || c >= fatModel_->clusterLimit()) return;
    setGridRow(fatGrid_, static_cast<int>(c), fatMoving_);
}

void FatLowerPanels::FocusOwnerOfCluster(std::int64_t head) {
    if (head < 2 || volume_.NextCluster(head) == 0) {
        files_.clearSelectionQuietly();
        setSubject(nullptr);
        BuildChain(head);
        return;
    }
    const auto selected = files_.selectedRecords();
    if (!selected.empty() && selected.front()->FirstCluster == head && !selected.front()->Deleted) return;
    std::int32_t best = -1;
    std::int64_t bestRank = -1;
    for (const TFileInfo& r : volume_.Files()) {
        if (r.Deleted || r.FirstCluster != head) continue;
        const std::int64_t rank = files_.model()->displayRank(r.Index);
        if (rank >= 0 && (best < 0 || rank < bestRank)) {
            best = r.Index;
            bestRank = rank;
        }
    }
    if (best < 0) return;
    files_.withoutFocusReaction([&] { files_.selectRecord(best); });
    setSubject(&volume_.Files()[static_cast<std::size_t>(best)]);
    BuildChain(head);
}

void FatLowerPanels::JumpToCluster(std::int64_t c) {
    SelectFatRow(c);
    FocusOwnerOfCluster(FindChainHead([this](std::int64_t x) { return volume_.PrevCluster(x); },
                                      volume_.Geometry().ClusterLimit, c));
    SelectClusterInPanels(c);
}

void FatLowerPanels::ChainGridSelectCell(int row) {
    if (chainMoving_ || chain_.clusters.empty() || row >= static_cast<int>(chain_.clusters.size())) return;
    chainStatus_->setText(QStringLiteral("%1 of %2").arg(row + 1).arg(chain_.clusters.size()));
    const std::int64_t c = chain_.clusters[static_cast<std::size_t>(row)];
    setClusterPanelCaption(c);
    SelectFatRow(c);
    if (clusterModel_->showsData()) {
        const int dataRow = static_cast<int>(clusterModel_->layout().firstRowOf(static_cast<std::size_t>(row)));
        setGridRow(clusterGrid_, dataRow, clusterMoving_);
        setClusterStatusFor(dataRow);
    }
}

void FatLowerPanels::ClusterGridSelectCell(int row) {
    clusterModel_->setSelectedRow(row);
    setClusterStatusFor(row);
    if (clusterMoving_ || chain_.reused || !clusterModel_->showsData()) return;
    const std::size_t p = clusterModel_->layout().chainPosition(static_cast<std::uint64_t>(row));
    if (p >= chain_.clusters.size()) return;
    setGridRow(chainGrid_, static_cast<int>(p), chainMoving_);
    chainStatus_->setText(QStringLiteral("%1 of %2").arg(p + 1).arg(chain_.clusters.size()));
    const std::int64_t c = chain_.clusters[p];
    SelectFatRow(c);
    setClusterPanelCaption(c);
}

void FatLowerPanels::FATGridSelectCell(int row) {
    if (fatMoving_ || fatModel_->clusterLimit() <= 0) return;
    FocusOwnerOfCluster(FindChainHead([this](std::int64_t x) { return volume_.PrevCluster(x); },
                                      volume_.Geometry().ClusterLimit, row));
    SelectClusterInPanels(row);
}

void FatLowerPanels::FatJumpEnter(const QString& text) {
    if (RequireDrive(volume_, port_)) return;
    if (text.isEmpty()) return;
    const std::int64_t limit = volume_.Geometry().ClusterLimit;
    const QModelIndex current = fatGrid_->currentIndex();
    const JumpResult r = FindJumpTarget(text.toStdString(), current.isValid() ? current.row() : 0, limit,
                                        [this](std::int64_t c) { return volume_.NextCluster(c); });
    switch (r.kind) {
    case JumpResult::Nothing: break;
    case JumpResult::Cluster: JumpToCluster(r.cluster); break;
    case JumpResult::StartReached: port_.information("Start of FAT reached"); break;
    case JumpResult::EndReached: port_.information("End of FAT reached"); break;
    case JumpResult::Invalid: port_.error(JumpErrorText(limit)); break;
    }
}

bool FatLowerPanels::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Resize && panel_->isVisible() && onHeightChanged)
        onHeightChanged(panel_->height());
    if (watched == fatJump_ && event->type() == QEvent::FocusOut) fatJump_->clear();
    return QObject::eventFilter(watched, event);
}

}  // namespace tw::fat
