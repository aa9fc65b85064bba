/*
 * Connects the FAT window's read-only commands to the command functions in fat/app/commands. Each
 * handler builds a fresh context from the window's volume, port, settings and loaded mount point.
 * Where a command needs the lower panels, it adds a PanelState (chain, subject size, current FAT
 * row) and then calls the command. The three search handlers share `results_` and pass
 * `LocateSearchHit` as the callback that moves the tree and the cluster grid to a chosen hit. The
 * constructor creates the results window and the viewer choice and then registers the Qt dialogs,
 * which `registerDialogs` does only for a `QtUiPort`.
 */
#include "fat/app/window/fat_read_commands.h"

#include "fat/app/commands/cluster_copy.h"
#include "fat/app/commands/cluster_print.h"
#include "fat/app/commands/cluster_views.h"
#include "fat/app/commands/drive_stats.h"
#include "fat/app/commands/fat_search.h"
#include "fat/app/commands/file_export.h"
#include "fat/app/commands/file_view.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/window/fat_drive_loading.h"
#include "fat/app/window/fat_lower_panels.h"
#include "fat/app/window/fat_read_forms.h"
#include "fat/app/window/file_tree_model.h"
#include "fat/app/window/grid_models.h"
#include "fat/app/window/fat_main_window.h"
#include "shared/ui/qt_page_printer.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/search_forms.h"
#include "shared/ui/view_forms.h"

#include <QLocale>

namespace tw::fat {

FatReadCommands::FatReadCommands(TForm1& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("FatReadCommands"));
    defaultApplication = [](const std::string& name) { return ui::DesktopDefaultApplication(name); };
    // The results window is no child of the main window: a scan disables that window, and the
    // results window's "Stop Search" must still work.
    resultsForm_ = std::make_unique<ui::TResultsForm>(results_, form_.port(), search::LineModule::Fat, false);
    // The lambda reads the `defaultApplication` member on every call rather than copying it, so
    // replacing that member later also changes what the viewer choice sees.
    viewerChoice_ = std::make_unique<viewers::ViewerChoice>(
        form_.settings().Viewers, true, form_.port(), [this](const std::string& name) -> std::optional<std::string> {
            // With no lookup set, or no application found, the viewer choice gets nullopt;
            // otherwise it gets only the application's program.
            const auto app = defaultApplication ? defaultApplication(name) : std::nullopt;
            if (!app) return std::nullopt;
            return app->program;
        });
    // Must run after `resultsForm_` is created, because `RegisterSearchDialogs` receives
    // `resultsForm_.get()`.
    registerDialogs();
}

// `resultsForm_` is declared after `results_`, so it is destroyed first; clearing the view here
// keeps `results_` from holding that view once it is gone.
FatReadCommands::~FatReadCommands() { results_.setView(nullptr); }

// Built anew for each command so it carries the currently loaded mount point; the last member is a
// callback that calls the lower panels' `releaseBuffer`.
FatReadContext FatReadCommands::context() {
    return FatReadContext{form_.volume(), form_.port(), form_.settings(), form_.driveLoading().loadedMountPoint(),
                          [this] { form_.panels().releaseBuffer(); }};
}

PanelState FatReadCommands::panel() const {
    PanelState p;
    p.chain = &form_.chain();
    p.subjectSize = form_.panels().subjectSize();
    p.subjectDeleted = form_.panels().subjectDeleted();
    const QModelIndex row = form_.fatGrid()->currentIndex();
    // The FAT grid's row number is used as the cluster number (row 5 gives cluster 5); with no
    // current row it is 0.
    p.fatRowCluster = row.isValid() ? row.row() : 0;
    return p;
}

