/*
 * Builds the NTFS window's menus, tool buttons and tree pop-up from one table of items, then binds
 * each command name to a handler that works on the window. `kNtfsCommandItems` feeds
 * `CommandSet::build`, and `RegisterNtfsCommands` then attaches the lambdas. A row that names
 * another command runs that command's handler, so a tool button, a drop-down entry and a menu item
 * can share one action. Handlers read the window's drive, selection and panel positions when they
 * run, not when they are registered. Every writing command goes through `RunWriteCommand`, which
 * wraps the work in an erasure recorder and refreshes the views only when records changed.
 */
#include "ntfs/app/window/ntfs_window_commands.h"

#include "ntfs/app/commands/cluster_copy.h"
#include "ntfs/app/commands/file_wipe.h"
#include "ntfs/app/commands/list_export.h"
#include "ntfs/app/commands/ntfs_print.h"
#include "ntfs/app/commands/text_view.h"
#include "ntfs/app/commands/view_command.h"
#include "shared/ui/view_forms.h"
#include "ntfs/app/window/draw_grid.h"
#include "ntfs/app/commands/ntfs_erasure_volume.h"
#include "ntfs/app/commands/ntfs_write.h"
#include "ntfs/app/commands/space_wipe.h"
#include "ntfs/app/commands/structure_wipe.h"
#include "ntfs/app/window/ntfs_drive_loading.h"
#include "ntfs/app/window/ntfs_file_view.h"
#include "ntfs/app/window/ntfs_form.h"
#include "ntfs/app/window/ntfs_lower_panels.h"
#include "ntfs/app/window/ntfs_search_commands.h"
#include "ntfs/app/commands/reports.h"
#include "ntfs/app/commands/undelete.h"
#include "platform/volume_problem.h"
#include "shared/desktop/help_page.h"
#include "shared/desktop/help_window.h"
#include "shared/desktop/image_opening.h"
#include "shared/desktop/open_document.h"
#include "shared/print/erasure_certificate.h"
#include "shared/ui/command_set.h"
#include "shared/ui/locale_number.h"
#include "shared/wipe/wipe_stream.h"

#include <QAction>
#include <memory>
#include <QFileInfo>

#include <sys/statvfs.h>

