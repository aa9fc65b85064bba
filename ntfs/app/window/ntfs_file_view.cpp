/*
 * Shows the MFT model's file entries in a tree view, either as a folder tree or as a flat sortable
 * list, and keeps the two status panels in step with the selection. Entries flow from `MftModel`
 * through `FileViewLayout`, which builds and sorts the tree or list, into `FileTreeModel`, which
 * the view shows. Every rebuild wraps the layout's work between `beginRebuild` and `endRebuild`,
 * which is given the mode. `FileViewState` decides whether a tree request, list request or header
 * click goes ahead, and remembers one selected record across rebuilds so it can be selected again.
 * Callers hear about changes through `onSelectionChanged` and `onOpen`, and supply `passesFilter`
 * for filtered lists.
 */
#include "ntfs/app/window/ntfs_file_view.h"

#include "ntfs/app/window/panel_models.h"
#include "shared/ui/window_parts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTreeView>

#include <algorithm>

namespace tw::ntfs {

namespace {

// Design widths per column, used when no full set of saved widths exists and reported for hidden
// columns.
constexpr int kDesignWidths[kColCount] = {70, 200, 35, 75, 150, 150, 150, 60, 60, 60, 35, 35};

// The widest text of each date and number column.
void FitDateAndNumberColumns(QTreeView* tree) {
    // Each listed column is fitted to the width of its sample text in the current font.
    tw::ui::FitColumnsToFont(tree, {{kColSize, "000000000000"},
                                    {kColModified, "0000-00-00  00:00:00.00"},
                                    {kColAccessed, "0000-00-00  00:00:00.00"},
                                    {kColCreated, "0000-00-00  00:00:00.00"},
                                    {kColRecord, "00000000"},
                                    {kColParent, "00000000"},
                                    {kColFlags, "0000"},
                                    {kColNs, "000"},
                                    {kColAttr, "000"}});
}

// Typing in the tree searches the "Name" column, whichever cell was clicked last.
class NtfsTreeView : public QTreeView {
public:
    using QTreeView::QTreeView;
    void keyboardSearch(const QString& search) override {
        const QModelIndex c = currentIndex();
        // Moves the current index to the Name column without touching the selection; the base
        // search then matches in the current index's column, that is, Name.
        if (c.isValid() && c.column() != kColName)
            selectionModel()->setCurrentIndex(c.siblingAtColumn(kColName), QItemSelectionModel::NoUpdate);
        QTreeView::keyboardSearch(search);
        if (currentIndex().isValid()) scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
    }
};

Qt::SortOrder Order(bool ascending) { return ascending ? Qt::AscendingOrder : Qt::DescendingOrder; }

}  // namespace

NtfsFileView::NtfsFileView(MftModel& model, ui::UiPort& port, QWidget* parent)
    : QObject(parent),
      model_(model),
      port_(port),
      layout_(std::make_unique<FileViewLayout>(model)),
      state_({.nameColumn = kColName, .treeModeResetsDirection = true}) {
    // The tree model reads from `layout_`, so the layout must outlive the view's use of that
    // model.
    treeModel_ = new FileTreeModel(*layout_, this);
    tree_ = new NtfsTreeView(parent);
    tree_->setModel(treeModel_);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setAllColumnsShowFocus(true);
    tree_->setTreePosition(kColName);
    tree_->setItemDelegate(new ui::FixedRowHeightDelegate(tree_));
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A double click opens the entry through `onOpen` instead of expanding the node.
    tree_->setExpandsOnDoubleClick(false);
    tree_->header()->setSectionsClickable(true);
    tree_->header()->setSortIndicatorShown(true);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionsMovable(false);
    ui::GrowColumnWithView(tree_, kColName);
    // Catches Return and Enter, so they open the entry.
    tree_->installEventFilter(this);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // A right click selects the node under the pointer, as a left click would.
        const QModelIndex idx = tree_->indexAt(p);
        // A right click on a row that is already selected keeps a selection of several rows. A
        // click on an unselected row replaces the selection; a click on empty space leaves it
        // alone.
        if (idx.isValid() && !tree_->selectionModel()->isSelected(idx)) {
            tree_->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            tree_->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
        }
        if (popup_) popup_->popup(tree_->viewport()->mapToGlobal(p));
    });
    connect(tree_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        // The Shift state is read when the click arrives.
        HeaderClick(section, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &NtfsFileView::selectionChanged);
    connect(tree_, &QTreeView::doubleClicked, this, [this] {
        if (onOpen) onOpen();
    });

    statusBar_ = new QWidget(parent);
    auto* sb = new QHBoxLayout(statusBar_);
    sb->setContentsMargins(0, 0, 0, 0);
    sb->setSpacing(2);
    // Panel 0 (centred, 85 px wide) shows the mode; panel 1 stretches to show the selection or
    // counts.
    status_[0] = ui::StatusPanel(statusBar_, Qt::AlignCenter, 85);
    status_[1] = ui::StatusPanel(statusBar_);
    sb->addWidget(status_[0]);
    sb->addWidget(status_[1], 1);
}