void FatReadCommands::registerDialogs() {
    auto* qt = dynamic_cast<ui::QtUiPort*>(&form_.port());
    if (!qt) return;  // a test's scripted port answers the dialogs itself
    RegisterFatReadForms(*qt, form_.settings());
    ui::RegisterSearchDialogs(*qt, resultsForm_.get());
    ui::RegisterViewDialog(*qt);
    ui::RegisterPrinterDialog(*qt);
    shared::FatSettings& settings = form_.settings();
    // Geometry is copied from the settings into the form and written back after it closes. The
    // inner block ends the form's lifetime first, so the values written back include anything the
    // form leaves in `geometry` up to its destruction.
    qt->registerDialog(kTextViewDialog, [&settings](QWidget* parent, ui::DialogData& d) {
        auto& data = static_cast<TextViewData&>(d);
        ui::ViewerGeometry geometry{settings.ViewerWidth, settings.ViewerHeight, settings.ViewerMaximized};
        {
            ui::TIntViewForm form(data.caption, data.text, &geometry, parent);
            form.exec();
        }
        settings.ViewerWidth = geometry.width;
        settings.ViewerHeight = geometry.height;
        settings.ViewerMaximized = geometry.maximized;
        return true;
    });
    qt->registerDialog(kDriveStatisticsDialog, [](QWidget* parent, ui::DialogData& d) {
        auto& data = static_cast<DriveStatisticsData&>(d);
        TDriveParamForm form(data.caption, data.lines, parent);
        form.exec();
        return true;
    });
    qt->registerDialog(kSystemSectorsDialog, [](QWidget* parent, ui::DialogData& d) {
        auto& data = static_cast<SystemSectorsData&>(d);
        // Without a context the dialog is refused and nothing is shown.
        if (!data.context) return false;
        TRawSectorForm form(*data.context, parent);
        form.exec();
        return true;
    });
}

// --- Commands ---

void FatReadCommands::DriveStats1Click() {
    FatReadContext ctx = context();
    // The drive is looked up by the volume's drive letter; a letter missing from the table gives
    // an empty source text.
    const platform::DriveEntry* drive = form_.driveLoading().drives().find(form_.volume().Geometry().DriveLetter);
    // The current locale's group separator is passed for formatting the statistics numbers.
    DriveStatistics(ctx, QLocale().groupSeparator().toStdString(), drive ? platform::SourceText(*drive) : std::string());
}

void FatReadCommands::DriveSectors1Click() {
    FatReadContext ctx = context();
    DriveSectors(ctx);
}

void FatReadCommands::ClusterViewDir1Click() {
    FatReadContext ctx = context();
    ClusterViewDirectory(ctx, panel().fatRowCluster);
}

void FatReadCommands::ClusterViewText1Click() {
    FatReadContext ctx = context();
    ClusterViewText(ctx, panel().fatRowCluster);
}

void FatReadCommands::ClusterCopy1Click() {
    FatReadContext ctx = context();
    ClusterCopy(ctx, panel());
}

void FatReadCommands::ClusterPrint1Click() {
    FatReadContext ctx = context();
    ClusterPrint(ctx, panel());
}

// The captions of tree columns 0 to 11, in column order, are read from the model's header and used
// as the export's column titles.
std::array<std::string, 12> FatReadCommands::columnCaptions() const {
    std::array<std::string, 12> out;
    for (int c = 0; c < 12; ++c)
        out[static_cast<std::size_t>(c)] =
            form_.treeModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
    return out;
}

void FatReadCommands::FileExport1Click() {
    FatReadContext ctx = context();
    FileExport(ctx, columnCaptions(), form_.selectedRecords());
}

std::vector<const TFileInfo*> FatReadCommands::searchWalk(std::size_t* selectedCount) const {
    std::vector<const TFileInfo*> out;
    const FileList& files = form_.volume().Files();
    const FileTreeModel* model = form_.treeModel();
    // Both flags are indexed by record number: `selected` marks selected rows and `taken` marks
    // records already in the walk.
    std::vector<char> selected(files.size(), 0), taken(files.size(), 0);
    const QModelIndexList rows = form_.tree()->selectionModel()->selectedRows(0);
    // Counts every selected row, including rows whose record falls outside the file list.
    if (selectedCount) *selectedCount = static_cast<std::size_t>(rows.size());
    for (const QModelIndex& i : rows) {
        const std::int32_t rec = model->recordOf(i);
        if (rec >= 0 && static_cast<std::size_t>(rec) < files.size()) selected[static_cast<std::size_t>(rec)] = 1;
    }
    // In tree order a node comes after its parent, so "below a selected node" is known by then.
    const bool tree = model->mode() == FileTreeModel::Mode::Tree;
    // In Tree mode a child inherits `taken` from its parent. Example: A is selected, B is A's
    // child and C is B's child, so A is taken, then B (since A is taken), then C. In the other
    // modes only the selected records are taken.
    for (const std::int32_t rec : model->recordsInDisplayOrder()) {
        const auto i = static_cast<std::size_t>(rec);
        const TFileInfo& r = files[i];
        const auto parent = static_cast<std::size_t>(r.ParentIndex);
        // A negative ParentIndex turns into a huge size_t and fails `parent < files.size()`;
        // `parent != i` stops a record from inheriting from itself.
        const bool take = selected[i] || (tree && !r.IsRoot() && parent != i && parent < files.size() && taken[parent]);
        taken[i] = take;
        if (take) out.push_back(&r);
    }
    return out;
}

