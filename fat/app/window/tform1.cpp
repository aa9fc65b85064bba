/*
 * Builds and drives the module's main window: menus, a tool bar, a drive bar, the file tree with
 * its status bar, and three lower grids for the cluster chain, the cluster data and the FAT.
 * Choosing a drive resets everything and then loads the volume, and the tree switches between
 * tree, list and filtered list modes over the volume's records. A current tree record flows
 * through ShowRecordInPanels into BuildChain, which feeds the chain and data grids from the shared
 * member chain_ and then selects matching rows in all three grids. Each grid's selection handler
 * moves the other two through setGridRow, whose per-grid "moving" flags stop the echo. Settings
 * are read in the constructor, updated by resize, splitter and event-filter hooks, and written in
 * closeEvent.
 */
#include "fat/app/window/tform1.h"

#include "fat/app/commands/fat_filter_record.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/undelete.h"
#include "fat/app/window/fat_dialogs.h"
#include "fat/app/window/file_tree_model.h"
#include "fat/app/window/grid_models.h"
#include "fat/app/window/wipe_actions.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/filter_form.h"
#include "shared/ui/pref_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tw::fat {

namespace {

// Name is wider than the 175 pixels first designed: tree indentation and this platform's fonts
// would clip ordinary long names.
constexpr int kDesignWidths[kColCount] = {200, 240, 35, 85, 130, 80, 150, 50, 50, 40, 85, 115};
// Serves as the status tip and tool tip of every command built without a handler, and is appended
// to the hints of the disabled drop-down buttons.
const char* const kNotAvailable = "Not available in this version";

// Rows of the file tree get the height that the font size setting gives them.
class RowHeightDelegate : public QStyledItemDelegate {
public:
    // Takes only the height from the view's rowHeight, which ApplyFontSize sets. The width still
    // comes from the base size hint, so every tree row has the same height.
    RowHeightDelegate(FileTreeView* view) : QStyledItemDelegate(view), view_(view) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(view_->rowHeight());
        return s;
    }

private:
    FileTreeView* view_;
};

// Makes the centred, raised caption above each lower grid. The parent owns the label.
QLabel* PanelCaption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameStyle(QFrame::Panel | QFrame::Raised);
    l->setMargin(2);
    return l;
}

// Makes a sunken label for a status area, aligned left and vertically centred unless a different
// alignment is given.
QLabel* StatusPanel(QWidget* parent, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(align);
    return l;
}

// Tool button images: the desktop theme's, else the style's own, brought up to the tool bar's size.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    // A themed icon is used as it is. A style pixmap is requested at 32×32 and enlarged only when
    // it comes back narrower, so a 16-pixel image is scaled to 32 with its aspect ratio kept.
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(name));
    if (!themed.isNull()) return themed;
    QPixmap p = QApplication::style()->standardIcon(fallback).pixmap(32, 32);
    if (!p.isNull() && p.width() < 32) p = p.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QIcon(p);
}

}  // namespace

// --- FileTreeView ---

void FileTreeView::keyboardSearch(const QString& search) {
    // Type-ahead search. Keys that arrive within the application's keyboard input interval are
    // appended to typed_, and a longer pause starts a new prefix. Typing "r" then "e" quickly
    // looks for the first name that starts with "re", ignoring case.
    if (!model() || search.isEmpty()) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - lastKey_ > QApplication::keyboardInputInterval()) typed_.clear();
    lastKey_ = now;
    typed_ += search;
    const QString want = typed_.toLower();
    auto* m = static_cast<FileTreeModel*>(model());
    // The search starts at column 0 of the current row, or at the top when nothing is current. An
    // empty model leaves start invalid and nothing happens.
    QModelIndex start = currentIndex().isValid() ? currentIndex().siblingAtColumn(0) : model()->index(0, 0);
    if (!start.isValid()) return;
    // Visible nodes from the current one on, then from the top.
    QModelIndex i = start;
    // Pass 0 walks from start to the last visible node. Pass 1 walks from the top and stops after
    // testing start again. indexBelow visits only visible nodes, so children of collapsed folders
    // are never matched.
    for (int pass = 0; pass < 2; ++pass) {
        for (; i.isValid(); i = indexBelow(i)) {
            const TFileInfo* r = m->record(i);
            if (r && QString::fromStdString(r->Name).toLower().startsWith(want)) {
                selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                scrollTo(i, QAbstractItemView::PositionAtCenter);
                return;
            }
            // This ends the wrap-around on a full cycle without a match. The start row has been
            // tested in both passes by then.
            if (pass == 1 && i == start) return;
        }
        // The second pass begins at the top row.
        i = model()->index(0, 0);
    }
}

// --- GridView ---

GridView::GridView(QWidget* parent) : QTableView(parent) {
    // All three grids share this setup: single read-only row selection, no grid lines and no row
    // header. Fixed sections are sized by ApplyFontSize, and header clicks do nothing. Tab leaves
    // the grid instead of moving between cells. GridDelegate is the default delegate; the cluster
    // grid later replaces it with ClusterRowDelegate.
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
    // The base table view moves Home and End along the current row, and with a single column that
    // would not move at all. Unmodified Home and End therefore jump to the first or last row. Any
    // modifier, or an empty model, falls through to the default handling.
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

// The whole viewport is repainted because the selected row's colours in GridDelegate change with
// focus.
void GridView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void GridView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

// --- TForm1 ---

TForm1::TForm1(ui::UiPort& port, shared::SettingsStore& store, platform::DriveTableInput drives, QWidget* parent)
    : QMainWindow(parent),
      port_(port),
      store_(store),
      driveInput_(std::move(drives)),
      drives_(platform::DriveTable::build(driveInput_)),
      volume_([this](char letter) { return drives_.open(letter); }) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Tarnwick 5.03 - FAT Module"));
    // Settings must be read first: buildPanels and the resize below take the lower panel height
    // and the window size from them.
    settings_ = shared::ReadFatSettings(store_);
    // The default opener hands the file to the desktop. HelpContents1Click treats an empty opener,
    // or a false result, as failure.
    openHelp = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

    treeModel_ = new FileTreeModel(this);
    chainModel_ = new ChainGridModel(this);
    clusterModel_ = new ClusterGridModel(this);
    fatModel_ = new FatGridModel(this);
    // The reader refuses to read when no drive is loaded ('?'), and refuses clusters below 2 or at
    // or beyond ClusterLimit. Otherwise it sizes the buffer to one cluster and reads
    // SectorsPerCluster sectors from the cluster's first sector; the read result is the success
    // flag.
    clusterModel_->setReader([this](std::int64_t c, std::vector<std::uint8_t>& buffer) {
        const FatGeometry& g = volume_.Geometry();
        if (g.DriveLetter == '?' || c < 2 || c >= g.ClusterLimit) return false;
        buffer.resize(g.BytesPerCluster);
        return volume_.Raw().ReadSectors(g.DriveLetter, volume_.ClusterToSector(c), g.SectorsPerCluster, buffer.data());
    });
    clusterModel_->onReadError = [this](const std::string& text) { port_.error(text); };

    // The order matters. Menus come first because the tool bar attaches driveMenu_ and the tree
    // popup reuses the FileUndelete1 action. Panels must exist before ApplyFontSize, applyColors
    // and ResetWindow touch the grids, the splitters and the status labels.
    buildMenus();
    buildToolBar();
    buildPanels();
    filterForm_ = new ui::TFilterForm(filter::FilterModule::Fat, port_, store_, this);

    // Each stored dimension is used only above 200 pixels; a stored width of 150, for example,
    // gives 1180.
    resize(settings_.MainWidth > 200 ? settings_.MainWidth : 1180, settings_.MainHeight > 200 ? settings_.MainHeight : 760);
    ApplyFontSize();
    applyColors();
    applyTreeColumns();
    // Leaves the models empty and viewMode_ at 2, so the first load can enter tree mode.
    ResetWindow(false);
    driveBar_->BuildDriveBar(drives_);
    AddWipeCommands(*this);
}