namespace tw::ntfs {

namespace {

using Item = ui::CommandItem;
// Short aliases for the `ui::CommandItem` kinds (Action, Check, DropDown, Separator), used as the
// table's second column to keep its rows short.
constexpr auto A = Item::Action;
constexpr auto C = Item::Check;
constexpr auto D = Item::DropDown;
constexpr auto S = Item::Separator;

// Every place a command is offered, in the order the window shows them. The command run is the
// one named like the item unless the row names another.
const Item kNtfsCommandItems[] = {
    {"menu:&File", A, "FileOpenImage1", "&Open Image...", nullptr, QKeySequence(Qt::CTRL | Qt::Key_O)},
    {"menu:&File", S},
    {"menu:&File", A, "FileUndelete1", "&Undelete..."},
    {"menu:&File", A, "FileSearch1", "&Search..."},
    {"menu:&File", A, "FilePurge1", "&Purge..."},
    {"menu:&File|&Wipe", A, "WipeFileData1", "&File data..."},
    {"menu:&File|&Wipe", A, "WipeFileSlack1", "File &slack..."},
    {"menu:&File|&Wipe", A, "WipeFreeSpace1", "Free &drive space..."},
    {"menu:&File|&Wipe", A, "WipeIndexSlack1", "Folder &index slack..."},
    {"menu:&File|&Wipe", A, "WipeMftSlack1", "&MFT slack..."},
    {"menu:&File|&Wipe", A, "WipeJournal1", "&Journal..."},
    {"menu:&File", A, "FileView1", "&View..."},
    {"menu:&File|L&ist", A, "FileSelectall1", "&Select all", nullptr, QKeySequence(Qt::CTRL | Qt::Key_A)},
    {"menu:&File|L&ist", A, "FileExport1", "&Export to file..."},
    {"menu:&File", S},
    {"menu:&File", A, "Treemode1", "&Tree Mode"},
    {"menu:&File", A, "ListMode1", "&List Mode"},
    {"menu:&File", A, "FilteredList1", "&Filtered list..."},
    {"menu:&File", S},
    {"menu:&File", A, "Exit1", "E&xit"},

    {"menu:&Attribute", A, "AttrCopy1", "&Copy to file..."},
    {"menu:&Attribute", A, "AttrSearch1", "&Search..."},
    {"menu:&Attribute", A, "AttrPrint1", "&Print..."},
    {"menu:&Attribute", A, "AttrWipe1", "&Wipe deleted..."},
    {"menu:&Attribute", A, "AttrTextView1", "&Text view..."},

    {"menu:&Cluster", A, "ClusterCopy1", "&Copy to file..."},
    {"menu:&Cluster", A, "ClusterSearch1", "&Search..."},
    {"menu:&Cluster", A, "ClusterPrint1", "&Print..."},
    {"menu:&Cluster", A, "ClusterWipe1", "&Wipe unused..."},

    // The drive bar puts the drive items after the last separator.
    {"menu:&Drive", A, "DriveStats1", "&Statistics..."},
    {"menu:&Drive", A, "DrivePref1", "&Preferences..."},
    {"menu:&Drive", A, "DriveRefresh1", "&Refresh drive list"},
    {"menu:&Drive", S},
    {"menu:&Drive", C, "DosFileNames1", "&DOS file names"},
    {"menu:&Drive", S},

    {"menu:&Help", A, "HelpContents1", "&Contents", nullptr, QKeySequence(Qt::Key_F1)},
    {"menu:&Help", A, "HelpLastResults1", "&Last search results...", nullptr, QKeySequence(Qt::Key_F2)},
    {"menu:&Help", A, "AttributeTable1", "&Attribute table..."},
    {"menu:&Help", A, "Hexconverter1", "&Hex converter..."},
    {"menu:&Help", S},
    {"menu:&Help", A, "About1", "A&bout..."},

    // The images both windows share (shared/ui/command_set.h).
    {"toolbar", A, "UndeleteBtn", "  Undelete  ", "FileUndelete1", {}, "Recover deleted files",
     ui::tool_image::kUndelete},
    {"toolbar", D, "SearchBtn", "Search", nullptr, {}, "Search for data", ui::tool_image::kSearch},
    {"dropdown:SearchBtn", A, "SearchFiles1", "&Files...", "FileSearch1"},
    {"dropdown:SearchBtn", A, "SearchAttribute1", "&Attribute...", "AttrSearch1"},
    {"dropdown:SearchBtn", A, "SearchClusters1", "&Clusters...", "ClusterSearch1"},
    {"dropdown:SearchBtn", A, "SearchLastResults1", "&Last results...", "HelpLastResults1"},
    {"toolbar", A, "PurgeBtn", "Purge", "FilePurge1", {}, "Purge deleted files", ui::tool_image::kPurge},
    {"toolbar", D, "WipeBtn", "Wipe", nullptr, {}, "Permanently erase data", ui::tool_image::kWipe},
    {"dropdown:WipeBtn", A, "WipeBtnFileData1", "&File data...", "WipeFileData1"},
    {"dropdown:WipeBtn", A, "WipeBtnFileSlack1", "File &slack...", "WipeFileSlack1"},
    {"dropdown:WipeBtn", A, "WipeBtnFreeSpace1", "Free &drive space...", "WipeFreeSpace1"},
    {"dropdown:WipeBtn", A, "WipeBtnAttribute1", "Deleted &attribute...", "AttrWipe1"},
    {"dropdown:WipeBtn", A, "WipeBtnClusters1", "&Unused clusters...", "ClusterWipe1"},
    {"toolbar", S},
    {"toolbar", A, "TreeBtn", "Tree", "Treemode1", {}, "Display all files in tree mode", ui::tool_image::kTree},
    {"toolbar", A, "ListBtn", "List", "ListMode1", {}, "Display all files in list mode", ui::tool_image::kList},
    {"toolbar", A, "FilterBtn", "Filter", "FilteredList1", {}, "Display files in a filtered list",
     ui::tool_image::kFilter},
    {"toolbar", S},
    {"toolbar", A, "HelpBtn", "Help", "HelpContents1", {}, "Display help file", ui::tool_image::kHelp},

    {"popup:TreeMenu", A, "PopupUndelete1", "&Undelete...", "FileUndelete1"},
    {"popup:TreeMenu", A, "PopupSearch1", "&Search...", "FileSearch1"},
    {"popup:TreeMenu", A, "PopupPurge1", "&Purge...", "FilePurge1"},
    {"popup:TreeMenu", A, "PopupWipe1", "&Wipe...", "WipeFileData1"},
    {"popup:TreeMenu", A, "PopupView1", "&View...", "FileView1"},
};

// Shows the drive statistics report for the loaded drive. It does nothing when `RequireDrive`
// reports that no drive is loaded.
void StatisticsCommand(TNTFSForm& w) {
    if (w.RequireDrive()) return;
    const NtfsGeometry& g = w.volume().geometry();
    // The total size is clusters times cluster size: 1,000,000 clusters of 4096 bytes give
    // 4,096,000,000 bytes. Both are widened to 64 bits before multiplying.
    const std::int64_t total = g.TotalClusters * std::int64_t(g.BytesPerCluster);
    // -1 is only a starting value; both branches below overwrite it.
    std::int64_t freeBytes = -1;
    const std::string mount = w.driveLoading().drives().mountPointOf(g.DriveLetter);
    struct statvfs vfs {};
    // The statvfs figure is used only when the drive has a mount point and the call succeeds. It
    // is available blocks times fragment size: 1000 blocks of 4096 bytes give 4,096,000 bytes.
    // Otherwise free space is counted from the volume's bitmap.
    if (!mount.empty() && ::statvfs(mount.c_str(), &vfs) == 0)
        freeBytes = std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize);
    else
        freeBytes = FreeBytesByBitmap(w.volume());
    // Numbers in the report are grouped by the locale helper, and the model's skipped-record text
    // is appended after the statistics.
    ReportData report = DriveStatisticsReport(g, total, freeBytes, [](std::int64_t v) { return ui::GroupedNumber(v); });
    report.text += SkippedReportText(w.mftModel());
    // Drives of several images are told apart by their source.
    if (const platform::DriveEntry* drive = w.driveLoading().drives().find(g.DriveLetter))
        report.text += "\r\nSource: " + platform::SourceText(*drive) + "\r\n";
    // The report is shown in the report dialog; its result is not used.
    w.port().runDialog(kReportDialog, report);
}

// The open dialog starts in the last image folder. A cancelled dialog returns no path, and then
// nothing is opened.
void OpenImageCommand(TNTFSForm& w) {
    const auto path = w.port().chooseOpenFile(desktop::OpenImageChoice(w.lastImageFolder()));
    if (path) w.openImages({*path});
}

// The command column is read before the dialog so that the rebuilt list keeps it. The dialog edits
// the window's own filter form. A cancel leaves the view as it was.
void FilteredListCommand(TNTFSForm& w) {
    if (w.RequireDrive()) return;
    const int column = w.fileView().state().commandColumn();
    FilterDialogData dlg;
    dlg.form = w.filterForm();
    if (!w.port().runDialog(kFilterDialog, dlg)) return;
    // Pending events are handled first, such as the repaint after the dialog closes, before the
    // list build.
    w.port().processEvents();
    w.fileView().BuildListView(column, true);
}

// The dialog edits the window's settings in place through a pointer. Colours and font size are
// reapplied only when the dialog is confirmed.
void PreferencesCommand(TNTFSForm& w) {
    PrefDialogData dlg;
    dlg.settings = &w.settings();
    if (!w.port().runDialog(kPrefDialog, dlg)) return;
    w.ApplyColors();
    w.ApplyFontSize();
}

// The help page is looked up in the folder of the program file. An `openHelp` hook in the options
// takes precedence, and its failure is reported as an error. Without the hook, the desktop
// document opener is tried.
void HelpContentsCommand(TNTFSForm& w) {
    const QString dir = QFileInfo(QString::fromStdString(w.options().programPath)).absolutePath();
    const std::string path = tw::desktop::HelpPagePath(dir, QStringLiteral("tarnwick-ntfs-help.html")).toStdString();
    const std::string message = "Unable to open the help file " + path;
    if (w.options().openHelp) {
        if (!w.options().openHelp(path)) w.port().error(message);
        return;
    }
    // Without a browser the page is shown in the program's own help window.
    tw::desktop::OpenDocument(QString::fromStdString(path), &w, [&w, path, message](const QString& why) {
        if (QFileInfo::exists(QString::fromStdString(path))) tw::desktop::ShowHelpWindow(QString::fromStdString(path), &w);
        else w.port().error(tw::platform::WithCause(message, why.toStdString()));
    });
}

// The purge and the wipes work on the window's drive and selection; what they changed shows at
// once: in tree mode purged entries leave the tree, in the lists they stay as "<none>" entries.
// Every writing command runs through its erasure record: after the command's summary the window
// offers to save the record or its certificate, unless the user cancelled before anything happened.
// A command without a name is named by its progress window.
void RunWriteCommand(TNTFSForm& w, const std::function<void(NtfsWriteContext&)>& command, const char* name = nullptr,
                     const char* methodText = nullptr) {
    // A true result from `RequireDrive` (no drive loaded) stops the command before any recorder
    // exists.
    NtfsContext base = w.context();
    if (RequireDrive(base)) return;
    // The drive entry may be missing. The erasure header then names no whole-volume path and uses
    // offset 0.
    const platform::DriveEntry* drive = w.driveLoading().drives().find(w.volume().DriveLetter());
    output::ErasureRecorder recorder(
        output::ErasureHeaderFor("tarnwick-ntfs", name ? name : "",
                                 NtfsErasureVolume(w.volume(), drive ? platform::WholeVolumePath(*drive) : std::string(),
                                                   drive ? drive->offset : 0)),
        &w.port());
    // The method text is set only when the caller gives one, as the purge does.
    if (methodText) recorder.setMethodText(methodText, 0);
    // This context is like the window's but is built with this recorder, so the command's writes
    // reach this erasure record.
    NtfsContext recorded{base.volume, base.model, recorder, base.settings, base.onLoadedDrive};
    const std::string mount = w.driveLoading().drives().mountPointOf(w.volume().DriveLetter());
    // The mount point is empty when the drive is not mounted; `chooseMountPoint` below lets the
    // command ask for one. The three empty callbacks are filled in next.
    NtfsWriteContext ctx{recorded, wipe::ProgramWipeStream(), mount, recorder.report(), {}, {}, {}};
    bool changed = false;
    // `changed` stays false unless the command reports changed records, and the views are
    // refreshed only in that case.
    ctx.recordsChanged = [&changed] { changed = true; };
    // Entries the command removes are taken out of the file view's selection.
    ctx.removeEntry = [&w](std::int32_t entry) { w.fileView().UnselectEntry(entry); };
    // Asks for the folder where the drive is mounted and stores it for the drive letter. A cancel
    // returns no folder and stores nothing.
    ctx.chooseMountPoint = [&w]() -> std::optional<std::string> {
        const char letter = w.volume().DriveLetter();
        auto folder = w.port().chooseFolder(std::string("Select the folder where drive ") + letter + ": is mounted", "");
        if (folder) w.driveLoading().setMountPoint(letter, *folder);
        return folder;
    };
    command(ctx);
    if (recorder.anythingHappened()) print::OfferErasureRecord(w.port(), recorder.finish());
    if (!changed) return;
    // The order is: drop the sort column, reload the file view, then reload the lower panels.
    w.fileView().ClearSortColumn();
    w.fileView().RecordsChanged();
    w.lowerPanels().recordsChanged();
}

// The window's context with the image or device behind the loaded drive, which the recovery report names.
NtfsContext ReportingContext(TNTFSForm& w) {
    // Without a drive entry for the letter, the source path and offset stay as the window's
    // context gave them.
    NtfsContext ctx = w.context();
    if (const platform::DriveEntry* drive = w.driveLoading().drives().find(w.volume().DriveLetter())) {
        ctx.sourcePath = platform::WholeVolumePath(*drive);
        ctx.volumeOffset = drive->offset;
    }
    return ctx;
}

// For dialogs that take no input: an empty `DialogData` is passed and the result is ignored.
void RunDialog(TNTFSForm& w, const char* name) {
    tw::ui::DialogData none;
    w.port().runDialog(name, none);
}

// What each command runs. A command of a later version gets its line here.
void RegisterNtfsCommands(ui::CommandSet& set, TNTFSForm& w) {
    // "View": the one selected live file in a viewer program. The viewer list (the settings') and
    // the choice in it live for the program run.
    auto viewerChoice = std::make_shared<viewers::ViewerChoice>(
        w.settings().Viewers, false, w.port(), [](const std::string& name) -> std::optional<std::string> {
            // The default application for a name is looked up on the desktop, and only its program
            // is kept. No default application gives no program.
            const auto app = ui::DesktopDefaultApplication(name);
            if (!app) return std::nullopt;
            return app->program;
        });
    // The context and mount point are taken at the time of the click, and `ViewFile` gets the
    // whole current selection.
    set.handle("FileView1", [&w, viewerChoice] {
        NtfsContext ctx = w.context();
        NtfsViewContext view{ctx, w.driveLoading().drives().mountPointOf(w.volume().DriveLetter()), *viewerChoice,
                             [](const std::string& name) { return ui::DesktopDefaultApplication(name); }};
        ViewFile(view, w.SelectedEntries());
    });
    set.handle("FileOpenImage1", [&w] { OpenImageCommand(w); });
    set.handle("FileUndelete1", [&w] {
        // The reporting context lets the recovery report name the image or device behind the
        // drive.
        NtfsContext ctx = ReportingContext(w);
        if (!RequireDrive(ctx)) FileUndelete(ctx, w.SelectedEntries());
    });
    set.handle("AttrCopy1", [&w] {
        NtfsContext ctx = ReportingContext(w);
        if (!RequireDrive(ctx)) AttrCopy(ctx, w.lowerPanels().attrRecord(), w.lowerPanels().attrPosition());
    });
    // The purge, then the offer to wipe the purged names out of their folders' indexes.
    set.handle("FilePurge1", [&w] {
        // The selection is copied into a local that outlives the lambda's reference for the whole
        // command. The folders are collected before `NtfsFilePurge` runs, from the records as they
        // were before the purge.
        const std::vector<std::int32_t> entries = w.SelectedEntries();
        RunWriteCommand(w, [&entries](NtfsWriteContext& ctx) {
            const std::vector<std::int64_t> folders = FoldersOf(ctx.base.model, entries);
            const WriteOutcome purged = NtfsFilePurge(ctx, entries);
            OfferIndexSlackAfterPurge(ctx, folders, purged);
        }, "Purge", output::kPurgeMethod);
    });
    // The structure wipes: the selected folders' index slack (every folder's when none is
    // selected), the slack of every file record, the journal.
    set.handle("WipeIndexSlack1", [&w] {
        // The folders are resolved from the selection at the time of the click, before the write
        // context is built.
        const std::vector<std::int64_t> folders = SelectedFolders(w.mftModel(), w.SelectedEntries());
        RunWriteCommand(w, [&folders](NtfsWriteContext& ctx) { NtfsWipeIndexSlack(ctx, folders); }, "Wipe folder index slack");
    });
    set.handle("WipeMftSlack1", [&w] { RunWriteCommand(w, [](NtfsWriteContext& ctx) { NtfsWipeMftSlack(ctx); }, "Wipe MFT slack"); });
    set.handle("WipeJournal1", [&w] { RunWriteCommand(w, [](NtfsWriteContext& ctx) { NtfsWipeJournal(ctx); }, "Wipe journal"); });
    set.handle("AttrWipe1", [&w] {
        // The record and position are copied by value into the command.
        const std::int32_t record = w.lowerPanels().attrRecord();
        const std::int32_t position = w.lowerPanels().attrPosition();
        RunWriteCommand(w, [=](NtfsWriteContext& ctx) { NtfsAttrWipe(ctx, record, position); }, "Wipe deleted attribute");
    });
    // The free space wipe (through the mount point) and the unused cluster wipe from the cluster
    // of the cluster map's current row.
    set.handle("WipeFreeSpace1", [&w] {
        RunWriteCommand(w, [](NtfsWriteContext& ctx) { NtfsWipeFreeSpace(ctx); }, "Wipe free drive space");
    });
    set.handle("ClusterWipe1", [&w] {
        // `currentRow` is -1 when no row is current; `std::max` turns that into cluster 0, and the
        // int is widened to 64 bits.
        const std::int64_t first = std::max(0, w.mapGrid()->currentRow());
        RunWriteCommand(w, [first](NtfsWriteContext& ctx) { NtfsClusterWipe(ctx, first); }, "Wipe unused clusters");
    });
    // The file data and slack wipes of the selected files.
    set.handle("WipeFileData1", [&w] {
        const std::vector<std::int32_t> entries = w.SelectedEntries();
        RunWriteCommand(w, [&entries](NtfsWriteContext& ctx) { NtfsWipeFiles(ctx, entries); }, "Wipe file data");
    });
    set.handle("WipeFileSlack1", [&w] {
        const std::vector<std::int32_t> entries = w.SelectedEntries();
        RunWriteCommand(w, [&entries](NtfsWriteContext& ctx) { NtfsWipeSlack(ctx, entries); }, "Wipe file slack");
    });
    set.handle("FileSelectall1", [&w] { w.fileView().SelectAll(); });
    // Tree and list modes do nothing without a loaded drive. List Mode rebuilds with the current
    // command column and false as the second argument, where the filtered list passes true.
    set.handle("Treemode1", [&w] {
        if (!w.RequireDrive()) w.fileView().BuildTreeView();
    });
    set.handle("ListMode1", [&w] {
        if (!w.RequireDrive()) w.fileView().BuildListView(w.fileView().state().commandColumn(), false);
    });
    set.handle("FilteredList1", [&w] { FilteredListCommand(w); });
    set.handle("Exit1", [&w] { w.close(); });
    set.handle("AttrPrint1", [&w] {
        // Printing, export, text view and cluster copy use the plain window context, not the
        // reporting one.
        NtfsContext ctx = w.context();
        PrintAttribute(ctx, w.lowerPanels().attrRecord(), w.lowerPanels().attrPosition());
    });
    set.handle("ClusterPrint1", [&w] {
        NtfsContext ctx = w.context();
        PrintClusters(ctx, std::max(0, w.mapGrid()->currentRow()));
    });
    set.handle("FileExport1", [&w] {
        NtfsContext ctx = w.context();
        ExportFileList(ctx, w.SelectedEntries(), w.fileView().state().nameCaption());
    });
    set.handle("AttrTextView1", [&w] {
        NtfsContext ctx = w.context();
        ShowAttributeText(ctx, w.lowerPanels().attrRecord(), w.lowerPanels().attrPosition());
    });
    set.handle("ClusterCopy1", [&w] {
        NtfsContext ctx = w.context();
        ClusterCopy(ctx, std::max(0, w.mapGrid()->currentRow()));
    });
    // The search handlers share the window's search object, which keeps results and dialog states
    // between runs.
    NtfsSearchCommands& searches = w.searchCommands();
    set.handle("FileSearch1", [&searches] { searches.FileSearch1Click(); });
    set.handle("AttrSearch1", [&searches] { searches.AttrSearch1Click(); });
    set.handle("ClusterSearch1", [&searches] { searches.ClusterSearch1Click(); });
    set.handle("HelpLastResults1", [&searches] { searches.Lastsearchresults1Click(); });
    set.handle("DriveStats1", [&w] { StatisticsCommand(w); });
    set.handle("DrivePref1", [&w] { PreferencesCommand(w); });
    set.handle("DriveRefresh1", [&w] { w.driveLoading().RefreshDriveList(); });
    set.handle("DosFileNames1", [&w, &set] {
        // The handler reads the item's check state when the command runs and hands it to drive
        // loading.
        w.driveLoading().setDosFileNames(set.action(QStringLiteral("DosFileNames1"))->isChecked());
    });
    set.handle("HelpContents1", [&w] { HelpContentsCommand(w); });
    set.handle("AttributeTable1", [&w] {
        // The attribute table report takes no drive input, so it works with no drive loaded.
        ReportData report = AttributeTableReport();
        w.port().runDialog(kReportDialog, report);
    });
    set.handle("Hexconverter1", [&w] { RunDialog(w, kHexDialog); });
    set.handle("About1", [&w] { RunDialog(w, kAboutDialog); });
}

}  // namespace

// Drop-down buttons use `MenuButtonPopup`: clicking the button runs its own action, and the arrow
// opens the menu. The items are built before the handlers are registered, so actions such as
// `DosFileNames1` exist by the time a handler looks them up in the set.
void BuildNtfsCommands(ui::CommandSet& set, TNTFSForm& window, QMenuBar* menuBar, QToolBar* toolBar) {
    set.setDropDownMode(QToolButton::MenuButtonPopup);
    set.build(kNtfsCommandItems, menuBar, toolBar);
    // Tool buttons of one size, as designed.
    for (QToolButton* b : set.toolButtons()) b->setMinimumSize(62, 52);
    RegisterNtfsCommands(set, window);
}

}  // namespace tw::ntfs
