/*
 * Shows the loaded volume's file records in one tree view that switches between a folder tree and
 * a sortable flat list, with two status panels under it. FatFileView owns the model, the view and
 * the status bar. The mode rules, sort state and remembered selection live in a FileViewState.
 * Each mode switch remembers the single selected record, rebuilds the model and selects that
 * record again. Focus changes go out through onFocusRecord, except while suppressFocus_ is set
 * during model clears and quiet selection changes. FileTreeView adds type-ahead search on record
 * names.
 */
#include "fat/app/window/fat_file_view.h"

#include "fat/app/window/file_tree_model.h"
#include "shared/ui/window_parts.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tw::fat {

namespace {

// Name is wider than the 175 pixels first designed: tree indentation and this platform's fonts
// would clip ordinary long names.
constexpr int kDesignWidths[kColCount] = {200, 240, 35, 85, 130, 80, 150, 50, 50, 40, 85, 115};

// The widest text of each date and number column (and of the attribute letters).
void FitDateAndNumberColumns(QTreeView* tree) {
    // Each sample text is measured in the tree's font, and its column is made wide enough for it.
    ui::FitColumnsToFont(tree, {{kColSize, "4294967295"},
                                {kColModified, "0000-00-00  00:00:00"},
                                {kColAccessed, "0000-00-00"},
                                {kColCreated, "0000-00-00  00:00:00.00"},
                                {kColFRec, "0000000"},
                                {kColNRec, "000"},
                                {kColAttr, "advsh"},
                                {kColFirstCluster, "(000000000)"}});
}

}  // namespace

// --- FileTreeView ---

void FileTreeView::keyboardSearch(const QString& search) {
    if (!model() || search.isEmpty()) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Keys typed within the platform's keyboard input interval of the last one add to the search
    // text; a longer pause starts a new search.
    if (now - lastKey_ > QApplication::keyboardInputInterval()) typed_.clear();
    lastKey_ = now;
    typed_ += search;
    // Matching ignores case and compares the start of each record's Name.
    const QString want = typed_.toLower();
    auto* m = static_cast<FileTreeModel*>(model());
    // The search starts at the current row, moved to column 0 so that indexBelow walks rows. With
    // no current row it starts at the top.
    QModelIndex start = currentIndex().isValid() ? currentIndex().siblingAtColumn(0) : model()->index(0, 0);
    if (!start.isValid()) return;
    // Visible nodes from the current one on, then from the top.
    QModelIndex i = start;
    // The first pass runs from start to the last visible node, and the second from the top back to
    // start. start is tested in both passes and every other visible node once. Rows inside
    // collapsed branches are never visited.
    for (int pass = 0; pass < 2; ++pass) {
        for (; i.isValid(); i = indexBelow(i)) {
            // Nodes without a record give null and never match.
            const TFileInfo* r = m->record(i);
            if (r && QString::fromStdString(r->Name).toLower().startsWith(want)) {
                selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                scrollTo(i, QAbstractItemView::PositionAtCenter);
                return;
            }
            if (pass == 1 && i == start) return;
        }
        i = model()->index(0, 0);
    }
}

// --- FatFileView ---