// Returns an empty string while no drive is loaded.
std::string TForm1::mountPoint() const {
    const char letter = volume_.Geometry().DriveLetter;
    return letter == '?' ? std::string() : drives_.mountPointOf(letter);
}

TForm1::~TForm1() {
    // The models point into the volume's records; they go first.
    treeModel_->clear();
}

// Every command is registered in actions_ under its object name for action(). Registering a name
// again keeps only the later action there. A null menu only registers the action, which the tool
// bar uses.
QAction* TForm1::addCommand(QMenu* menu, const QString& name, const QString& text, std::function<void()> handler) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (handler) {
        // The handler is copied into the connection, so the caller's function object need not
        // outlive the call.
        connect(a, &QAction::triggered, this, [handler] { handler(); });
    } else {
        // Commands of later versions are shown but cannot be chosen.
        a->setEnabled(false);
        a->setStatusTip(QString::fromLatin1(kNotAvailable));
        a->setToolTip(QString::fromLatin1(kNotAvailable));
    }
    if (menu) menu->addAction(a);
    actions_[name] = a;
    return a;
}

// Returns null for a name that was never registered.
QAction* TForm1::action(const QString& objectName) const {
    auto it = actions_.find(objectName);
    return it == actions_.end() ? nullptr : it->second;
}