NtfsFileView::~NtfsFileView() {
    // The view must stop asking its model before the layout goes.
    tree_->setModel(nullptr);
}

// `panel` must be 0 or 1.
QString NtfsFileView::statusText(int panel) const { return status_[panel]->text(); }

void NtfsFileView::setDriveLetter(char letter) { treeModel_->setDriveLetter(letter); }

void NtfsFileView::clear() {
    state_.reset();
    // The tree model is cleared before the layout it reads from is reset.
    treeModel_->clear();
    layout_->reset();
    status_[0]->clear();
    status_[1]->clear();
}

std::int64_t NtfsFileView::selectedCount(QModelIndex* one) const {
    // Counted over the selection's ranges: a selection of every node is one range per folder,
    // and a row-by-row look would cost rows times ranges.
    std::int64_t count = 0;
    for (const QItemSelectionRange& r : tree_->selectionModel()->selection()) {
        // Counts whole rows per range. `one` ends at the top-left of the last range, which is the
        // selected row only when the count is 1.
        count += r.height();
        if (one) *one = r.topLeft();
    }
    return count;
}

std::int32_t NtfsFileView::singleSelectedRecord() const {
    QModelIndex one;
    // Gives -1 for none or several selected rows, or a row that has no entry.
    if (selectedCount(&one) != 1) return -1;
    const std::int32_t e = treeModel_->entryOf(one);
    return e < 0 ? -1 : model_.FileInfoList()[std::size_t(e)].Record;
}

void NtfsFileView::selectEntriesOfRecord(std::int32_t record) {
    if (record < 0) return;
    QItemSelection sel;
    // Each name of the record is added to the selection. Names not in the current layout give an
    // invalid index and are skipped.
    for (const tfileinfo& e : model_.Names(record)) {
        const QModelIndex idx = treeModel_->indexOfEntry(model_.FileInfoIndex(e));
        if (idx.isValid()) sel.select(idx, idx);
    }
    tree_->selectionModel()->select(sel, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void NtfsFileView::focusFirstSelected() {
    QModelIndexList rows = tree_->selectionModel()->selectedRows(0);
    if (rows.isEmpty()) return;
    // Sorted by display rank, so focus goes to the first selected row as shown, not as selected.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return layout_->displayRank(treeModel_->entryOf(a)) < layout_->displayRank(treeModel_->entryOf(b));
    });
    tree_->selectionModel()->setCurrentIndex(rows.first().siblingAtColumn(kColName), QItemSelectionModel::NoUpdate);
    tree_->scrollTo(rows.first(), QAbstractItemView::PositionAtCenter);
}

void NtfsFileView::setHeaderIndicator() {
    tree_->header()->setSortIndicator(state_.sortColumn(), Order(state_.ascending()));
}