void FatReadCommands::FileSearch1Click() {
    std::size_t selected = 0;
    // When the drive letter is '?', the search gets an empty walk and a selected count of zero.
    const auto walk = form_.volume().Geometry().DriveLetter == '?' ? std::vector<const TFileInfo*>{} : searchWalk(&selected);
    FatSearchContext ctx{form_.volume(), form_.port(), results_, form_.driveLoading().loadedMountPoint(),
                         [this](const search::LocatedItem& item) { LocateSearchHit(item); }};
    FileSearch(ctx, fileSearch_, selected, walk);
}

void FatReadCommands::ClusterSearch1Click() {
    FatSearchContext ctx{form_.volume(), form_.port(), results_, form_.driveLoading().loadedMountPoint(),
                         [this](const search::LocatedItem& item) { LocateSearchHit(item); }};
    ClusterSearch(ctx, clusterSearch_, panel().fatRowCluster);
}

void FatReadCommands::HelpLastResults1Click() {
    FatSearchContext ctx{form_.volume(), form_.port(), results_, form_.driveLoading().loadedMountPoint(),
                         [this](const search::LocatedItem& item) { LocateSearchHit(item); }};
    LastSearchResults(ctx);
}

void FatReadCommands::FileView1Click() {
    FatReadContext read = context();
    FatViewContext ctx{read, *viewerChoice_, defaultApplication};
    const QModelIndex current = form_.tree()->currentIndex();
    FileView(ctx, current.isValid() ? form_.treeModel()->record(current) : nullptr);
}

void FatReadCommands::TWTreeDblClick() {
    const QModelIndex current = form_.tree()->currentIndex();
    const TFileInfo* r = current.isValid() ? form_.treeModel()->record(current) : nullptr;
    if (!r) {
        form_.port().error("No file selected");
        return;
    }
    if (r->IsDir() || r->IsRoot()) return;
    FileView1Click();
}

// For a file hit, the first non-deleted record in display order whose path plus name equals the
// hit's path is selected, and the data row is offset/16 (16 bytes per row). If no record matches,
// the selection stays as it was. For a cluster hit, the panels jump to the cluster. The row is
// then the current chain row times the rows per cluster plus offset/16. Example: 4096-byte
// clusters give 256 rows; chain row 2 with offset 40 gives 514.
void FatReadCommands::LocateSearchHit(const search::LocatedItem& item) {
    const FileList& files = form_.volume().Files();
    // Kept at least 1 so clusters under 16 bytes still give a usable multiplier.
    const std::uint32_t rowsPerCluster = std::max<std::uint32_t>(1, form_.volume().Geometry().BytesPerCluster / 16);
    int dataRow;
    if (!item.isCluster) {
        for (const std::int32_t rec : form_.treeModel()->recordsInDisplayOrder()) {
            const TFileInfo& r = files[static_cast<std::size_t>(rec)];
            if (r.Deleted || r.Path() + r.Name != item.path) continue;
            form_.selectRecord(rec);
            break;
        }
        dataRow = static_cast<int>(item.offset / 16);
    } else {
        form_.panels().JumpToCluster(item.cluster);
        // If the jump left no chain, there is no cluster data to move to.
        if (form_.chain().clusters.empty()) return;
        const QModelIndex chainRow = form_.chainGrid()->currentIndex();
        dataRow = static_cast<int>((chainRow.isValid() ? chainRow.row() : 0) * std::int64_t{rowsPerCluster} + item.offset / 16);
    }
    GridView* grid = form_.clusterGrid();
    const QModelIndex idx = grid->model()->index(dataRow, 0);
    // A row beyond the cluster grid's model gives an invalid index, and nothing moves.
    if (!idx.isValid()) return;
    grid->setFocus();
    grid->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid->scrollTo(idx, QAbstractItemView::PositionAtCenter);
}

}  // namespace tw::fat