// The object names here are the keys that action() and the tree popup use.
void TForm1::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    addCommand(file, "FileUndelete1", "&Undelete...", [this] { FileUndelete1Click(); });
    addCommand(file, "FileSearch1", "&Search...", nullptr);
    addCommand(file, "FilePurge1", "&Purge...", nullptr);
    QMenu* wipe = file->addMenu(QStringLiteral("&Wipe"));
    addCommand(wipe, "WipeFileData1", "&File data...", nullptr);
    addCommand(wipe, "WipeFileSlack1", "File &slack...", nullptr);
    addCommand(wipe, "WipeFreeSpace1", "Free &drive space...", nullptr);
    addCommand(file, "FileView1", "&View...", nullptr);
    QMenu* list = file->addMenu(QStringLiteral("L&ist"));
    // Ctrl+A selects every row of the file tree.
    addCommand(list, "FileSelectall1", "&Select all", [this] { FileSelectall1Click(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    addCommand(list, "FileExport1", "&Export to file...", nullptr);
    file->addSeparator();
    addCommand(file, "Treemode1", "&Tree Mode", [this] { Treemode1Click(); });
    addCommand(file, "ListMode1", "&List Mode", [this] { ListMode1Click(); });
    addCommand(file, "FilteredMode1", "&Filtered Mode", [this] { FilteredMode1Click(); });
    file->addSeparator();
    addCommand(file, "Exit1", "E&xit", [this] { close(); });

    QMenu* cluster = menuBar()->addMenu(QStringLiteral("&Cluster"));
    addCommand(cluster, "ClusterCopy1", "&Copy to file...", nullptr);
    addCommand(cluster, "ClusterSearch1", "&Search...", nullptr);
    addCommand(cluster, "ClusterPrint1", "&Print...", nullptr);
    addCommand(cluster, "ClusterWipe1", "&Wipe...", nullptr);
    QMenu* view = cluster->addMenu(QStringLiteral("&View"));
    addCommand(view, "ClusterViewDir1", "&Directory format...", nullptr);
    addCommand(view, "ClusterViewText1", "&Text format...", nullptr);

    driveMenu_ = menuBar()->addMenu(QStringLiteral("&Drive"));
    addCommand(driveMenu_, "DriveStats1", "&Statistics...", nullptr);
    addCommand(driveMenu_, "DriveSectors1", "Sys&tem sectors...", nullptr);
    addCommand(driveMenu_, "DrivePref1", "&Preferences...", [this] { DrivePref1Click(); });
    addCommand(driveMenu_, "DriveRefresh1", "&Refresh drive list", [this] { DriveRefresh1Click(); });
    // The Drive menu ends with a separator. It is handed to the drive bar in buildToolBar.
    driveMenu_->addSeparator();

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    addCommand(help, "HelpContents1", "&Contents...", [this] { HelpContents1Click(); })->setShortcut(Qt::Key_F1);
    // This shortcut belongs to a disabled action, so F2 does nothing.
    addCommand(help, "HelpLastResults1", "&Last search results...", nullptr)->setShortcut(Qt::Key_F2);
    addCommand(help, "Hexconverter1", "&Hex converter...", [this] { Hexconverter1Click(); });
    addCommand(help, "About1", "&About...", [this] { About1Click(); });
}

// Must run after buildMenus, because attachMenu needs driveMenu_.
void TForm1::buildToolBar() {
    toolBar_ = new QToolBar(QStringLiteral("ToolBar1"), this);
    toolBar_->setObjectName(QStringLiteral("ToolBar1"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, toolBar_);

    // Tool buttons go through addCommand with no menu. The hint set here overwrites the "not
    // available" tool tip that addCommand gives a disabled command, which is why PurgeBtn sets its
    // tool tip again afterwards.
    auto button = [this](const char* name, const char* caption, const char* hint, QIcon icon,
                         std::function<void()> handler) {
        QAction* a = addCommand(nullptr, name, caption, std::move(handler));
        a->setIcon(icon);
        a->setToolTip(QString::fromLatin1(hint));
        a->setStatusTip(QString::fromLatin1(hint));
        toolBar_->addAction(a);
        return a;
    };
    button("UndeleteBtn", "  Undelete  ", "Recover deleted files", ThemeIcon("edit-undo", QStyle::SP_DialogSaveButton),
           [this] { FileUndelete1Click(); });
    // Search, Purge and Wipe arrive with later versions; their buttons are there, disabled.
    auto dropDown = [this](const char* name, const char* caption, const char* hint, QIcon icon,
                           std::initializer_list<const char*> items) {
        // Each item becomes a disabled command named after the button plus the item text, for
        // example "SearchBtn&Files...". The button itself is disabled as well, so its menu cannot
        // open.
        auto* menu = new QMenu(this);
        for (const char* item : items) addCommand(menu, QString(name) + item, item, nullptr);
        auto* b = new QToolButton(toolBar_);
        b->setObjectName(name);
        b->setText(QString::fromLatin1(caption));
        b->setIcon(icon);
        b->setToolTip(QString::fromLatin1(hint) + " (" + kNotAvailable + ")");
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setMenu(menu);
        b->setEnabled(false);
        toolBar_->addWidget(b);
    };
    dropDown("SearchBtn", "Search", "Search for data", ThemeIcon("edit-find", QStyle::SP_FileDialogContentsView),
             {"&Files...", "&Clusters...", "&Last search results..."});
    button("PurgeBtn", "Purge", "Purge deleted files", ThemeIcon("edit-clear", QStyle::SP_DialogDiscardButton), nullptr)
        ->setToolTip(QStringLiteral("Purge deleted files (Not available in this version)"));
    dropDown("WipeBtn", "Wipe", "Permanently erase data", ThemeIcon("edit-delete", QStyle::SP_TrashIcon),
             {"&File data...", "File &slack...", "Free &drive space...", "&Clusters..."});
    toolBar_->addSeparator();
    button("TreeBtn", "Tree", "Display all files in tree mode", ThemeIcon("view-list-tree", QStyle::SP_DirOpenIcon),
           [this] { Treemode1Click(); });
    button("ListBtn", "List", "Display all files in list mode",
           ThemeIcon("view-list-details", QStyle::SP_FileDialogDetailedView), [this] { ListMode1Click(); });
    button("FilterBtn", "Filter", "Display files in a filtered list",
           ThemeIcon("view-filter", QStyle::SP_FileDialogListView), [this] { FilteredMode1Click(); });
    toolBar_->addSeparator();
    button("HelpBtn", "Help", "Display help file", ThemeIcon("help-contents", QStyle::SP_DialogHelpButton),
           [this] { HelpContents1Click(); });

    // The break puts the drive bar on its own row below the command tool bar.
    addToolBarBreak(Qt::TopToolBarArea);
    driveBar_ = new ui::DriveBar(ui::DriveBarModule::Fat, this);
    driveBar_->setObjectName(QStringLiteral("DriveBar"));
    addToolBar(Qt::TopToolBarArea, driveBar_);
    driveBar_->attachMenu(driveMenu_);
    // Every press or release on the drive bar reaches DriveChosen with the letter and the new
    // button state.
    connect(driveBar_, &ui::DriveBar::driveChosen, this, [this](char letter, bool down) { DriveChosen(letter, down); });
}

// The vertical splitter holds the tree with its status bar above and the three grid panels below.
// Neither part can be collapsed to nothing.
void TForm1::buildPanels() {
    mainSplitter_ = new QSplitter(Qt::Vertical, this);
    mainSplitter_->setChildrenCollapsible(false);
    setCentralWidget(mainSplitter_);

    auto* upper = new QWidget(mainSplitter_);
    upper->setObjectName(QStringLiteral("UpperPanel"));
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->setSpacing(0);
    tree_ = new FileTreeView(upper);
    tree_->setObjectName(QStringLiteral("TWTree"));
    tree_->setModel(treeModel_);
    // A fixed row height from the delegate matches setUniformRowHeights, which lets the view skip
    // measuring each row.
    tree_->setItemDelegate(new RowHeightDelegate(tree_));
    tree_->setUniformRowHeights(true);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setAllColumnsShowFocus(true);
    // The expand arrows and indentation are drawn in the name column rather than in column 0.
    tree_->setTreePosition(kColName);
    // The view never sorts by itself. Header clicks go to TWTreeHeaderClick, which reads the Shift
    // state at the time of the click and sorts the model.
    tree_->setSortingEnabled(false);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->header()->setSectionsClickable(true);
    tree_->header()->setSectionsMovable(false);
    tree_->header()->setStretchLastSection(false);
    connect(tree_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        TWTreeHeaderClick(column, QApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    // Moving the current row fills the lower panels, and any selection change updates the status
    // text.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { treeCurrentChanged(current); });
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateTreeStatus(); });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& i) { treeCollapsed(i); });
    auto* popup = new QMenu(tree_);
    // The popup shares the File menu's undelete action, so both change state together. The other
    // popup entries are disabled commands.
    popup->addAction(action("FileUndelete1"));
    addCommand(popup, "PopupSearch1", "&Search...", nullptr);
    addCommand(popup, "PopupPurge1", "&Purge...", nullptr);
    addCommand(popup, "PopupWipe1", "&Wipe...", nullptr);
    addCommand(popup, "PopupView1", "&View...", nullptr);
    connect(tree_, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& pos) { popup->popup(tree_->viewport()->mapToGlobal(pos)); });
    upperLayout->addWidget(tree_);
    auto* status = new QStatusBar(upper);
    status->setObjectName(QStringLiteral("TreeStatus"));
    status->setSizeGripEnabled(false);
    // Panel 0 shows the mode name at a fixed minimum width. Panel 1 takes the remaining width and
    // shows a path or a count.
    treeStatus_[0] = StatusPanel(status);
    treeStatus_[0]->setMinimumWidth(110);
    treeStatus_[1] = StatusPanel(status);
    status->addWidget(treeStatus_[0]);
    status->addWidget(treeStatus_[1], 1);
    upperLayout->addWidget(status);

    lowerPanel_ = new QWidget(mainSplitter_);
    lowerPanel_->setObjectName(QStringLiteral("LowerPanel"));
    lowerPanel_->setMinimumHeight(60);
    // eventFilter watches this panel so that its height can be saved to the settings.
    lowerPanel_->installEventFilter(this);
    auto* lowerLayout = new QVBoxLayout(lowerPanel_);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerSplitter_ = new QSplitter(Qt::Horizontal, lowerPanel_);
    lowerSplitter_->setChildrenCollapsible(false);
    lowerLayout->addWidget(lowerSplitter_);

    // The panels are added to the lower splitter in the order chain, cluster data, FAT.
    // ApplyFontSize and closeEvent rely on that order through splitter indices 0 and 2.
    auto panel = [this](const char* name) {
        auto* w = new QWidget(lowerSplitter_);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(1);
        return std::make_pair(w, l);
    };
    auto [chainPanel, chainLayout] = panel("ChainPanel");
    chainLayout->addWidget(PanelCaption(QStringLiteral("Cluster Chain"), chainPanel));
    chainGrid_ = new GridView(chainPanel);
    chainGrid_->setObjectName(QStringLiteral("ChainGrid"));
    chainGrid_->setModel(chainModel_);
    chainLayout->addWidget(chainGrid_);
    chainStatus_ = StatusPanel(chainPanel, Qt::AlignCenter);
    chainStatus_->setObjectName(QStringLiteral("ChainStatus"));
    chainLayout->addWidget(chainStatus_);

    auto [clusterPanel, clusterLayout] = panel("ClusterPanel");
    clusterPanelTop_ = PanelCaption(QStringLiteral("Cluster Data"), clusterPanel);
    clusterPanelTop_->setObjectName(QStringLiteral("ClusterPanelTop"));
    clusterLayout->addWidget(clusterPanelTop_);
    clusterGrid_ = new GridView(clusterPanel);
    clusterGrid_->setObjectName(QStringLiteral("ClusterGrid"));
    clusterGrid_->setModel(clusterModel_);
    clusterGrid_->setItemDelegate(new ClusterRowDelegate(clusterGrid_));
    clusterLayout->addWidget(clusterGrid_);
    clusterStatus_ = StatusPanel(clusterPanel);
    clusterStatus_->setObjectName(QStringLiteral("ClusterStatus"));
    clusterLayout->addWidget(clusterStatus_);

    auto [fatPanel, fatLayout] = panel("FatPanel");
    fatPanelTop_ = PanelCaption(QStringLiteral("File Allocation Table"), fatPanel);
    fatPanelTop_->setObjectName(QStringLiteral("FatPanelTop"));
    fatLayout->addWidget(fatPanelTop_);
    fatGrid_ = new GridView(fatPanel);
    fatGrid_->setObjectName(QStringLiteral("FATGrid"));
    fatGrid_->setModel(fatModel_);
    fatLayout->addWidget(fatGrid_);
    auto* bottom = new QWidget(fatPanel);
    bottom->setObjectName(QStringLiteral("FatPanelBottom"));
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(2, 0, 2, 0);
    bottomLayout->addWidget(new QLabel(QStringLiteral(" Jump to:"), bottom));
    fatJump_ = new QLineEdit(bottom);
    fatJump_->setObjectName(QStringLiteral("FatJump"));
    // eventFilter clears the jump text whenever this box loses focus.
    fatJump_->installEventFilter(this);
    bottomLayout->addWidget(fatJump_, 1);
    fatLayout->addWidget(bottom);
    connect(fatJump_, &QLineEdit::returnPressed, this, [this] { FatJumpEnter(fatJump_->text()); });

    // An invalid current row, such as the one after a model reset, is ignored. Each handler also
    // checks its grid's moving flag to ignore the changes that setGridRow makes itself.
    connect(chainGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { if (i.isValid()) ChainGridSelectCell(i.row()); });
    connect(clusterGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { if (i.isValid()) ClusterGridSelectCell(i.row()); });
    connect(fatGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { if (i.isValid()) FATGridSelectCell(i.row()); });

    // The cluster data panel takes any extra width. The lower panel starts at the stored height
    // when that is above 60 pixels, else at 180, and any extra height goes to the tree panel.
    lowerSplitter_->setStretchFactor(1, 1);
    const int lower = settings_.ClusterPanelHeight > 60 ? settings_.ClusterPanelHeight : 180;
    mainSplitter_->setSizes({600, lower});
    mainSplitter_->setStretchFactor(0, 1);
    mainSplitter_->setStretchFactor(1, 0);
}

