/*
 * Holds the FAT window's commands: one table of every menu, toolbar, drop-down and context-menu
 * item, and the handlers bound to command names. `BuildFatCommands` builds the widgets from the
 * table and then registers the handlers, and an item whose row names another command runs that
 * command's handler, so the toolbar and popup items share the menu handlers. Read-only commands go
 * to `FatReadCommands`. The purge and the wipes go through `RunWriteCommand`, which wraps the UI
 * port in an erasure recorder and afterwards offers the record. Several handlers stop early when
 * `RequireDrive` returns true.
 */
#include "fat/app/window/fat_window_commands.h"

#include "fat/app/commands/dir_slack.h"
#include "fat/app/commands/erasure_volume.h"
#include "fat/app/commands/file_wipe.h"
#include "fat/app/commands/purge.h"
#include "fat/app/commands/space_wipe.h"
#include "fat/app/commands/undelete.h"
#include "fat/app/window/file_tree_model.h"
#include "fat/app/window/grid_models.h"
#include "fat/app/window/fat_dialogs.h"
#include "fat/app/window/fat_drive_loading.h"
#include "fat/app/window/fat_file_view.h"
#include "fat/app/window/fat_lower_panels.h"
#include "fat/app/window/fat_read_commands.h"
#include "fat/app/window/fat_main_window.h"
#include "platform/volume_problem.h"
#include "shared/print/erasure_certificate.h"
#include "shared/desktop/help_window.h"
#include "shared/desktop/image_opening.h"
#include "shared/desktop/open_document.h"
#include "shared/ui/command_set.h"
#include "shared/wipe/wipe_stream.h"

#include <QFileInfo>

