/*
 * Runs the NTFS window's search commands. Each command builds an `NtfsSearchContext` from the
 * form's current context, the shared result list `results_` and a callback to `LocateSearchHit`.
 * `searchWalk` turns the tree selection into the list of entries to search. `LocateSearchHit`
 * shows a hit by moving the focus and rows of the tree and grids, so the lower panels'
 * focus-driven links load the record, chain and data in turn. The results window and the search,
 * range and printer dialogs are set up once in the constructor.
 */
#include "ntfs/app/window/ntfs_search_commands.h"

#include "ntfs/app/window/draw_grid.h"
#include "ntfs/app/window/ntfs_file_view.h"
#include "ntfs/app/window/ntfs_form.h"
#include "ntfs/app/window/ntfs_lower_panels.h"
#include "ntfs/app/window/ntfs_range_form.h"
#include "shared/ui/qt_page_printer.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/search_forms.h"

#include <QCoreApplication>
#include <QTreeView>

namespace tw::ntfs {

NtfsSearchCommands::NtfsSearchCommands(TNTFSForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("NtfsSearchCommands"));
    fileSearch_.ntfs = true;
    attrSearch_.ntfs = true;
    attrSearch_.firstOnly = false;  // "Find only first match in attribute" starts unchecked
    // The results window is no child of the main window: a scan disables that window, and the
    // results window's "Stop Search" must still work. The NTFS one is sizeable.
    resultsForm_ = std::make_unique<ui::TResultsForm>(results_, form_.port(), search::LineModule::Ntfs, true);
    // The dialogs can only be registered with a Qt port; any other port gets none.
    if (auto* qt = dynamic_cast<ui::QtUiPort*>(&form_.port())) {
        ui::RegisterSearchDialogs(*qt, resultsForm_.get());
        RegisterClusterRangeDialog(*qt);
        ui::RegisterPrinterDialog(*qt);
        }
}

// Detaches any view from `results_` when the commands go away.
NtfsSearchCommands::~NtfsSearchCommands() { results_.setView(nullptr); }

NtfsSearchContext NtfsSearchCommands::searchContext(NtfsContext& ctx) {
    return NtfsSearchContext{ctx, results_, [this](const search::LocatedItem& item) { LocateSearchHit(item); }};
}

// Returns the selected entries and, in tree layouts, everything below them, in display order. For
// a selected folder D with child F and grandchild G: D is taken, then F because its parent D was,
// then G because F was. Node 0 has no parent, and entries outside the file list are skipped. In a
// flat layout only the selection counts.
std::vector<std::int32_t> NtfsSearchCommands::searchWalk(std::size_t* selectedCount) const {
    const std::vector<std::int32_t> selected = form_.SelectedEntries();
    if (selectedCount) *selectedCount = selected.size();
    const FileViewLayout& layout = form_.layout();
    const std::size_t n = form_.mftModel().FileInfoList().size();
    std::vector<char> isSelected(n, 0), taken(n, 0);
    for (const std::int32_t e : selected)
        if (e >= 0 && std::size_t(e) < n) isSelected[std::size_t(e)] = 1;
    std::vector<std::int32_t> out;
    // In tree order a node comes after its parent, so "below a selected node" is known by then.
    for (const std::int32_t e : layout.entriesInDisplayOrder()) {
        if (e < 0 || std::size_t(e) >= n) continue;
        bool take = isSelected[std::size_t(e)];
        if (!take && layout.isTree()) {
            const std::int32_t node = layout.nodeOfEntry(e);
            const std::int32_t parent = node > 0 ? layout.nodeParent(node) : -1;
            const std::int32_t parentEntry = parent >= 0 ? layout.nodeEntry(parent) : -1;
            take = parentEntry >= 0 && std::size_t(parentEntry) < n && taken[std::size_t(parentEntry)];
        }
        taken[std::size_t(e)] = take;
        if (take) out.push_back(e);
    }
    return out;
}

void NtfsSearchCommands::FileSearch1Click() {
    NtfsContext ctx = form_.context();
    NtfsSearchContext s = searchContext(ctx);
    std::size_t selected = 0;
    // With no drive open, the walk is empty and the selected count stays 0.
    const auto walk = form_.volume().DriveLetter() == '?' ? std::vector<std::int32_t>{} : searchWalk(&selected);
    FileSearch(s, fileSearch_, selected, walk);
}