// Stored widths are used only when there is exactly one per column. A list of any other length is
// ignored as a whole in favour of the design widths.
void TForm1::applyTreeColumns() {
    const auto& widths = settings_.TreeColumns;
    for (int c = 0; c < kColCount; ++c)
        tree_->setColumnWidth(c, widths.size() == static_cast<std::size_t>(kColCount) ? widths[c] : kDesignWidths[c]);
}

void TForm1::applyColors() {
    // Colour indices 0..15 select an entry of the colour table, and any other index falls back to
    // the default. An ErasedColor of 20, for example, gives entry 9.
    auto color = [](int index, int def) {
        if (index < 0 || index > 15) index = def;
        return ui::ColorFromBgr(shared::kFatColorTable[index].bgr);
    };
    const QColor deleted = color(settings_.ErasedColor, 9);
    const QColor slack = color(settings_.SlackColor, 8);
    treeModel_->setDeletedColor(deleted);
    chainModel_->setDeletedColor(deleted);
    fatModel_->setDeletedColor(deleted);
    // The colour setters only store values and do not notify the views, so each viewport is
    // repainted here.
    clusterModel_->setColors(deleted, slack, palette().color(QPalette::Text));
    for (QWidget* w : {static_cast<QWidget*>(tree_), static_cast<QWidget*>(chainGrid_),
                       static_cast<QWidget*>(clusterGrid_), static_cast<QWidget*>(fatGrid_)})
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) v->viewport()->update();
}