namespace tw::fat {

namespace {

using Item = ui::CommandItem;
// Short aliases for the item kinds, so each table row fits on one line.
constexpr auto A = Item::Action;
constexpr auto D = Item::DropDown;
constexpr auto S = Item::Separator;

// Every place a command is offered, in the order the window shows them. The command run is the
// one named like the item unless the row names another.
const Item kFatCommandItems[] = {
    {"menu:&File", A, "FileOpenImage1", "&Open Image...", nullptr, QKeySequence(Qt::CTRL | Qt::Key_O)},
    {"menu:&File", S},
    {"menu:&File", A, "FileUndelete1", "&Undelete..."},
    {"menu:&File", A, "FileSearch1", "&Search..."},
    {"menu:&File", A, "FilePurge1", "&Purge..."},
    {"menu:&File|&Wipe", A, "WipeFileData1", "&File data..."},
    {"menu:&File|&Wipe", A, "WipeFileSlack1", "File &slack..."},
    {"menu:&File|&Wipe", A, "WipeFreeSpace1", "Free &drive space..."},
    {"menu:&File|&Wipe", A, "WipeDirSlack1", "D&irectory slack..."},
    {"menu:&File", A, "FileView1", "&View..."},
    {"menu:&File|L&ist", A, "FileSelectall1", "&Select all", nullptr, QKeySequence(Qt::CTRL | Qt::Key_A)},
    {"menu:&File|L&ist", A, "FileExport1", "&Export to file..."},
    {"menu:&File", S},
    {"menu:&File", A, "Treemode1", "&Tree Mode"},
    {"menu:&File", A, "ListMode1", "&List Mode"},
    {"menu:&File", A, "FilteredMode1", "&Filtered Mode"},
    {"menu:&File", S},
    {"menu:&File", A, "Exit1", "E&xit"},

    {"menu:&Cluster", A, "ClusterCopy1", "&Copy to file..."},
    {"menu:&Cluster", A, "ClusterSearch1", "&Search..."},
    {"menu:&Cluster", A, "ClusterPrint1", "&Print..."},
    {"menu:&Cluster", A, "ClusterWipe1", "&Wipe..."},
    {"menu:&Cluster|&View", A, "ClusterViewDir1", "&Directory format..."},
    {"menu:&Cluster|&View", A, "ClusterViewText1", "&Text format..."},

    // The drive bar puts the drive items after the separator.
    {"menu:&Drive", A, "DriveStats1", "&Statistics..."},
    {"menu:&Drive", A, "DriveSectors1", "Sys&tem sectors..."},
    {"menu:&Drive", A, "DrivePref1", "&Preferences..."},
    {"menu:&Drive", A, "DriveRefresh1", "&Refresh drive list"},
    {"menu:&Drive", S},

    {"menu:&Help", A, "HelpContents1", "&Contents...", nullptr, QKeySequence(Qt::Key_F1)},
    {"menu:&Help", A, "HelpLastResults1", "&Last search results...", nullptr, QKeySequence(Qt::Key_F2)},
    {"menu:&Help", A, "Hexconverter1", "&Hex converter..."},
    {"menu:&Help", A, "About1", "&About..."},

    {"toolbar", A, "UndeleteBtn", "  Undelete  ", "FileUndelete1", {}, "Recover deleted files",
     ui::tool_image::kUndelete},
    {"toolbar", D, "SearchBtn", "Search", nullptr, {}, "Search for data", ui::tool_image::kSearch},
    {"dropdown:SearchBtn", A, "SearchFiles1", "&Files...", "FileSearch1"},
    {"dropdown:SearchBtn", A, "SearchClusters1", "&Clusters...", "ClusterSearch1"},
    {"dropdown:SearchBtn", A, "SearchLastResults1", "&Last search results...", "HelpLastResults1"},
    {"toolbar", A, "PurgeBtn", "Purge", "FilePurge1", {}, "Purge deleted files", ui::tool_image::kPurge},
    {"toolbar", D, "WipeBtn", "Wipe", nullptr, {}, "Permanently erase data", ui::tool_image::kWipe},
    {"dropdown:WipeBtn", A, "WipeBtnFileData1", "&File data...", "WipeFileData1"},
    {"dropdown:WipeBtn", A, "WipeBtnFileSlack1", "File &slack...", "WipeFileSlack1"},
    {"dropdown:WipeBtn", A, "WipeBtnFreeSpace1", "Free &drive space...", "WipeFreeSpace1"},
    {"dropdown:WipeBtn", A, "WipeBtnClusters1", "&Clusters...", "ClusterWipe1"},
    {"toolbar", S},
    {"toolbar", A, "TreeBtn", "Tree", "Treemode1", {}, "Display all files in tree mode", ui::tool_image::kTree},
    {"toolbar", A, "ListBtn", "List", "ListMode1", {}, "Display all files in list mode", ui::tool_image::kList},
    {"toolbar", A, "FilterBtn", "Filter", "FilteredMode1", {}, "Display files in a filtered list",
     ui::tool_image::kFilter},
    {"toolbar", S},
    {"toolbar", A, "HelpBtn", "Help", "HelpContents1", {}, "Display help file", ui::tool_image::kHelp},

    {"popup:TreeMenu", A, "PopupUndelete1", "&Undelete...", "FileUndelete1"},
    {"popup:TreeMenu", A, "PopupSearch1", "&Search...", "FileSearch1"},
    {"popup:TreeMenu", A, "PopupPurge1", "&Purge...", "FilePurge1"},
    {"popup:TreeMenu", A, "PopupWipe1", "&Wipe...", "WipeFileData1"},
    {"popup:TreeMenu", A, "PopupView1", "&View...", "FileView1"},
};

// `TForm1.FileUndelete1Click`: the selected records in tree order.
void FileUndeleteCommand(TForm1& w) {
    const auto selection = w.selectedRecords();
    // The record indexes are copied out before the undelete runs, and the callback below holds
    // them by value; it reselects these records and keeps the focus on the record it is given.
    std::vector<std::int32_t> records;
    for (const TFileInfo* r : selection) records.push_back(r->Index);
    FatLowerPanels& panels = w.panels();
    FatFileView& files = w.fileView();
    // The callbacks hold the panels and file view by reference, so they rely on the window
    // outliving the call to `FileUndelete`.
    UndeleteContext ctx{w.volume(), w.port(), w.settings(), w.driveLoading().loadedMountPoint(),
                        [&panels](std::int64_t c) { panels.JumpToCluster(c); },
                        [&files, records](const TFileInfo* focus) { files.restoreSelection(records, focus->Index); },
                        [&panels] { panels.releaseBuffer(); }};
    const platform::DriveEntry* drive = w.driveLoading().drives().find(w.volume().Geometry().DriveLetter);
    // When no drive has the volume's letter, `sourcePath` and `volumeOffset` keep the values the
    // context starts with.
    if (drive) {
        ctx.sourcePath = platform::WholeVolumePath(*drive);
        ctx.volumeOffset = drive->offset;
    }
    FileUndelete(ctx, selection, panels.subjectFullName());
}

// The purge and the wipes work on the window's drive and selection; the records they change are
// shown so at once.
WipeContext WipeCommandContext(TForm1& w, ui::UiPort& port, ops::Report& report) {
    // The callbacks are set after construction, below.
    WipeContext ctx{w.volume(), port, w.settings(), wipe::ProgramWipeStream(),
                    w.driveLoading().loadedMountPoint(), report, {}, {}, {}};
    ctx.unselect = [&w](std::int32_t record) {
        const QModelIndex i = w.treeModel()->indexOfRecord(record);
        // A record with no row in the tree model gives an invalid index and is skipped.
        if (i.isValid()) w.tree()->selectionModel()->select(i, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    };
    ctx.recordsChanged = [&w] {
        // Records and the FAT changed in place: repaint, and show the focused record afresh.
        w.tree()->viewport()->update();
        w.fatGrid()->viewport()->update();
        w.panels().releaseBuffer();
        const QModelIndex current = w.tree()->currentIndex();
        // With no current tree row the panels are only released and not refilled.
        if (current.isValid()) w.panels().ShowRecordInPanels(w.treeModel()->recordOf(current));
    };
    ctx.clusterBufferReleased = [&w] {
        w.panels().releaseBuffer();
        // After the buffer goes, the cluster grid is repainted so that it is drawn again from the
        // volume.
        w.clusterGrid()->viewport()->update();
    };
    return ctx;
}

// Every writing command runs through its erasure record: after the command's summary the window
// offers to save the record or its certificate, unless the user cancelled before anything happened.
void RunWriteCommand(TForm1& w, const char* name, const std::function<WriteOutcome(WipeContext&)>& command,
                     const char* methodText = nullptr) {
    const FatGeometry& g = w.volume().Geometry();
    const platform::DriveEntry* drive = w.driveLoading().drives().find(g.DriveLetter);
    // When no drive has the volume's letter, the header gets an empty path and offset 0.
    output::ErasureRecorder recorder(
        output::ErasureHeaderFor("tarnwick-fat", name,
                                 FatErasureVolume(w.volume(), drive ? platform::WholeVolumePath(*drive) : std::string(),
                                                  drive ? drive->offset : 0)),
        &w.port());
    // Only commands that pass a method text set it here; of those in this file, only the purge
    // does.
    if (methodText) recorder.setMethodText(methodText, 0);
    recorder.readDialogsWith([](const std::string& dialog, ui::DialogData& data, output::ErasureRecorder& self) {
        if (dialog != kClusterWipeDialog) return;
        // The dialog name alone selects the cast: only the cluster wipe dialog's data is read as
        // `ClusterWipeData`, and its method and verify flag go into the record.
        const auto& chosen = static_cast<const ClusterWipeData&>(data);
        self.setMethod(chosen.method, chosen.verify);
    });
    // The recorder is passed as the port, so the dialogs the command runs go through the recorder,
    // which is how `readDialogsWith` above sees them.
    WipeContext ctx = WipeCommandContext(w, recorder, recorder.report());
    const WriteOutcome outcome = command(ctx);
    if (!recorder.anythingHappened()) return;
    // `finish` is given the command's outcome, so the record covers failure and cancellation too.
    print::OfferErasureRecord(w.port(), recorder.finish(&outcome));
}

// The record indexes in the order `selectedRecords` returns them; each write command calls this
// inside its lambda, so the selection is read as the command runs.
std::vector<std::int32_t> SelectedIndexes(TForm1& w) {
    std::vector<std::int32_t> out;
    for (const TFileInfo* r : w.selectedRecords()) out.push_back(r->Index);
    return out;
}

void FilteredModeCommand(TForm1& w) {
    if (w.RequireDrive()) return;
    FilterDialogData request;
    // The dialog gets the window's filter form to edit.
    request.form = w.filterForm();
    if (!w.port().runDialog(kFilterDialog, request)) return;
    // The pending events are processed before the list is rebuilt, once the dialog has been
    // accepted.
    w.port().processEvents();
    // The second argument is true here and false in the plain List Mode handler, which is all that
    // tells the two list modes apart.
    w.fileView().ShowListMode(w.fileView().state().commandColumn(), true);
}

void PreferencesCommand(TForm1& w) {
    PreferencesData request;
    request.settings = &w.settings();
    // The dialog edits the window's settings through the pointer, and the font and colours are
    // applied again only when it is accepted.
    if (!w.port().runDialog(kPreferencesDialog, request)) return;
    w.ApplyFontSize();
    w.ApplyColors();
}

void HelpContentsCommand(TForm1& w) {
    const QString path = TForm1::HelpFilePath();
    const std::string message = "Unable to open the help file " + path.toStdString();
    // When the window has an `openHelp` hook, only that hook is used, and a false return shows the
    // error message.
    if (w.openHelp) {
        if (!w.openHelp(path)) w.port().error(message);
        return;
    }
    // Without a browser the page is shown in the program's own help window.
    desktop::OpenDocument(path, &w, [&w, path, message](const QString& why) {
        // The fallback runs with the reason the opening failed: an existing file is shown in the
        // program's help window, and a missing one gives the error with that reason.
        if (QFileInfo::exists(path)) desktop::ShowHelpWindow(path, &w);
        else w.port().error(platform::WithCause(message, why.toStdString()));
    });
}

void OpenImageCommand(TForm1& w) {
    const auto path = w.port().chooseOpenFile(desktop::OpenImageChoice(w.lastImageFolder()));
    // Cancelling the file choice leaves no path, and nothing is opened.
    if (path) w.openImages({*path});
}

// For dialogs with no data of their own; whether they were accepted is not looked at.
void RunDialog(TForm1& w, const char* name) {
    ui::DialogData request;
    w.port().runDialog(name, request);
}

// What each command runs. A command of a later version gets its line here.
void RegisterFatCommands(ui::CommandSet& set, TForm1& w) {
    // Every handler holds the window by reference, so the command set must not run a handler after
    // the window is gone.
    set.handle("FileOpenImage1", [&w] { OpenImageCommand(w); });
    set.handle("FileUndelete1", [&w] { FileUndeleteCommand(w); });
    set.handle("FileSelectall1", [&w] {
        if (!w.RequireDrive()) w.fileView().selectAll();
    });
    set.handle("Treemode1", [&w] {
        if (!w.RequireDrive()) w.fileView().ShowTreeMode();
    });
    set.handle("ListMode1", [&w] {
        if (!w.RequireDrive()) w.fileView().ShowListMode(w.fileView().state().commandColumn(), false);
    });
    set.handle("FilteredMode1", [&w] { FilteredModeCommand(w); });
    set.handle("Exit1", [&w] { w.close(); });
    set.handle("DrivePref1", [&w] { PreferencesCommand(w); });
    set.handle("DriveRefresh1", [&w] { w.driveLoading().RefreshDriveList(); });
    set.handle("HelpContents1", [&w] { HelpContentsCommand(w); });
    set.handle("Hexconverter1", [&w] { RunDialog(w, kHexConverterDialog); });
    set.handle("About1", [&w] { RunDialog(w, kAboutDialog); });

    // The read-only commands are bound to the window's `FatReadCommands` object, held by reference
    // like the window.
    FatReadCommands& reads = w.readCommands();
    set.handle("DriveStats1", [&reads] { reads.DriveStats1Click(); });
    set.handle("DriveSectors1", [&reads] { reads.DriveSectors1Click(); });
    set.handle("ClusterViewDir1", [&reads] { reads.ClusterViewDir1Click(); });
    set.handle("ClusterViewText1", [&reads] { reads.ClusterViewText1Click(); });
    set.handle("ClusterCopy1", [&reads] { reads.ClusterCopy1Click(); });
    set.handle("ClusterPrint1", [&reads] { reads.ClusterPrint1Click(); });
    set.handle("FileExport1", [&reads] { reads.FileExport1Click(); });
    set.handle("FileSearch1", [&reads] { reads.FileSearch1Click(); });
    set.handle("ClusterSearch1", [&reads] { reads.ClusterSearch1Click(); });
    set.handle("HelpLastResults1", [&reads] { reads.HelpLastResults1Click(); });
    set.handle("FileView1", [&reads] { reads.FileView1Click(); });
    // The purge, then the offer to wipe the slack of the directories that held the purged entries.
    set.handle("FilePurge1", [&w] {
        RunWriteCommand(w, "Purge", [&w](WipeContext& ctx) {
            const std::vector<std::int32_t> selection = SelectedIndexes(w);
            // The directories are found before `FilePurge` changes the records.
            const std::vector<std::int32_t> dirs = DirectoriesHolding(ctx.volume, selection);
            WriteOutcome purged = FilePurge(ctx, selection);
            const WriteOutcome slack = OfferDirectorySlackAfterPurge(ctx, dirs, purged);
            // A failed slack wipe, or a refused lock on it, marks the whole purge as failed; for
            // example a purge with `failed` false and a slack wipe with `lockRefused` true returns
            // `failed` true.
            purged.failed = purged.failed || slack.failed || slack.lockRefused;
            purged.cancelled = purged.cancelled || slack.cancelled;
            return purged;
        }, output::kPurgeMethod);
    });
    // The slack of the selected directories, of every directory when none is selected.
    set.handle("WipeDirSlack1", [&w] {
        RunWriteCommand(w, "Wipe directory slack", [&w](WipeContext& ctx) {
            // The selection goes to `SelectedDirectories` first, and the command works on the
            // directories that returns.
            return WipeDirectorySlack(ctx, SelectedDirectories(ctx.volume, SelectedIndexes(w)));
        });
    });
    set.handle("WipeFileData1", [&w] {
        RunWriteCommand(w, "Wipe file data", [&w](WipeContext& ctx) { return WipeFileData(ctx, SelectedIndexes(w)); });
    });
    set.handle("WipeFileSlack1", [&w] {
        RunWriteCommand(w, "Wipe file slack", [&w](WipeContext& ctx) { return WipeFileSlack(ctx, SelectedIndexes(w)); });
    });
    set.handle("WipeFreeSpace1", [&w] {
        // This command takes no selection; it works on the volume in the context.
        RunWriteCommand(w, "Wipe free drive space", [](WipeContext& ctx) { return WipeFreeSpace(ctx); });
    });
    set.handle("ClusterWipe1", [&w] {
        // No selection is passed; if the cluster wipe dialog runs through the context's port,
        // which is the recorder, `readDialogsWith` takes the chosen method and verify flag from
        // it.
        RunWriteCommand(w, "Wipe clusters", [](WipeContext& ctx) { return ClusterWipe(ctx); });
    });
}

}  // namespace

void BuildFatCommands(ui::CommandSet& set, TForm1& window, QMenuBar* menuBar, QToolBar* toolBar) {
    // The widgets are built from the table first, and then the handlers are registered by command
    // name.
    set.build(kFatCommandItems, menuBar, toolBar);
    RegisterFatCommands(set, window);
    // The wipe stream is keyed once, before the first wipe can be asked for.
    wipe::ProgramWipeStream();
}

}  // namespace tw::fat