FatFileView::FatFileView(ui::UiPort& port, QWidget* parent) : QObject(parent), port_(port) {
    model_ = new FileTreeModel(this);
    panel_ = new QWidget(parent);
    panel_->setObjectName(QStringLiteral("UpperPanel"));
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tree_ = new FileTreeView(panel_);
    tree_->setObjectName(QStringLiteral("TWTree"));
    tree_->setModel(model_);
    tree_->setItemDelegate(new ui::FixedRowHeightDelegate(tree_));
    tree_->setUniformRowHeights(true);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setAllColumnsShowFocus(true);
    // Tree branches are drawn in the name column.
    tree_->setTreePosition(kColName);
    // Sorting is done by the model on header clicks, never by the view.
    tree_->setSortingEnabled(false);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->header()->setSectionsClickable(true);
    tree_->header()->setSectionsMovable(false);
    tree_->header()->setStretchLastSection(false);
    ui::GrowColumnWithView(tree_, kColName);
    connect(tree_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Whether Shift was held during the click is passed on; headerClick decides what it
        // changes.
        TWTreeHeaderClick(column, QApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { currentChanged(current); });
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateStatus(); });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& i) { collapsed(i); });
    connect(tree_, &QTreeView::doubleClicked, this, [this] { openCurrent(); });
    // The filter catches Return and Enter before the tree handles them.
    tree_->installEventFilter(this);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // No menu appears until popup_ is set.
        if (popup_) popup_->popup(tree_->viewport()->mapToGlobal(pos));
    });
    layout->addWidget(tree_);
    auto* status = new QStatusBar(panel_);
    status->setObjectName(QStringLiteral("TreeStatus"));
    status->setSizeGripEnabled(false);
    status_[0] = ui::StatusPanel(status);
    status_[0]->setMinimumWidth(110);
    status_[1] = ui::StatusPanel(status);
    status->addWidget(status_[0]);
    status->addWidget(status_[1], 1);
    layout->addWidget(status);
}

void FatFileView::setFiles(const FileList* files) {
    if (files) {
        model_->setFiles(files);
    } else {
        // Clearing the model moves the current index. suppressFocus_ keeps that move from being
        // reported as a focus change.
        suppressFocus_ = true;
        model_->clear();
        suppressFocus_ = false;
    }
}

void FatFileView::reset() {
    state_.reset();
    setFiles(nullptr);
    status_[0]->clear();
    status_[1]->clear();
}

void FatFileView::ShowTreeMode() {
    // With no records there is nothing to show, and the state is left unchanged.
    if (model_->recordCount() == 0) return;
    // requestTree gives a refusal message when tree mode cannot be shown, or null otherwise. A
    // refusal is shown and nothing changes.
    if (const char* refusal = state_.requestTree()) {
        port_.information(refusal);
        return;
    }
    tree_->setColumnHidden(kColPath, true);
    model_->setExtensionCaption(state_.nameExtSort());
    // A single selected record is remembered before the rebuild and selected again after it. With
    // zero or several selected rows the value is -1, and nothing is reselected.
    state_.rememberSelection(singleSelectedRecord());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    status_[1]->clear();
    tree_->setRootIsDecorated(true);
    model_->showTree();
    // Only the first top-level node is expanded.
    tree_->expand(model_->index(0, 0));
    tree_->header()->setSortIndicatorShown(false);
    if (state_.rememberedSelection() >= 0) selectRecord(state_.rememberedSelection());
    QApplication::restoreOverrideCursor();
    status_[0]->setText(QString::fromStdString(state_.modeText()));
    status_[1]->setText(QString::fromStdString(views::FileViewState::filesText(std::int64_t(model_->nodeCount()))));
}