void TForm1::ApplyFontSize() {
    // The font size is limited to 6..12 points; a stored 20 becomes 12.
    const int s = std::clamp(settings_.FontSize, 6, 12);
    QFont treeFont = tree_->font();
    treeFont.setPointSize(s);
    tree_->setFont(treeFont);
    tree_->header()->setFont(treeFont);
    const QFontMetrics tfm(treeFont);
    // 2s + 2 pixels as designed, but never less than the text needs on this screen.
    tree_->setRowHeight(std::max(2 * s + 2, tfm.height() + 2));
    // The header follows the same rule with a larger margin.
    tree_->header()->setFixedHeight(std::max(2 * s + 4, tfm.height() + 6));
    // Forces the tree to lay out its rows again so the new uniform height takes effect.
    tree_->doItemsLayout();

    // The grids use the system fixed-pitch font at the same size, so their characters line up in
    // columns.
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
        // Each grid's single column is as wide as its number of '0' digits in this font, plus 8
        // pixels.
        const int width = fm.horizontalAdvance(QString(digits, QLatin1Char('0'))) + 8;
        grid->setColumnWidth(0, width);
        const int frame = 2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width();
        // A panel may shrink to its column width, capped at 140, plus the frame and a vertical
        // scroll bar. Only the chain and FAT panels also get a maximum width, 40 pixels over that,
        // so the cluster data panel takes any extra width.
        grid->parentWidget()->setMinimumWidth(std::min(width, 140) + frame);
        if (grid != clusterGrid_) grid->parentWidget()->setMaximumWidth(width + frame + 40);
    }
    // Positive stored widths win over the defaults. With a total of 1180, a chain width of 120 and
    // a FAT width of 200, the middle panel gets 860, and it never gets less than 200.
    const int chainWidth = settings_.ChainWidth > 0 ? settings_.ChainWidth : chainGrid_->columnWidth(0) + 24;
    const int fatWidth = settings_.FATWidth > 0 ? settings_.FATWidth : fatGrid_->columnWidth(0) + 24;
    // Uses the larger of the splitter's width and the window's width.
    const int total = std::max(lowerSplitter_->width(), width());
    lowerSplitter_->setSizes({chainWidth, std::max(200, total - chainWidth - fatWidth), fatWidth});
}

// --- Reset and loading ---

bool TForm1::RequireDrive() { return tw::fat::RequireDrive(volume_, port_); }

// An empty subjectName_ means no file owns the chain on show. BuildChain passes this to the
// cluster model as hasSubject.
void TForm1::clearSubject() {
    subjectName_.clear();
    subjectSize_ = 0;
    subjectDeleted_ = false;
}

// Brings the window back to its no-drive state.
void TForm1::ResetWindow(bool raiseDriveButtons) {
    if (raiseDriveButtons) driveBar_->raiseAll();
    viewMode_ = 2;
    // The buffered cluster is dropped first, so no stale data survives into the next drive.
    clusterModel_->releaseBuffer();
    clearSubject();
    // suppressFocus_ keeps the current-row change caused by clearing the tree from calling
    // ShowRecordInPanels on records that are about to go. The tree is cleared before volume_.Reset
    // because the model points into the volume's records.
    suppressFocus_ = true;
    treeModel_->clear();
    suppressFocus_ = false;
    volume_.Reset();
    // The models still point at chain_ and are given null right after.
    chain_ = {};
    chainModel_->setChain(nullptr);
    clusterModel_->setChain(nullptr, 0, 0, false);
    fatModel_->setFat(0, {});
    chainStatus_->clear();
    clusterStatus_->clear();
    treeStatus_[0]->clear();
    treeStatus_[1]->clear();
    clusterPanelTop_->setText(QStringLiteral("Cluster Data"));
    fatPanelTop_->setText(QStringLiteral("File Allocation Table"));
    // Lets the cleared window repaint before a possibly long drive load starts.
    port_.processEvents();
}

// Every press or release resets first. Only a pressed button loads a drive, as text like "E:"; a
// release leaves the empty window.
void TForm1::DriveChosen(char letter, bool down) {
    ResetWindow(false);
    driveBar_->setDown(letter, down);
    if (down) LoadDrive(std::string(1, letter) + ":");
}

void TForm1::LoadDrive(const std::string& driveText) {
    const LoadDriveResult result = LoadDriveCommand(volume_, port_, settings_, driveText);
    // Any outcome other than Loaded resets the window and raises the drive buttons.
    if (result.outcome != LoadOutcome::Loaded) {
        ResetWindow(true);
        return;
    }
    fatPanelTop_->setText(QStringLiteral("File Allocation Table %1").arg(result.fatCopy));
    // The FAT grid decodes entries through volume_ only when they are painted, so it stays valid
    // only while this volume stays loaded.
    fatModel_->setFat(volume_.Geometry().ClusterLimit, [this](std::int64_t c) { return volume_.NextCluster(c); });
    treeModel_->setFiles(&volume_.Files());
    // After ResetWindow, viewMode_ is 2, so tree mode is never refused here as already active.
    ShowTreeMode();
}

// The window is reset before the open volumes are closed and the drive table and drive bar are
// rebuilt from the saved input.
void TForm1::DriveRefresh1Click() {
    ResetWindow(true);
    rebuildDriveTable();
    driveBar_->BuildDriveBar(drives_);
}

void TForm1::rebuildDriveTable() {
    volume_.Raw().CloseVolumes();
    drives_ = platform::DriveTable::build(driveInput_);
}

// --- File tree ---

std::int32_t TForm1::singleSelectedRecord() const {
    const QModelIndexList rows = tree_->selectionModel()->selectedRows(0);
    return rows.size() == 1 ? treeModel_->recordOf(rows.front()) : -1;
}

// The result is sorted by display rank, so records come back in the order shown, not the order
// they were selected. Selected rows without a record are skipped.
std::vector<const TFileInfo*> TForm1::selectedRecords() const {
    const QModelIndexList rows = tree_->selectionModel()->selectedRows(0);
    std::vector<std::pair<std::int64_t, const TFileInfo*>> ranked;
    ranked.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& i : rows)
        if (const TFileInfo* r = treeModel_->record(i)) ranked.emplace_back(treeModel_->displayRank(r->Index), r);
    std::sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<const TFileInfo*> out;
    out.reserve(ranked.size());
    for (auto& p : ranked) out.push_back(p.second);
    return out;
}

