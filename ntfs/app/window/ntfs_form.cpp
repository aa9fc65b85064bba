/*
 * The NTFS module's main window builds the volume and its model, then stacks the upper pane (tool
 * bar, drive bar, file tree and its status bar) over the lower panels in a vertical splitter. The
 * drive loading is wired to both parts. Callbacks then link the file view, the lower panels, the
 * drive bar and the command set. Settings are read once at the end of construction and written on
 * close, with `normalSize_` tracking the last unmaximized size between the two. Most public
 * operations only forward to the file view, the lower panels or the drive loading.
 */
#include "ntfs/app/window/ntfs_form.h"

#include "ntfs/app/window/ntfs_drive_loading.h"
#include "ntfs/app/window/ntfs_file_view.h"
#include "ntfs/app/window/ntfs_lower_panels.h"
#include "ntfs/app/window/ntfs_search_commands.h"
#include "shared/ui/search_forms.h"
#include "ntfs/app/window/ntfs_window_commands.h"
#include "shared/desktop/image_opening.h"
#include "shared/ui/command_set.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/filter_form.h"
#include "shared/ui/pref_form.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/window_parts.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tw::ntfs {

namespace {
const QString kTitle = QStringLiteral("Tarnwick 5.03 - NTFS Module");
}  // namespace

TNTFSForm::TNTFSForm(NtfsFormOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), port_(*options_.port), store_(*options_.store) {
    setWindowTitle(kTitle);
    setAcceptDrops(true);
    // The lambda reads `loading_` only when the volume calls it, and `loading_` is created further
    // down, so no drive may be opened before that point.
    volume_ = std::make_unique<NtfsVolume>([this](char l) { return loading_->drives().open(l); });
    model_ = std::make_unique<MftModel>(*volume_);

    auto* upper = new QWidget(this);
    auto* up = new QVBoxLayout(upper);
    up->setContentsMargins(0, 0, 0, 0);
    up->setSpacing(0);
    auto* toolBar = new QToolBar(upper);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar->setIconSize(QSize(32, 32));
    toolBar->setMovable(false);
    up->addWidget(toolBar);
    auto* drivePanel = new QWidget(upper);
    auto* dp = new QHBoxLayout(drivePanel);
    dp->setContentsMargins(4, 0, 0, 0);
    driveBar_ = new tw::ui::DriveBar(tw::ui::DriveBarModule::Ntfs, drivePanel);
    dp->addWidget(driveBar_, 1);
    up->addWidget(drivePanel);
    // The view gets `upper` as its Qt parent, yet the destructor deletes it explicitly before the
    // window's children are torn down.
    files_ = new NtfsFileView(*model_, port_, upper);
    up->addWidget(files_->treeView(), 1);
    up->addWidget(files_->statusBar());
    // The lower panels take the file view by reference, so `files_` has to exist first.
    lower_ = new NtfsLowerPanels(*model_, *volume_, port_, *files_, this);
    vsplit_ = new QSplitter(Qt::Vertical, this);
    vsplit_->addWidget(upper);
    vsplit_->addWidget(lower_->panel());
    // Neither pane can be dragged down to zero height.
    vsplit_->setChildrenCollapsible(false);
    setCentralWidget(vsplit_);

    // Built after `files_` and `lower_`, since it takes both by reference.
    loading_ = std::make_unique<NtfsDriveLoading>(*volume_, *model_, port_, settings_, options_.buildDriveTable, *files_,
                                                  *lower_);
    loading_->setDriveBar(driveBar_);
    // The title names the loaded image, so that windows of several images can be told apart.
    loading_->onDriveShown = [this](const platform::DriveEntry* d) {
        setWindowTitle(d ? kTitle + QStringLiteral(" - ") + tw::ui::DriveDisplayName(*d) : kTitle);
    };
    // `candidate` is the one selected record, or -1 when the selection is not exactly one entry.
    files_->onSelectionChanged = [this](std::int32_t candidate, bool focused) {
        lower_->treeSelectionChanged(candidate, focused);
    };
    lower_->requireDrive = [this] { return RequireDrive(); };
    // Double-click and Enter view the entry, unless it is a directory.
    files_->onOpen = [this] {
        // Goes through the command set, so it takes the same path as the "FileView1" menu item.
        if (!lower_->selectedIsDirectory()) runCommand("FileView1");
    };

    searches_ = new NtfsSearchCommands(*this);
    commands_ = new tw::ui::CommandSet(this);
    // Fills the menu bar and the tool bar; the pop-up and drive menus below are looked up by name,
    // so they must come after this call.
    BuildNtfsCommands(*commands_, *this, menuBar(), toolBar);
    files_->setPopupMenu(commands_->menu(QStringLiteral("popup:TreeMenu")));
    driveBar_->attachMenu(commands_->menu(QStringLiteral("menu:&Drive")));
    // `down` loads the chosen letter; a release of the button empties the window instead.
    connect(driveBar_, &tw::ui::DriveBar::driveChosen, this, [this](char letter, bool down) {
        if (down) LoadDrive(letter);
        else ClearVolumeData();
    });
    connect(driveBar_, &tw::ui::DriveBar::refreshRequested, this, [this] { runCommand("DriveRefresh1"); });

    filterForm_ = new tw::ui::TFilterForm(tw::filter::FilterModule::Ntfs, port_, store_, this);
    // `i` is an index into `FileInfoList`. The active filter is fetched on every call, so the test
    // always uses whatever filter the form holds at that moment.
    files_->passesFilter = [this](std::int32_t i) {
        const auto& infos = model_->FileInfoList();
        return tw::filter::RecordPassesFilter(filterForm_->activeFilter(), NtfsFilterRecord(*model_, infos[std::size_t(i)]));
    };
    // Only a Qt port gets the main window and the window's dialogs; any other port type skips this
    // step.
    if (auto* qt = dynamic_cast<tw::ui::QtUiPort*>(&port_)) {
        qt->setMainWindow(this);
        RegisterNtfsWindowDialogs(*qt);
    }
    // Needs the file view, the lower panels, the splitter and the search commands, all built
    // above.
    readSettings();
    driveBar_->BuildDriveBar(loading_->drives());
    // Starts the window in the empty state: an empty tree, view mode 2 and empty status panels.
    ClearVolumeData();
}