void FatFileView::ShowListMode(int sortColumn, bool filtered) {
    if (model_->recordCount() == 0) return;
    if (const char* refusal = state_.requestList(filtered)) {
        port_.information(refusal);
        return;
    }
    // The path column is hidden in tree mode and shown in list mode.
    tree_->setColumnHidden(kColPath, false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    state_.rememberSelection(singleSelectedRecord());
    status_[1]->clear();
    tree_->setRootIsDecorated(false);
    // The filter is used only when it was asked for and is set; otherwise every record is listed.
    if (filtered && passesFilter)
        model_->showList(passesFilter);
    else
        model_->showList(nullptr);
    // listBuilt settles the sort column and order before the model is sorted with them.
    state_.listBuilt(sortColumn);
    const Qt::SortOrder order = state_.ascending() ? Qt::AscendingOrder : Qt::DescendingOrder;
    model_->sortList(state_.sortColumn(), order, state_.nameExtSort());
    tree_->header()->setSortIndicatorShown(true);
    tree_->header()->setSortIndicator(state_.sortColumn(), order);
    if (state_.rememberedSelection() >= 0) selectRecord(state_.rememberedSelection());
    QApplication::restoreOverrideCursor();
    status_[0]->setText(QString::fromStdString(state_.modeText()));
    status_[1]->setText(QString::fromStdString(views::FileViewState::filesText(std::int64_t(model_->nodeCount()))));
}

void FatFileView::TWTreeHeaderClick(int column, bool shift) {
    // The state decides what a click does: ignore it, build the list sorted by this column, or
    // re-sort the list already shown.
    if (column < 0 || column >= kColCount) return;
    switch (state_.headerClick(column, shift)) {
    case views::FileViewState::HeaderAction::Ignore: return;
    case views::FileViewState::HeaderAction::BuildList:
        model_->setExtensionCaption(state_.nameExtSort());
        ShowListMode(column, false);
        return;
    case views::FileViewState::HeaderAction::Resort: break;
    }
    // Re-sorting keeps the list's contents and only reorders them, with the header's indicator
    // following.
    model_->setExtensionCaption(state_.nameExtSort());
    const Qt::SortOrder order = state_.ascending() ? Qt::AscendingOrder : Qt::DescendingOrder;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    model_->sortList(state_.sortColumn(), order, state_.nameExtSort());
    tree_->header()->setSortIndicator(state_.sortColumn(), order);
    // The rows moved under the view: show the focused one where it went, or the top of the list.
    if (tree_->currentIndex().isValid()) tree_->scrollTo(tree_->currentIndex());
    else tree_->scrollToTop();
    QApplication::restoreOverrideCursor();
}

void FatFileView::selectAll() { tree_->selectAll(); }

void FatFileView::openCurrent() {
    // Enter and double click both arrive here.
    const TFileInfo* r = model_->record(tree_->currentIndex());
    // A folder opens and closes in the tree itself; no focused node is the command's to report.
    if ((!r || !r->IsDir()) && onOpenFile) onOpenFile();
}

bool FatFileView::eventFilter(QObject* watched, QEvent* event) {
    // Return and Enter are consumed, so the tree's own handling of them never runs.
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openCurrent();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FatFileView::updateStatus() {
    const QModelIndexList rows = tree_->selectionModel()->selectedRows(0);
    // One selected row shows its full path and name. Any other count, zero included, shows that
    // count against the number of nodes.
    if (rows.size() == 1) {
        if (const TFileInfo* r = model_->record(rows.front()))
            status_[1]->setText(QString::fromStdString(views::FileViewState::singleSelectionText(r->Path() + r->Name)));
        return;
    }
    status_[1]->setText(
        QString::fromStdString(views::FileViewState::selectionText(rows.size(), std::int64_t(model_->nodeCount()))));
}

void FatFileView::currentChanged(const QModelIndex& current) {
    // Nodes with no record give a negative recordOf and are not reported.
    if (suppressFocus_ || !current.isValid()) return;
    const std::int32_t rec = model_->recordOf(current);
    if (rec >= 0 && onFocusRecord) onFocusRecord(rec);
}

void FatFileView::collapsed(const QModelIndex& index) {
    const QModelIndex first = index.siblingAtColumn(0);
    const int n = model_->rowCount(first);
    if (n == 0) return;
    // Every node below goes up with it, and the hidden children leave the selection.
    std::vector<QModelIndex> stack;
    for (int i = 0; i < n; ++i) stack.push_back(model_->index(i, 0, first));
    while (!stack.empty()) {
        const QModelIndex i = stack.back();
        stack.pop_back();
        // A child that is not expanded is passed over together with its whole subtree.
        if (!tree_->isExpanded(i)) continue;
        // Each collapse here emits collapsed again, so this handler also runs for that child.
        tree_->collapse(i);
        for (int k = 0, m = model_->rowCount(i); k < m; ++k) stack.push_back(model_->index(k, 0, i));
    }
    // Only the direct children are deselected here, rows 0 through n-1 across every column.
    QItemSelection children(model_->index(0, 0, first), model_->index(n - 1, kColCount - 1, first));
    tree_->selectionModel()->select(children, QItemSelectionModel::Deselect);
}

std::int32_t FatFileView::singleSelectedRecord() const {
    const QModelIndexList rows = tree_->selectionModel()->selectedRows(0);
    return rows.size() == 1 ? model_->recordOf(rows.front()) : -1;
}

// Records come back in the model's display order, by displayRank, not in the order the selection
// model lists rows. Rows without a record are left out.
std::vector<const TFileInfo*> FatFileView::selectedRecords() const {
    const QModelIndexList rows = tree_->selectionModel()->selectedRows(0);
    std::vector<std::pair<std::int64_t, const TFileInfo*>> ranked;
    ranked.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& i : rows)
        if (const TFileInfo* r = model_->record(i)) ranked.emplace_back(model_->displayRank(r->Index), r);
    std::sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<const TFileInfo*> out;
    out.reserve(ranked.size());
    for (auto& p : ranked) out.push_back(p.second);
    return out;
}

// With clearFirst the selection is replaced; otherwise the row is added to it. Returns false when
// the record has no node in the current model.
bool FatFileView::selectRecord(std::int32_t record, bool clearFirst) {
    const QModelIndex idx = model_->indexOfRecord(record);
    if (!idx.isValid()) return false;
    tree_->selectionModel()->setCurrentIndex(
        idx, (clearFirst ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) | QItemSelectionModel::Rows);
    tree_->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    return true;
}

// The focus record is made current first, with the selection cleared. Each listed record that has
// a node is then added; records without one are skipped.
void FatFileView::restoreSelection(const std::vector<std::int32_t>& records, std::int32_t focus) {
    tree_->selectionModel()->clearSelection();
    selectRecord(focus, true);
    QItemSelection sel;
    for (std::int32_t rec : records) {
        const QModelIndex idx = model_->indexOfRecord(rec);
        if (idx.isValid()) sel.select(idx, idx);
    }
    tree_->selectionModel()->select(sel, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void FatFileView::clearSelectionQuietly() {
    // clear() also resets the current index, and that change would otherwise reach onFocusRecord.
    suppressFocus_ = true;
    tree_->selectionModel()->clear();
    suppressFocus_ = false;
    updateStatus();
}

// Focus changes made inside f are not reported. suppressFocus_ is reset only when f returns
// normally.
void FatFileView::withoutFocusReaction(const std::function<void()>& f) {
    suppressFocus_ = true;
    f();
    suppressFocus_ = false;
}

void FatFileView::applyFontSize(int s) {
    // The size ApplyTreeFontSize returns becomes the fixed row height, and the date and number
    // columns are refitted for the new font.
    tree_->setRowHeight(ui::ApplyTreeFontSize(tree_, s));
    FitDateAndNumberColumns(tree_);
}

void FatFileView::setDeletedColor(const QColor& c) {
    model_->setDeletedColor(c);
    tree_->viewport()->update();
}

void FatFileView::setColumnWidths(const std::vector<int>& widths) {
    // Saved widths are used only when there is exactly one per column. Any other count, empty
    // included, falls back to the design widths.
    const bool saved = widths.size() == static_cast<std::size_t>(kColCount);
    for (int c = 0; c < kColCount; ++c) tree_->setColumnWidth(c, saved ? widths[c] : kDesignWidths[c]);
    // The user's own widths stay as they were saved; the design widths grow with the font.
    if (!saved) FitDateAndNumberColumns(tree_);
}

std::vector<int> FatFileView::columnWidths() const {
    std::vector<int> out;
    for (int c = 0; c < kColCount; ++c) {
        const int w = tree_->columnWidth(c);
        // A width of zero or less is stored as the design width.
        out.push_back(w > 0 ? w : kDesignWidths[c]);
    }
    return out;
}

}  // namespace tw::fat
