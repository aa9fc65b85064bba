#include "fat/app/window/fat_main_window.h"

#include "fat/app/commands/fat_filter_record.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/window/fat_window_commands.h"
#include "fat/app/window/fat_drive_loading.h"
#include "fat/app/window/fat_file_view.h"
#include "fat/app/window/fat_lower_panels.h"
#include "fat/app/window/fat_read_commands.h"
#include "fat/app/window/file_tree_model.h"
#include "shared/desktop/help_page.h"
#include "shared/desktop/image_opening.h"
#include "shared/ui/command_set.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/filter_form.h"
#include "shared/ui/pref_form.h"
#include "shared/ui/window_parts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMenu>
#include <QMenuBar>
#include <QFileInfo>
#include <QSplitter>
#include <QToolBar>

#include <algorithm>

namespace tw::fat {

namespace {
const QString kTitle = QStringLiteral("Tarnwick 5.03 - FAT Module");
}  // namespace

TForm1::TForm1(ui::UiPort& port, shared::SettingsStore& store, platform::DriveTableInput drives, QWidget* parent)
    : QMainWindow(parent), port_(port), store_(store), volume_([this](char letter) { return loading_->drives().open(letter); }) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(kTitle);
    setAcceptDrops(true);
    settings_ = shared::ReadFatSettings(store_);

    mainSplitter_ = new QSplitter(Qt::Vertical, this);
    mainSplitter_->setChildrenCollapsible(false);
    setCentralWidget(mainSplitter_);
    files_ = new FatFileView(port_, mainSplitter_);
    panels_ = new FatLowerPanels(volume_, port_, *files_, mainSplitter_);
    mainSplitter_->addWidget(files_->panel());
    mainSplitter_->addWidget(panels_->panel());
    files_->onFocusRecord = [this](std::int32_t record) { panels_->ShowRecordInPanels(record); };
    files_->onOpenFile = [this] { reads_->TWTreeDblClick(); };
    panels_->onHeightChanged = [this](int h) { settings_.ClusterPanelHeight = h; };
    loading_ = std::make_unique<FatDriveLoading>(volume_, port_, settings_, std::move(drives), *files_, *panels_);
    // The title names the loaded image, so that windows of several images can be told apart.
    loading_->onDriveShown = [this](const platform::DriveEntry* d) {
        setWindowTitle(d ? kTitle + QStringLiteral(" - ") + ui::DriveDisplayName(*d) : kTitle);
    };
    reads_ = new FatReadCommands(*this);

    auto* toolBar = new QToolBar(QStringLiteral("ToolBar1"), this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->setMovable(false);
    toolBar->setIconSize(QSize(32, 32));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, toolBar);
    commands_ = new ui::CommandSet(this);
    BuildFatCommands(*commands_, *this, menuBar(), toolBar);
    files_->setPopupMenu(commands_->menu(QStringLiteral("popup:TreeMenu")));

    addToolBarBreak(Qt::TopToolBarArea);
    driveBar_ = new ui::DriveBar(ui::DriveBarModule::Fat, this);
    driveBar_->setObjectName(QStringLiteral("DriveBar"));
    addToolBar(Qt::TopToolBarArea, driveBar_);
    driveBar_->attachMenu(commands_->menu(QStringLiteral("menu:&Drive")));
    loading_->setDriveBar(driveBar_);
    connect(driveBar_, &ui::DriveBar::driveChosen, this,
            [this](char letter, bool down) { loading_->DriveChosen(letter, down); });

    filterForm_ = new ui::TFilterForm(filter::FilterModule::Fat, port_, store_, this);
    files_->passesFilter = [this](const TFileInfo& r) { return FatRecordPassesFilter(filterForm_->activeFilter(), r); };

    // Saved sizes count when above 0; otherwise the window and the lower panel keep their design sizes.
    resize(settings_.MainWidth > 0 ? settings_.MainWidth : 1180, settings_.MainHeight > 0 ? settings_.MainHeight : 760);
    ui::SplitListAndPanels(mainSplitter_, settings_.ClusterPanelHeight > 0 ? settings_.ClusterPanelHeight : 180);
    ApplyFontSize();
    ApplyColors();
    files_->setColumnWidths(settings_.TreeColumns);
    ResetWindow(false);
    driveBar_->BuildDriveBar(loading_->drives());
}