TNTFSForm::~TNTFSForm() {
    // The views must stop asking their models before the volume and the lists go.
    ClearVolumeData();
    // `lower_` holds a reference to `*files_`, so it is deleted first.
    delete lower_;
    lower_ = nullptr;
    delete files_;
    files_ = nullptr;
}

NtfsContext TNTFSForm::context() { return loading_->context(); }

void TNTFSForm::openImages(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // Only the first path's folder is remembered.
    lastImageFolder_ = QFileInfo(QString::fromStdString(paths.front())).absolutePath().toStdString();
    loading_->OpenImages(paths);
}

void TNTFSForm::dragEnterEvent(QDragEnterEvent* event) {
    // The drag is accepted only when it carries at least one file.
    if (!tw::desktop::DroppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void TNTFSForm::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = tw::desktop::DroppedFiles(event->mimeData());
    if (files.empty()) return;
    event->acceptProposedAction();
    openImages(files);
}

bool TNTFSForm::runCommand(const std::string& name) { return commands_->run(name); }

QMenu* TNTFSForm::menu(const QString& title) const {
    // Compares the full text, mnemonic ampersand included; returns null when no top-level item
    // matches, or when the match has no menu.
    for (QAction* a : menuBar()->actions())
        if (a->text() == title) return a->menu();
    return nullptr;
}

QAction* TNTFSForm::action(const QString& objectName) const { return commands_->action(objectName); }

// ---------------------------------------------------------------------------------- settings

void TNTFSForm::readSettings() {
    settings_ = tw::shared::ReadNtfsSettings(store_, kColCount);
    // The panels' natural widths follow the font.
    ApplyFontSize();
    // A saved width of zero or less means the natural width is used, and 170 for the map.
    const int attrChain = settings_.NTFSAttrChainWidth > 0 ? settings_.NTFSAttrChainWidth : lower_->naturalAttrChainWidth();
    const int map = settings_.NTFSClusterMapWidth > 0 ? settings_.NTFSClusterMapWidth : 170;
    // Without a saved width the window is wide enough for whole rows in the lower panels (the data
    // grid's text column among them), as far as the screen allows; 782 pixels at the least.
    int w = settings_.NTFSWidth;
    if (w <= 0) {
        // Example: a chain width of 300, a data width of 400, a map width of 170 and a handle
        // width of 5 give 300+400+170+15+8 = 893. A 700-pixel-wide screen caps this at max(782,
        // 700) = 782.
        w = std::max(782, attrChain + lower_->naturalDataWidth() + map + 3 * vsplit_->handleWidth() + 8);
        if (const QScreen* s = QGuiApplication::primaryScreen()) w = std::min(w, std::max(782, s->availableGeometry().width()));
    }
    const int h = settings_.NTFSHeight > 0 ? settings_.NTFSHeight : 501;
    resize(w, h);
    // Set here so that `writeSettings` has a size even if no resize event ever reaches
    // `resizeEvent`.
    normalSize_ = QSize(w, h);
    // The window is centred on the primary screen's free area; maximizing comes after, so the
    // normal size above is kept.
    if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
    if (settings_.NTFSMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    files_->setColumnWidths(settings_.NTFSTreeColumns);
    // The second value is the lower pane's height, with 132 as the default.
    tw::ui::SplitListAndPanels(vsplit_, settings_.NTFSClusterHeight > 0 ? settings_.NTFSClusterHeight : 132);
    lower_->setPanelWidths(attrChain, map, w);
    searches_->resultsForm()->applyKeptSize(settings_.NTFSSearchWidth, settings_.NTFSSearchHeight,
                                            settings_.NTFSSearchMaximized);
    ApplyColors();
}

void TNTFSForm::writeSettings() {
    // Uses `normalSize_` rather than `size()`, so a maximized window stores its restored size plus
    // the maximized flag.
    settings_.NTFSWidth = normalSize_.width();
    settings_.NTFSHeight = normalSize_.height();
    settings_.NTFSMaximized = isMaximized();
    const ui::TResultsForm* results = searches_->resultsForm();
    settings_.NTFSSearchWidth = results->normalSize().width();
    settings_.NTFSSearchHeight = results->normalSize().height();
    settings_.NTFSSearchMaximized = results->keptMaximized();
    settings_.NTFSTreeColumns = files_->columnWidths();
    const QList<int> v = vsplit_->sizes();
    // `v[1]` is the lower pane, read only when the splitter has exactly two panes.
    if (v.size() == 2) settings_.NTFSClusterHeight = v[1];
    // Without a positive chain width, the previously saved panel widths are kept.
    if (lower_->attrChainWidth() > 0) {
        settings_.NTFSAttrChainWidth = lower_->attrChainWidth();
        settings_.NTFSClusterMapWidth = lower_->mapWidth();
    }
    tw::shared::WriteNtfsSettings(store_, settings_, options_.programPath);
    store_.save();
}

void TNTFSForm::ApplyColors() {
    // The settings keep colours as BGR integers.
    const QColor deleted = tw::ui::ColorFromBgr(unsigned(settings_.NTFSDeletedColor));
    files_->setDeletedColor(deleted);
    lower_->setColors(deleted, tw::ui::ColorFromBgr(unsigned(settings_.NTFSSlackColor)), palette().color(QPalette::Text));
}

void TNTFSForm::ApplyFontSize() {
    // Example: a saved size of 14 becomes 12, and 4 becomes 6.
    const int s = std::clamp(settings_.NTFSFontSize, 6, 12);
    files_->applyFontSize(s);
    lower_->applyFontSize(s);
}

void TNTFSForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Only normal-state sizes are recorded, so maximizing and restoring return to the last size
    // the user set.
    if (!isMaximized() && !isFullScreen()) normalSize_ = size();
}

void TNTFSForm::closeEvent(QCloseEvent* event) {
    // The settings and filters are stored before `ClearVolumeData` empties the views.
    writeSettings();
    filterForm_->storeSavedFilters();
    ClearVolumeData();
    event->accept();
}

// ------------------------------------------------------------------------- the parts' operations

bool TNTFSForm::RequireDrive() {
    NtfsContext ctx = context();
    // The qualified name calls the free function taking the context, not this member, which would
    // recurse.
    return ::tw::ntfs::RequireDrive(ctx);
}

// From here on the members only forward to the parts; the view state comes from the file view's
// `FileViewState`.
void TNTFSForm::ClearVolumeData() { loading_->ClearVolumeData(); }
void TNTFSForm::LoadDrive(char letter) { loading_->LoadDrive(letter); }
void TNTFSForm::BuildTreeView() { files_->BuildTreeView(); }
void TNTFSForm::BuildListView(int column, bool filtered) { files_->BuildListView(column, filtered); }
void TNTFSForm::HeaderClick(int column, bool shift) { files_->HeaderClick(column, shift); }
void TNTFSForm::JumpEnter() { lower_->JumpEnter(); }

int TNTFSForm::ViewMode() const { return files_->state().viewMode(); }
bool TNTFSForm::NameExtSort() const { return files_->state().nameExtSort(); }
int TNTFSForm::sortColumn() const { return files_->state().sortColumn(); }
bool TNTFSForm::sortAscending() const { return files_->state().ascending(); }
const PanelState& TNTFSForm::panels() const { return lower_->state(); }
const FileViewLayout& TNTFSForm::layout() const { return files_->layout(); }
std::vector<std::int32_t> TNTFSForm::SelectedEntries() const { return files_->SelectedEntries(); }
void TNTFSForm::selectEntries(const std::vector<std::int32_t>& entries) { files_->selectEntries(entries); }
QTreeView* TNTFSForm::tree() const { return files_->treeView(); }
FileTreeModel* TNTFSForm::treeModel() const { return files_->model(); }
DrawGrid* TNTFSForm::attrGrid() const { return lower_->attrGrid(); }
DrawGrid* TNTFSForm::chainGrid() const { return lower_->chainGrid(); }
DrawGrid* TNTFSForm::mapGrid() const { return lower_->mapGrid(); }
DrawGrid* TNTFSForm::dataGrid() const { return lower_->dataGrid(); }
QLineEdit* TNTFSForm::jumpEdit() const { return lower_->jumpEdit(); }
QString TNTFSForm::statusText(int panel) const { return files_->statusText(panel); }
QString TNTFSForm::attrStatus() const { return lower_->attrStatus(); }
QString TNTFSForm::chainStatus() const { return lower_->chainStatus(); }
QString TNTFSForm::dataStatus() const { return lower_->dataStatus(); }
QString TNTFSForm::dataHeading() const { return lower_->dataHeading(); }

}  // namespace tw::ntfs