// Returns false when the record has no row in the current view, for example when a filter hides
// it. It scrolls the row to the middle of the view.
bool TForm1::selectRecord(std::int32_t record, bool clearFirst) {
    const QModelIndex idx = treeModel_->indexOfRecord(record);
    if (!idx.isValid()) return false;
    tree_->selectionModel()->setCurrentIndex(
        idx, (clearFirst ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) | QItemSelectionModel::Rows);
    tree_->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    return true;
}

// The focus record is selected first, which clears the old selection and makes it current. The
// other records are then added, and those not shown are skipped.
void TForm1::restoreSelection(const std::vector<std::int32_t>& records, std::int32_t focus) {
    tree_->selectionModel()->clearSelection();
    selectRecord(focus, true);
    QItemSelection sel;
    for (std::int32_t rec : records) {
        const QModelIndex idx = treeModel_->indexOfRecord(rec);
        if (idx.isValid()) sel.select(idx, idx);
    }
    tree_->selectionModel()->select(sel, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Stops when no drive is loaded and otherwise enters tree mode.
void TForm1::ShowTreeModeCommand() {
    if (RequireDrive()) return;
    ShowTreeMode();
}

// Does nothing when there are no files, and reports when tree mode is already active. The single
// selection is remembered before showTree rebuilds the rows, and then selected again.
void TForm1::ShowTreeMode() {
    if (volume_.Files().empty()) return;
    if (viewMode_ == 0) {
        port_.information("Already in Tree Mode");
        return;
    }
    viewMode_ = 0;
    tree_->setColumnHidden(kColPath, true);
    // Extension sorting belongs to list mode only, so leaving list mode turns it off and restores
    // the column caption.
    if (extensionSort_) {
        extensionSort_ = false;
        treeModel_->setExtensionCaption(false);
    }
    const std::int32_t remembered = singleSelectedRecord();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    treeStatus_[1]->clear();
    tree_->setRootIsDecorated(true);
    treeModel_->showTree();
    tree_->expand(treeModel_->index(0, 0));
    // A sortColumn_ of -1 marks tree mode, so the next list starts sorted by column 0.
    sortColumn_ = -1;
    tree_->header()->setSortIndicatorShown(false);
    if (remembered >= 0) selectRecord(remembered);
    QApplication::restoreOverrideCursor();
    treeStatus_[0]->setText(QStringLiteral("Tree Mode"));
    treeStatus_[1]->setText(QStringLiteral(" Files: %1").arg(treeModel_->nodeCount()));
}

// A filtered list is always rebuilt, even when one is already shown. A plain list is refused when
// it is already active. The Path column is visible only in the list modes.
void TForm1::ShowListMode(int sortColumn, bool filtered) {
    if (volume_.Files().empty()) return;
    if (filtered) {
        viewMode_ = 2;
    } else {
        if (viewMode_ == 1) {
            port_.information("Already in unfiltered List Mode");
            return;
        }
        viewMode_ = 1;
    }
    tree_->setColumnHidden(kColPath, false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::int32_t remembered = singleSelectedRecord();
    treeStatus_[1]->clear();
    tree_->setRootIsDecorated(false);
    if (filtered) {
        const filter::ActiveFilter& active = filterForm_->activeFilter();
        treeModel_->showList([&active](const TFileInfo& r) { return FatRecordPassesFilter(active, r); });
    } else {
        treeModel_->showList(nullptr);
    }
    sortColumn_ = sortColumn;
    // The previous sort order and extension setting are kept; only the column comes from the
    // caller.
    treeModel_->sortList(sortColumn_, sortOrder_, extensionSort_);
    tree_->header()->setSortIndicatorShown(true);
    tree_->header()->setSortIndicator(sortColumn_, sortOrder_);
    if (remembered >= 0) selectRecord(remembered);
    QApplication::restoreOverrideCursor();
    treeStatus_[0]->setText(filtered ? QStringLiteral("Filtered List") : QStringLiteral("List Mode"));
    treeStatus_[1]->setText(QStringLiteral(" Files: %1").arg(treeModel_->nodeCount()));
}

void TForm1::ListMode1Click() {
    if (RequireDrive()) return;
    // The list keeps the last sort column, or column 0 after tree mode.
    ShowListMode(sortColumn_ < 0 ? 0 : sortColumn_, false);
}

void TForm1::FilteredMode1Click() {
    if (RequireDrive()) return;
    FilterDialogData request;
    request.form = filterForm_;
    // Nothing changes if the filter dialog is cancelled.
    if (!port_.runDialog(kFilterDialog, request)) return;
    // Lets the closed dialog repaint before filtering starts.
    port_.processEvents();
    ShowListMode(sortColumn_ < 0 ? 0 : sortColumn_, true);
}

void TForm1::FileSelectall1Click() {
    if (RequireDrive()) return;
    tree_->selectAll();
}

// A header click in tree mode switches to list mode sorted by that column, and Shift picks
// extension sorting. In a list, clicking the same column again reverses the order, and another
// column sorts ascending. Extension sorting applies to the Name column only, so Shift-clicking
// Name after a plain Name sort counts as a new sort and starts ascending.
void TForm1::TWTreeHeaderClick(int column, bool shift) {
    if (column < 0 || column >= kColCount) return;
    if (viewMode_ == 0) {
        extensionSort_ = shift;
        treeModel_->setExtensionCaption(shift);
        ShowListMode(column, false);
        return;
    }
    // Any view other than a list ignores the click.
    if (treeModel_->mode() != FileTreeModel::Mode::List) return;
    bool same;
    if (column == kColName) {
        same = column == sortColumn_ && shift == extensionSort_;
        extensionSort_ = shift;
    } else {
        extensionSort_ = false;
        same = column == sortColumn_;
    }
    treeModel_->setExtensionCaption(extensionSort_);
    if (same) {
        sortOrder_ = sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        sortColumn_ = column;
        sortOrder_ = Qt::AscendingOrder;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    treeModel_->sortList(sortColumn_, sortOrder_, extensionSort_);
    tree_->header()->setSortIndicator(sortColumn_, sortOrder_);
    // Keeps the current row visible after sorting moves it.
    if (tree_->currentIndex().isValid()) tree_->scrollTo(tree_->currentIndex());
    QApplication::restoreOverrideCursor();
}

// With exactly one selected row the status shows its path and name; a row without a record leaves
// the old text in place. Any other count, zero included, shows "Selected: n of total".
void TForm1::updateTreeStatus() {
    const QModelIndexList rows = tree_->selectionModel()->selectedRows(0);
    if (rows.size() == 1) {
        if (const TFileInfo* r = treeModel_->record(rows.front()))
            treeStatus_[1]->setText(QString::fromStdString(" " + r->Path() + r->Name));
        return;
    }
    treeStatus_[1]->setText(QStringLiteral(" Selected: %1 of %2").arg(rows.size()).arg(treeModel_->nodeCount()));
}

// Ignored while suppressFocus_ is set, so that selections made in code do not rebuild the lower
// panels.
void TForm1::treeCurrentChanged(const QModelIndex& current) {
    if (suppressFocus_ || !current.isValid()) return;
    const std::int32_t rec = treeModel_->recordOf(current);
    if (rec >= 0) ShowRecordInPanels(rec);
}

// Collapses every expanded node under the collapsed one, depth first with an explicit stack,
// descending only through expanded nodes. The deselected range covers only the direct children,
// across all columns.
void TForm1::treeCollapsed(const QModelIndex& index) {
    const QModelIndex first = index.siblingAtColumn(0);
    const int n = treeModel_->rowCount(first);
    if (n == 0) return;
    // Every node below goes up with it, and the hidden children leave the selection.
    std::vector<QModelIndex> stack;
    for (int i = 0; i < n; ++i) stack.push_back(treeModel_->index(i, 0, first));
    while (!stack.empty()) {
        const QModelIndex i = stack.back();
        stack.pop_back();
        if (!tree_->isExpanded(i)) continue;
        tree_->collapse(i);
        for (int k = 0, m = treeModel_->rowCount(i); k < m; ++k) stack.push_back(treeModel_->index(k, 0, i));
    }
    QItemSelection children(treeModel_->index(0, 0, first), treeModel_->index(n - 1, kColCount - 1, first));
    tree_->selectionModel()->select(children, QItemSelectionModel::Deselect);
}

// --- Lower panels ---

void TForm1::ShowRecordInPanels(std::int32_t record) {
    const FileList& files = volume_.Files();
    if (record < 0 || static_cast<std::size_t>(record) >= files.size()) return;
    const TFileInfo& r = files[static_cast<std::size_t>(record)];
    subjectName_ = r.Path() + r.Name;
    subjectSize_ = r.Size;
    subjectDeleted_ = r.Deleted;
    BuildChain(r.FirstCluster);
    SelectClusterInPanels(r.FirstCluster);
    SelectFatRow(r.FirstCluster);
}

// Rebuilds chain_ from the FAT, bounded by ClusterLimit, and points both grid models at it again
// so they pick up the new contents. The caption and both status labels are reset.
void TForm1::BuildChain(std::int64_t c) {
    const FatGeometry& g = volume_.Geometry();
    chain_ = BuildPanelChain([this](std::int64_t x) { return volume_.NextCluster(x); }, g.ClusterLimit,
                             g.BytesPerCluster, c, subjectDeleted_, subjectSize_);
    clusterPanelTop_->setText(QStringLiteral("Cluster Data"));
    chainStatus_->clear();
    chainModel_->setChain(&chain_);
    clusterModel_->setChain(&chain_, g.BytesPerCluster, subjectSize_, !subjectName_.empty());
    clusterStatus_->clear();
}

// Only clusters 2..ClusterLimit-1 get a sector range. Cluster 5 starting at sector 1000 with 4
// sectors per cluster shows "Sectors 1000-1003".
void TForm1::setClusterPanelCaption(std::int64_t c) {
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

// Shows status text only when the data grid shows data, has more than two rows and has a row;
// otherwise the label is cleared.
void TForm1::setClusterStatusFor(int row) {
    if (clusterModel_->showsData() && clusterModel_->rowCount() > 2 && row >= 0)
        clusterStatus_->setText(QString::fromStdString(ClusterStatusText(clusterModel_->layout(), static_cast<std::uint64_t>(row))));
    else
        clusterStatus_->clear();
}

// The moving flag is raised around the change so that this grid's currentRowChanged handler
// returns at once instead of moving the other grids back. The cluster model is told the row before
// the selection changes so it paints the new row.
void TForm1::setGridRow(GridView* grid, int row, bool& programmatic) {
    const QModelIndex idx = grid->model()->index(row, 0);
    if (!idx.isValid()) return;
    programmatic = true;
    if (grid == clusterGrid_) clusterModel_->setSelectedRow(row);
    grid->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    programmatic = false;
}

// The caption follows the cluster even when it is not in the chain. The chain row is the cluster's
// first occurrence, shown as "pos+1 of n", and the data grid moves to that cluster's first row.
void TForm1::SelectClusterInPanels(std::int64_t c) {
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

// A FAT row index equals the cluster number. Clusters outside 0..limit-1 are ignored.
void TForm1::SelectFatRow(std::int64_t c) {
    if (c < 0 || c >= fatModel_->clusterLimit()) return;
    setGridRow(fatGrid_, static_cast<int>(c), fatMoving_);
}

// A head below 2, or whose FAT entry reads 0, has no owner. In that case the tree selection is
// cleared without rebuilding the panels, the subject is dropped, and the chain of the head alone
// is shown.
void TForm1::FocusOwnerOfCluster(std::int64_t head) {
    if (head < 2 || volume_.NextCluster(head) == 0) {
        suppressFocus_ = true;
        tree_->selectionModel()->clear();
        suppressFocus_ = false;
        updateTreeStatus();
        clearSubject();
        BuildChain(head);
        return;
    }
    const auto selected = selectedRecords();
    // The selection is kept when the first selected record in display order is a live file that
    // starts at this head.
    if (!selected.empty() && selected.front()->FirstCluster == head && !selected.front()->Deleted) return;
    std::int32_t best = -1;
    std::int64_t bestRank = -1;
    // Among the live files starting at head, picks the one shown highest, with the lowest
    // non-negative rank. If none is shown, the panels keep their previous chain.
    for (const TFileInfo& r : volume_.Files()) {
        if (r.Deleted || r.FirstCluster != head) continue;
        const std::int64_t rank = treeModel_->displayRank(r.Index);
        if (rank >= 0 && (best < 0 || rank < bestRank)) {
            best = r.Index;
            bestRank = rank;
        }
    }
    if (best < 0) return;
    // The record is selected quietly so that treeCurrentChanged does not rebuild from FirstCluster
    // and move the grids away from the requested cluster.
    suppressFocus_ = true;
    selectRecord(best);
    suppressFocus_ = false;
    const TFileInfo& r = volume_.Files()[static_cast<std::size_t>(best)];
    subjectName_ = r.Path() + r.Name;
    subjectSize_ = r.Size;
    subjectDeleted_ = r.Deleted;
    BuildChain(head);
}

// The FAT row is selected first. Then the chain head is found by walking back through PrevCluster
// and its owner is focused. Only after BuildChain has replaced chain_ can the cluster be located
// in it.
void TForm1::JumpToCluster(std::int64_t c) {
    SelectFatRow(c);
    FocusOwnerOfCluster(FindChainHead([this](std::int64_t x) { return volume_.PrevCluster(x); },
                                      volume_.Geometry().ClusterLimit, c));
    SelectClusterInPanels(c);
}

// A change made by setGridRow, or a row beyond the chain, is ignored. Otherwise the caption, the
// FAT row and the data grid follow the chosen chain position.
void TForm1::ChainGridSelectCell(int row) {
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

void TForm1::ClusterGridSelectCell(int row) {
    // The selected row and the status are updated even during a move made in code. The other grids
    // follow only user moves, and only when the chain is not marked reused and data is shown.
    clusterModel_->setSelectedRow(row);
    setClusterStatusFor(row);
    if (clusterMoving_ || chain_.reused || !clusterModel_->showsData()) return;
    // Maps the data row back to its position in the chain; a position past the end is ignored.
    const std::size_t p = clusterModel_->layout().chainPosition(static_cast<std::uint64_t>(row));
    if (p >= chain_.clusters.size()) return;
    setGridRow(chainGrid_, static_cast<int>(p), chainMoving_);
    chainStatus_->setText(QStringLiteral("%1 of %2").arg(p + 1).arg(chain_.clusters.size()));
    const std::int64_t c = chain_.clusters[p];
    SelectFatRow(c);
    setClusterPanelCaption(c);
}

void TForm1::FATGridSelectCell(int row) {
    // Ignored during a move made in code or when no FAT is loaded. The row number is the cluster
    // number.
    if (fatMoving_ || fatModel_->clusterLimit() <= 0) return;
    FocusOwnerOfCluster(FindChainHead([this](std::int64_t x) { return volume_.PrevCluster(x); },
                                      volume_.Geometry().ClusterLimit, row));
    SelectClusterInPanels(row);
}

void TForm1::FatJumpEnter(const QString& text) {
    if (RequireDrive()) return;
    if (text.isEmpty()) return;
    const std::int64_t limit = volume_.Geometry().ClusterLimit;
    const QModelIndex current = fatGrid_->currentIndex();
    // The search starts from the current FAT row, or from row 0 when no row is current.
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

// --- Commands ---

void TForm1::FileUndelete1Click() {
    // Record indices are captured in display order. The callbacks let the undelete step jump to a
    // cluster, restore this selection around a new focus record, and drop the buffered cluster
    // after the disk has changed. The mount point is empty when no drive is loaded.
    const auto selection = selectedRecords();
    std::vector<std::int32_t> records;
    for (const TFileInfo* r : selection) records.push_back(r->Index);
    const char letter = volume_.Geometry().DriveLetter;
    UndeleteContext ctx{volume_, port_, settings_, letter == '?' ? std::string() : drives_.mountPointOf(letter),
                        [this](std::int64_t c) { JumpToCluster(c); },
                        [this, records](const TFileInfo* focus) { restoreSelection(records, focus->Index); },
                        [this] { clusterModel_->releaseBuffer(); }};
    FileUndelete(ctx, selection, subjectName_);
}

void TForm1::DrivePref1Click() {
    PreferencesData request;
    request.settings = &settings_;
    // The dialog edits settings_ in place. Only on acceptance are the font and the colours applied
    // again; column widths are not.
    if (!port_.runDialog(kPreferencesDialog, request)) return;
    ApplyFontSize();
    applyColors();
}

void TForm1::HelpContents1Click() {
    const QString path = HelpFilePath();
    // Fails with an error when the file is missing, when no opener is set, or when the opener
    // returns false.
    if (!QFileInfo::exists(path) || !openHelp || !openHelp(path))
        port_.error("Cannot open the help file " + path.toStdString());
}

// The help file is looked for next to the executable.
QString TForm1::HelpFilePath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/tarnwick.html"); }

void TForm1::Hexconverter1Click() {
    ui::DialogData request;
    port_.runDialog(kHexConverterDialog, request);
}

void TForm1::About1Click() {
    ui::DialogData request;
    port_.runDialog(kAboutDialog, request);
}

// --- Window events ---

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Only the normal window size is saved, so maximizing or minimizing keeps the size to restore.
    if (!isMaximized() && !isMinimized()) {
        settings_.MainWidth = width();
        settings_.MainHeight = height();
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // The height is saved only while the panel is visible. Events always continue to the base
    // filter.
    if (watched == lowerPanel_ && event->type() == QEvent::Resize && lowerPanel_->isVisible())
        settings_.ClusterPanelHeight = lowerPanel_->height();
    if (watched == fatJump_ && event->type() == QEvent::FocusOut) fatJump_->clear();
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    settings_.MainMaximized = isMaximized();
    settings_.TreeColumns.clear();
    // A column hidden at close, such as Path in tree mode, reports width 0 and is saved with its
    // design width.
    for (int c = 0; c < kColCount; ++c) {
        const int w = tree_->columnWidth(c);
        settings_.TreeColumns.push_back(w > 0 ? w : kDesignWidths[c]);
    }
    const QList<int> sizes = lowerSplitter_->sizes();
    // Splitter widths are saved only when all three panels are present, at indices 0 and 2.
    if (sizes.size() == 3) {
        settings_.ChainWidth = sizes[0];
        settings_.FATWidth = sizes[2];
    }
    // Settings and saved filters are written before the store is saved. ResetWindow then releases
    // the drive and clears the models before the window is destroyed.
    shared::WriteFatSettings(store_, settings_, QCoreApplication::applicationFilePath().toStdString());
    filterForm_->storeSavedFilters();
    store_.save();
    ResetWindow(true);
    event->accept();
}

}  // namespace tw::fat