TForm1::~TForm1() {
    // The models point into the volume's records; they go first.
    files_->setFiles(nullptr);
}

bool TForm1::runCommand(const std::string& name) { return commands_->run(name); }

QAction* TForm1::action(const QString& objectName) const { return commands_->action(objectName); }

void TForm1::openImages(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    lastImageFolder_ = QFileInfo(QString::fromStdString(paths.front())).absolutePath().toStdString();
    loading_->OpenImages(paths);
}

bool TForm1::RequireDrive() { return tw::fat::RequireDrive(volume_, port_); }

void TForm1::ResetWindow(bool raiseDriveButtons) { loading_->ResetWindow(raiseDriveButtons); }

void TForm1::LoadDrive(const std::string& driveText) { loading_->LoadDrive(driveText); }

void TForm1::ApplyColors() {
    auto color = [](int index, int def) {
        if (index < 0 || index > 15) index = def;
        return ui::ColorFromBgr(shared::kFatColorTable[index].bgr);
    };
    const QColor deleted = color(settings_.ErasedColor, 9);
    files_->setDeletedColor(deleted);
    panels_->applyColors(deleted, color(settings_.SlackColor, 8), palette().color(QPalette::Text));
}

void TForm1::ApplyFontSize() {
    const int s = std::clamp(settings_.FontSize, 6, 12);
    files_->applyFontSize(s);
    panels_->applyFontSize(s, settings_.ChainWidth, settings_.FATWidth, width());
}

QString TForm1::HelpFilePath() {
    return desktop::HelpPagePath(QCoreApplication::applicationDirPath(), QStringLiteral("tarnwick.html"));
}

// --- The parts, as the tests and commands see them ---

FileTreeModel* TForm1::treeModel() const { return files_->model(); }
FileTreeView* TForm1::tree() const { return files_->tree(); }
QLabel* TForm1::treeStatus(int panel) const { return files_->status(panel); }
int TForm1::viewMode() const { return files_->state().viewMode(); }
std::vector<const TFileInfo*> TForm1::selectedRecords() const { return files_->selectedRecords(); }
bool TForm1::selectRecord(std::int32_t record, bool clearFirst) { return files_->selectRecord(record, clearFirst); }
GridView* TForm1::chainGrid() const { return panels_->chainGrid(); }
GridView* TForm1::clusterGrid() const { return panels_->clusterGrid(); }
GridView* TForm1::fatGrid() const { return panels_->fatGrid(); }
ChainGridModel* TForm1::chainModel() const { return panels_->chainModel(); }
ClusterGridModel* TForm1::clusterModel() const { return panels_->clusterModel(); }
FatGridModel* TForm1::fatModel() const { return panels_->fatModel(); }
QLabel* TForm1::chainStatus() const { return panels_->chainStatus(); }
QLabel* TForm1::clusterStatus() const { return panels_->clusterStatus(); }
QLabel* TForm1::clusterPanelTop() const { return panels_->clusterPanelTop(); }
QLabel* TForm1::fatPanelTop() const { return panels_->fatPanelTop(); }
QLineEdit* TForm1::fatJump() const { return panels_->fatJump(); }
const PanelChain& TForm1::chain() const { return panels_->chain(); }
const std::string& TForm1::subjectFullName() const { return panels_->subjectFullName(); }

// --- Window events ---

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!isMaximized() && !isMinimized()) {
        settings_.MainWidth = width();
        settings_.MainHeight = height();
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!desktop::DroppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = desktop::DroppedFiles(event->mimeData());
    if (files.empty()) return;
    event->acceptProposedAction();
    openImages(files);
}

void TForm1::closeEvent(QCloseEvent* event) {
    settings_.MainMaximized = isMaximized();
    settings_.TreeColumns = files_->columnWidths();
    if (panels_->chainWidth() > 0) {
        settings_.ChainWidth = panels_->chainWidth();
        settings_.FATWidth = panels_->fatWidth();
    }
    shared::WriteFatSettings(store_, settings_, QCoreApplication::applicationFilePath().toStdString());
    filterForm_->storeSavedFilters();
    store_.save();
    ResetWindow(true);
    event->accept();
}

}  // namespace tw::fat