void NtfsFileView::BuildTreeView() {
    if (model_.FileInfoList().empty()) return;
    // The state can refuse with a message, shown through the port; the view then stays as it was.
    if (const char* refusal = state_.requestTree()) {
        port_.information(refusal);
        return;
    }
    // The Path column is hidden in tree mode and shown in list mode.
    tree_->setColumnHidden(kColPath, true);
    treeModel_->setNameExtCaption(state_.nameExtSort());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The single selected record is taken before the rebuild, which drops the old indexes.
    state_.rememberSelection(singleSelectedRecord());
    status_[1]->clear();
    tree_->setRootIsDecorated(true);
    rebuildTree();
    setHeaderIndicator();
    focusFirstSelected();
    QApplication::restoreOverrideCursor();
    status_[0]->setText(QString::fromStdString(state_.modeText()));
    status_[1]->setText(QString::fromStdString(views::FileViewState::filesText(treeModel_->nodeTotal())));
}

void NtfsFileView::rebuildTree() {
    // Repaints are held off during the rebuild. Afterwards the remembered record is selected again
    // and the root row expanded.
    tree_->setUpdatesEnabled(false);
    treeModel_->beginRebuild();
    layout_->buildTree();
    treeModel_->endRebuild(FileTreeModel::Mode::Tree);
    selectEntriesOfRecord(state_.rememberedSelection());
    tree_->expand(treeModel_->index(0, 0));
    tree_->setUpdatesEnabled(true);
}

void NtfsFileView::RecordsChanged() {
    if (model_.FileInfoList().empty()) return;
    // Outside tree mode the list is only repainted, not rebuilt.
    if (state_.viewMode() != views::kTreeMode) {
        tree_->viewport()->update();
        return;
    }
    state_.rememberSelection(singleSelectedRecord());
    rebuildTree();
    status_[1]->setText(QString::fromStdString(views::FileViewState::filesText(treeModel_->nodeTotal())));
}