void NtfsSearchCommands::AttrSearch1Click() {
    NtfsContext ctx = form_.context();
    NtfsSearchContext s = searchContext(ctx);
    const std::vector<std::int32_t> selected = form_.SelectedEntries();
    const std::int32_t entry = selected.empty() ? -1 : selected.front();
    // The attribute shown in the lower panels, when it is one of that entry's record.
    std::int32_t position = form_.lowerPanels().attrPosition();
    const auto& infos = form_.mftModel().FileInfoList();
    // The shown attribute's position is passed only when the panels show the chosen entry's
    // record; otherwise, or when no attribute is shown, -1 is passed.
    if (entry >= 0 && form_.lowerPanels().attrRecord() != infos[std::size_t(entry)].Record) position = -1;
    AttributeSearch(s, attrSearch_, entry, form_.lowerPanels().attrRecord() < 0 ? -1 : position);
}

void NtfsSearchCommands::ClusterSearch1Click() {
    NtfsContext ctx = form_.context();
    NtfsSearchContext s = searchContext(ctx);
    // A new cluster search dialog each time.
    search::ClusterSearchDialogData dialog;
    dialog.ntfs = true;
    // The cluster search starts from the map's current row, or 0 when it has none.
    ClusterSearch(s, dialog, std::max(0, form_.mapGrid()->currentRow()));
}

void NtfsSearchCommands::Lastsearchresults1Click() {
    NtfsContext ctx = form_.context();
    NtfsSearchContext s = searchContext(ctx);
    LastSearchResults(s);
}

// A file hit is matched by full path against the non-deleted entries in display order; a path
// shared by several entries picks the first. Each grid gets the focus before its row is set, and
// `processEvents` lets the panels follow before the next grid is set.
void NtfsSearchCommands::LocateSearchHit(const search::LocatedItem& item) {
    const MftModel& model = form_.mftModel();
    // The cluster size is at least 1 here.
    const std::int32_t bpc = std::max(1, form_.volume().geometry().BytesPerCluster);
    DrawGrid* data = form_.dataGrid();
    // The panels follow the grid that has the focus: the main window takes it back from the
    // results window first.
    form_.activateWindow();
    QCoreApplication::processEvents();
    if (!item.isCluster) {
        std::int32_t found = -1;
        const auto& infos = model.FileInfoList();
        for (const std::int32_t e : form_.layout().entriesInDisplayOrder()) {
            const tfileinfo& info = infos[std::size_t(e)];
            if (model.RecordOf(info).Deleted) continue;
            if (model.Path(info) + std::string(model.Name(info)) == item.path) {
                found = e;
                break;
            }
        }
        if (found < 0) {
            form_.port().error("File not found:\r" + item.path);
            return;
        }
        // With the tree focused, the selection change reaches `treeSelectionChanged` and loads the
        // record's panels before the attribute row is set.
        form_.tree()->setFocus();
        form_.selectEntries({found});
        QCoreApplication::processEvents();
        DrawGrid* attrs = form_.attrGrid();
        attrs->setFocus();
        attrs->setCurrentRow(item.attributeIndex);
        attrs->scrollToRow(attrs->currentRow());
        QCoreApplication::processEvents();
        data->setFocus();
        // The data row is the hit's byte offset divided by 16, the bytes per line.
        data->setCurrentRow(static_cast<int>(item.offset / 16));
        data->centerCurrentRow();
        return;
    }
    DrawGrid* map = form_.mapGrid();
    // With the map focused, `mapRowChanged` loads the cluster's owner, chain and data, so the
    // chain row read below belongs to this cluster.
    map->setFocus();
    map->setCurrentRow(static_cast<int>(item.cluster));
    map->centerCurrentRow();  // the map shows the cluster the jump box now counts from
    QCoreApplication::processEvents();
    data->setFocus();
    const int chainRow = form_.chainGrid()->currentRow();
    if (chainRow >= 0) {
        // For example, chain row 2 with 4096-byte clusters and offset 100 gives row 2 * 256 + 6 =
        // 518.
        data->setCurrentRow(static_cast<int>(chainRow * std::int64_t(bpc / 16) + std::int64_t(item.offset / 16)));
        data->centerCurrentRow();
    }
}

}  // namespace tw::ntfs