void NtfsFileView::UnselectEntry(std::int32_t entry) {
    const QModelIndex i = treeModel_->indexOfEntry(entry);
    if (i.isValid()) tree_->selectionModel()->select(i, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void NtfsFileView::ClearSortColumn() {
    state_.clearSortColumn();
    setHeaderIndicator();
}

void NtfsFileView::BuildListView(int column, bool filtered) {
    if (model_.FileInfoList().empty()) return;
    if (const char* refusal = state_.requestList(filtered)) {
        port_.information(refusal);
        return;
    }
    tree_->setColumnHidden(kColPath, false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    state_.rememberSelection(singleSelectedRecord());
    status_[1]->clear();
    tree_->setRootIsDecorated(false);
    tree_->setUpdatesEnabled(false);
    treeModel_->beginRebuild();
    // The filter applies only when a filtered list was asked for and `passesFilter` is set;
    // otherwise every entry is listed.
    if (filtered && passesFilter)
        layout_->buildList(passesFilter);
    else
        layout_->buildList({});
    // The state takes the column before sorting, so `ascending()` already reflects this click.
    state_.listBuilt(column);
    layout_->sortList(column, state_.ascending(), state_.nameExtSort());
    treeModel_->endRebuild(FileTreeModel::Mode::List);
    setHeaderIndicator();
    selectEntriesOfRecord(state_.rememberedSelection());
    tree_->setUpdatesEnabled(true);
    focusFirstSelected();
    QApplication::restoreOverrideCursor();
    status_[0]->setText(QString::fromStdString(state_.modeText()));
    status_[1]->setText(QString::fromStdString(views::FileViewState::filesText(treeModel_->nodeTotal())));
}

void NtfsFileView::resortKeepingSelection() {
    // Selection and focus are held as entries, because the resort moves the rows under their model
    // indexes.
    const std::vector<std::int32_t> selected = SelectedEntries();
    const QModelIndex current = tree_->selectionModel()->currentIndex();
    const std::int32_t currentEntry = treeModel_->entryOf(current);
    tree_->setUpdatesEnabled(false);
    treeModel_->beginRebuild();
    layout_->sortList(state_.sortColumn(), state_.ascending(), state_.nameExtSort());
    treeModel_->endRebuild(FileTreeModel::Mode::List);
    // The selection goes back as ranges of neighbouring rows, so that a selection of every row
    // stays one range.
    std::vector<std::int32_t> rows;
    rows.reserve(selected.size());
    for (const std::int32_t e : selected) rows.push_back(layout_->listRowOfEntry(e));
    // Each run of consecutive rows becomes one range across all columns. For example, rows {3, 4,
    // 5, 9} give ranges 3–5 and 9–9.
    std::sort(rows.begin(), rows.end());
    QItemSelection sel;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        if (rows[i] >= 0) sel.select(treeModel_->index(rows[i], 0), treeModel_->index(rows[j], kColCount - 1));
        i = j + 1;
    }
    {
        // Signals are blocked while the same entries are selected again, so the status panel and
        // `onSelectionChanged` are not triggered.
        const QSignalBlocker block(tree_->selectionModel());
        tree_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
        if (currentEntry >= 0)
            tree_->selectionModel()->setCurrentIndex(treeModel_->indexOfEntry(currentEntry), QItemSelectionModel::NoUpdate);
    }
    tree_->setUpdatesEnabled(true);
    // The rows moved under the view: show the focused one where it went, or the top of the list.
    const QModelIndex moved = currentEntry >= 0 ? treeModel_->indexOfEntry(currentEntry) : QModelIndex();
    if (moved.isValid()) tree_->scrollTo(moved);
    else tree_->scrollToTop();
    tree_->viewport()->update();
}

void NtfsFileView::HeaderClick(int column, bool shift) {
    switch (state_.headerClick(column, shift)) {
    // An ignored click also clears the sort indicator (section -1).
    case views::FileViewState::HeaderAction::Ignore: tree_->header()->setSortIndicator(-1, Qt::AscendingOrder); return;
    case views::FileViewState::HeaderAction::BuildList:
        treeModel_->setNameExtCaption(state_.nameExtSort());
        // A click in tree mode builds an unfiltered list sorted by that column.
        BuildListView(column, false);
        return;
    case views::FileViewState::HeaderAction::Resort: break;
    }
    treeModel_->setNameExtCaption(state_.nameExtSort());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    resortKeepingSelection();
    QApplication::restoreOverrideCursor();
    setHeaderIndicator();
}

void NtfsFileView::SelectAll() {
    // The view's own select-all takes the visible rows only; every node is one range of rows
    // per parent here, so collapsed folders' nodes are selected too.
    QItemSelection all;
    const int last = kColCount - 1;
    if (treeModel_->mode() == FileTreeModel::Mode::Tree) {
        // The root row first, then every node's children as one range under that node, including
        // nodes that are collapsed.
        all.select(treeModel_->index(0, 0), treeModel_->index(0, last));
        for (std::int32_t node = 0; node < layout_->nodeCount(); ++node) {
            const std::int32_t n = layout_->childCount(node);
            if (n == 0) continue;
            const QModelIndex parent = treeModel_->indexOfNode(node);
            all.select(treeModel_->index(0, 0, parent), treeModel_->index(n - 1, last, parent));
        }
    } else if (treeModel_->rowCount() > 0) {
        // In list mode, all rows form one range.
        all.select(treeModel_->index(0, 0), treeModel_->index(treeModel_->rowCount() - 1, last));
    }
    tree_->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<std::int32_t> NtfsFileView::SelectedEntries() const {
    std::vector<std::int32_t> out;
    for (const QItemSelectionRange& r : tree_->selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row) {
            // Rows without an entry are skipped.
            const std::int32_t e = treeModel_->entryOf(treeModel_->index(row, 0, r.parent()));
            if (e >= 0) out.push_back(e);
        }
    std::sort(out.begin(), out.end(), [this](std::int32_t a, std::int32_t b) {
        return layout_->displayRank(a) < layout_->displayRank(b);
    });
    // After the sort by display rank, adjacent duplicate entries are dropped.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void NtfsFileView::selectEntries(const std::vector<std::int32_t>& entries) {
    // Focus is set before the selection changes, so `onSelectionChanged` reports the tree as
    // focused.
    tree_->setFocus(Qt::MouseFocusReason);
    QItemSelection sel;
    for (const std::int32_t e : entries) {
        const QModelIndex idx = treeModel_->indexOfEntry(e);
        if (idx.isValid()) sel.select(idx, idx);
    }
    if (!entries.empty()) {
        // The first given entry becomes current, in the Name column, and is centred before the old
        // selection is replaced.
        const QModelIndex first = treeModel_->indexOfEntry(entries.front(), kColName);
        tree_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        tree_->scrollTo(first, QAbstractItemView::PositionAtCenter);
    }
    tree_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void NtfsFileView::selectionChanged() {
    QModelIndex one;
    const std::int64_t count = selectedCount(&one);
    std::int32_t candidate = -1;
    // One selected entry puts its path and name in panel 1 and offers its record. Any other count
    // shows the count out of the node total and offers -1.
    const std::int32_t e = count == 1 ? treeModel_->entryOf(one) : -1;
    if (e >= 0) {
        const tfileinfo& info = model_.FileInfoList()[std::size_t(e)];
        status_[1]->setText(QString::fromStdString(
            views::FileViewState::singleSelectionText(model_.Path(info) + std::string(model_.Name(info)))));
        candidate = info.Record;
    } else {
        status_[1]->setText(QString::fromStdString(views::FileViewState::selectionText(count, treeModel_->nodeTotal())));
    }
    if (onSelectionChanged) onSelectionChanged(candidate, tree_->hasFocus());
}

void NtfsFileView::SelectRecordInTree(std::int32_t record) {
    {
        // Cleared with signals blocked, so no selection change with nothing selected is reported
        // in between.
        const QSignalBlocker block(tree_->selectionModel());
        tree_->selectionModel()->clearSelection();
    }
    // The record's first name entry, or -1. Without a row for it, the status is cleared and
    // nothing is selected.
    const std::int32_t fe = layout_->firstNameEntry(record);
    const QModelIndex idx = fe < 0 ? QModelIndex() : treeModel_->indexOfEntry(fe);
    if (!idx.isValid()) {
        status_[1]->clear();
        tree_->viewport()->update();
        return;
    }
    if (treeModel_->mode() == FileTreeModel::Mode::Tree) {
        // In tree mode the tree collapses back to its root before the record's row is shown.
        tree_->collapseAll();
        tree_->expand(treeModel_->index(0, 0));
    }
    tree_->selectionModel()->setCurrentIndex(idx.siblingAtColumn(kColName), QItemSelectionModel::NoUpdate);
    tree_->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree_->scrollTo(idx, QAbstractItemView::PositionAtCenter);
}

void NtfsFileView::applyFontSize(int s) {
    ui::ApplyTreeFontSize(tree_, s);
    // The date and number columns are refitted to the new font.
    FitDateAndNumberColumns(tree_);
}

void NtfsFileView::setDeletedColor(const QColor& c) {
    treeModel_->setDeletedColor(c);
    tree_->viewport()->update();
}

void NtfsFileView::setColumnWidths(const std::vector<int>& widths) {
    // Saved widths are used only when there is exactly one per column; otherwise the design widths
    // are used and refitted to the font.
    const bool saved = widths.size() == std::size_t(kColCount);
    for (int c = 0; c < kColCount; ++c) tree_->header()->resizeSection(c, saved ? widths[std::size_t(c)] : kDesignWidths[c]);
    // The user's own widths stay as they were saved; the design widths grow with the font.
    if (!saved) FitDateAndNumberColumns(tree_);
}

std::vector<int> NtfsFileView::columnWidths() const {
    std::vector<int> out;
    for (int c = 0; c < kColCount; ++c)
        // A hidden "Path" column keeps the width it had when it was last shown.
        out.push_back(tree_->isColumnHidden(c) ? kDesignWidths[c] : tree_->header()->sectionSize(c));
    return out;
}

bool NtfsFileView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return and Enter are consumed even when `onOpen` is unset.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (onOpen) onOpen();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tw::ntfs
