#include "ntfs/app/window/ntfs_form.h"

#include "ntfs/app/commands/panel_logic.h"
#include "ntfs/app/window/ntfs_dialogs.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/filter_form.h"
#include "shared/ui/pref_form.h"
#include "shared/ui/qt_ui_port.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <sys/statvfs.h>

namespace tw::ntfs {

namespace {

constexpr int kDesignWidths[kColCount] = {70, 200, 35, 75, 150, 150, 150, 60, 60, 60, 35, 35};

// Typing in the tree searches the "Name" column, whichever cell was clicked last.
class NtfsTreeView : public QTreeView {
public:
    using QTreeView::QTreeView;
    void keyboardSearch(const QString& search) override {
        const QModelIndex c = currentIndex();
        if (c.isValid() && c.column() != kColName)
            selectionModel()->setCurrentIndex(c.siblingAtColumn(kColName), QItemSelectionModel::NoUpdate);
        QTreeView::keyboardSearch(search);
        if (currentIndex().isValid()) scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
    }
};

// Uniform node height (`DefaultNodeHeight`), set by `ApplyFontSize`.
class NodeHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int height = 18;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(height);
        return s;
    }
};

QLabel* StatusPanel(QWidget* parent, int width = 0, bool centred = false) {
    auto* l = new QLabel(parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (width) l->setFixedWidth(width);
    if (centred) l->setAlignment(Qt::AlignCenter);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

QLabel* PanelCaption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return l;
}

}  // namespace

TNTFSForm::TNTFSForm(NtfsFormOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), port_(*options_.port), store_(*options_.store) {
    setWindowTitle(QStringLiteral("Tarnwick 5.03 - NTFS Module"));
    volume_ = std::make_unique<NtfsVolume>([this](char l) { return drives_.open(l); });
    model_ = std::make_unique<MftModel>(*volume_);
    layout_ = std::make_unique<FileViewLayout>(*model_);
    treeModel_ = new FileTreeModel(*layout_, this);
    const PanelSources src{model_.get(), volume_.get(), &panels_};
    attrModel_ = new AttrGridModel(src, this);
    chainModel_ = new ChainGridModel(src, this);
    mapModel_ = new MapGridModel(src, this);
    dataModel_ = new DataGridModel(src, this);
    designWidths_.assign(std::begin(kDesignWidths), std::end(kDesignWidths));

    buildMenus();
    buildLayout();
    filterForm_ = new tw::ui::TFilterForm(tw::filter::FilterModule::Ntfs, port_, store_, this);
    registerDialogs();
    readSettings();
    viewMode_ = 2;
    nameExtSort_ = false;
    ApplyFontSize();
    if (options_.buildDriveTable) drives_ = options_.buildDriveTable();
    driveBar_->BuildDriveBar(drives_);
    ClearVolumeData();
}

TNTFSForm::~TNTFSForm() {
    // The views must stop asking their models before the volume and the lists go.
    ClearVolumeData();
    tree_->setModel(nullptr);
    for (DrawGrid* g : {attrGrid_, chainGrid_, mapGrid_, dataGrid_}) g->setModel(nullptr);
}

NtfsContext TNTFSForm::context() {
    NtfsContext ctx{*volume_, *model_, port_, settings_, {}};
    ctx.onLoadedDrive = [this](const std::string& path) {
        const std::string mount = drives_.mountPointOf(volume_->DriveLetter());
        if (mount.empty() || volume_->DriveLetter() == '?') return false;
        const QString a = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
        const QString m = QFileInfo(QString::fromStdString(mount)).absoluteFilePath();
        return a == m || a.startsWith(m.endsWith('/') ? m : m + '/');
    };
    return ctx;
}

// ------------------------------------------------------------------------------------ layout

void TNTFSForm::buildMenus() {
    auto add = [this](QMenu* m, const QString& text, auto slot, const QKeySequence& key = {}) {
        QAction* a = m->addAction(text);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto later = [this] { notAvailable(); };

    QMenu* file = menuBar()->addMenu(tr("&File"));
    add(file, tr("&Undelete..."), &TNTFSForm::FileUndeleteClick);
    add(file, tr("&Search..."), later);
    add(file, tr("&Purge..."), later);
    QMenu* wipe = file->addMenu(tr("&Wipe"));
    add(wipe, tr("&File data..."), later);
    add(wipe, tr("File &slack..."), later);
    add(wipe, tr("Free &drive space..."), later);
    add(file, tr("&View..."), later);
    QMenu* list = file->addMenu(tr("L&ist"));
    add(list, tr("&Select all"), &TNTFSForm::SelectAllClick, QKeySequence(Qt::CTRL | Qt::Key_A));
    add(list, tr("&Export to file..."), later);
    file->addSeparator();
    add(file, tr("&Tree Mode"), &TNTFSForm::TreeModeClick);
    add(file, tr("&List Mode"), &TNTFSForm::ListModeClick);
    add(file, tr("&Filtered list..."), &TNTFSForm::FilteredListClick);
    file->addSeparator();
    add(file, tr("E&xit"), [this] { close(); });

    QMenu* attr = menuBar()->addMenu(tr("&Attribute"));
    add(attr, tr("&Copy to file..."), &TNTFSForm::AttrCopyClick);
    add(attr, tr("&Search..."), later);
    add(attr, tr("&Print..."), later);
    add(attr, tr("&Wipe deleted..."), later);
    add(attr, tr("&Text view..."), later);

    QMenu* cluster = menuBar()->addMenu(tr("&Cluster"));
    add(cluster, tr("&Copy to file..."), later);
    add(cluster, tr("&Search..."), later);
    add(cluster, tr("&Print..."), later);
    add(cluster, tr("&Wipe unused..."), later);

    driveMenu_ = menuBar()->addMenu(tr("&Drive"));
    add(driveMenu_, tr("&Statistics..."), &TNTFSForm::StatisticsClick);
    add(driveMenu_, tr("&Preferences..."), &TNTFSForm::PreferencesClick);
    add(driveMenu_, tr("&Refresh drive list"), &TNTFSForm::RefreshDriveListClick);
    driveMenu_->addSeparator();
    dosNames_ = add(driveMenu_, tr("&DOS file names"), &TNTFSForm::DosFileNamesClick);
    dosNames_->setCheckable(true);
    driveMenu_->addSeparator();

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    add(help, tr("&Contents"), &TNTFSForm::HelpContentsClick, QKeySequence(Qt::Key_F1));
    add(help, tr("&Last search results..."), later, QKeySequence(Qt::Key_F2));
    add(help, tr("&Attribute table..."), &TNTFSForm::AttributeTableClick);
    add(help, tr("&Hex converter..."), &TNTFSForm::HexConverterClick);
    help->addSeparator();
    add(help, tr("A&bout..."), &TNTFSForm::AboutClick);

    treeMenu_ = new QMenu(this);
    add(treeMenu_, tr("&Undelete..."), &TNTFSForm::FileUndeleteClick);
    add(treeMenu_, tr("&Search..."), later);
    add(treeMenu_, tr("&Purge..."), later);
    add(treeMenu_, tr("&Wipe..."), later);
    add(treeMenu_, tr("&View..."), later);
}

void TNTFSForm::buildLayout() {
    auto* upper = new QWidget(this);
    auto* up = new QVBoxLayout(upper);
    up->setContentsMargins(0, 0, 0, 0);
    up->setSpacing(0);

    toolBar_ = new QToolBar(upper);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setMovable(false);
    auto tool = [this](const QString& text, const QString& hint, QStyle::StandardPixmap icon, auto slot) {
        // The style's small icons drawn at the tool bar's 32 x 32.
        QIcon big(style()->standardIcon(icon).pixmap(32, 32).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        QAction* a = toolBar_->addAction(big, text);
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, slot);
        if (auto* b = qobject_cast<QToolButton*>(toolBar_->widgetForAction(a))) b->setMinimumSize(62, 52);
        return a;
    };
    auto later = [this] { notAvailable(); };
    tool(tr("  Undelete  "), tr("Recover deleted files"), QStyle::SP_DialogSaveButton, &TNTFSForm::FileUndeleteClick);
    QAction* search = tool(tr("Search"), tr("Search for data"), QStyle::SP_FileDialogContentsView, later);
    auto* searchMenu = new QMenu(this);
    for (const char* t : {"&Files...", "&Attribute...", "&Clusters...", "&Last results..."})
        connect(searchMenu->addAction(tr(t)), &QAction::triggered, this, later);
    search->setMenu(searchMenu);
    tool(tr("Purge"), tr("Purge deleted files"), QStyle::SP_TrashIcon, later);
    QAction* wipe = tool(tr("Wipe"), tr("Permanently erase data"), QStyle::SP_DialogDiscardButton, later);
    auto* wipeMenu = new QMenu(this);
    for (const char* t : {"&File data...", "File &slack...", "Free &drive space...", "Deleted &attribute...", "&Unused clusters..."})
        connect(wipeMenu->addAction(tr(t)), &QAction::triggered, this, later);
    wipe->setMenu(wipeMenu);
    for (QAction* a : {search, wipe})
        if (auto* b = qobject_cast<QToolButton*>(toolBar_->widgetForAction(a))) b->setPopupMode(QToolButton::MenuButtonPopup);
    toolBar_->addSeparator();
    tool(tr("Tree"), tr("Display all files in tree mode"), QStyle::SP_DirOpenIcon, &TNTFSForm::TreeModeClick);
    tool(tr("List"), tr("Display all files in list mode"), QStyle::SP_FileDialogListView, &TNTFSForm::ListModeClick);
    tool(tr("Filter"), tr("Display files in a filtered list"), QStyle::SP_FileDialogDetailedView, &TNTFSForm::FilteredListClick);
    toolBar_->addSeparator();
    tool(tr("Help"), tr("Display help file"), QStyle::SP_DialogHelpButton, &TNTFSForm::HelpContentsClick);
    up->addWidget(toolBar_);

    auto* drivePanel = new QWidget(upper);
    auto* dp = new QHBoxLayout(drivePanel);
    dp->setContentsMargins(4, 0, 0, 0);
    driveBar_ = new tw::ui::DriveBar(tw::ui::DriveBarModule::Ntfs, drivePanel);
    driveBar_->attachMenu(driveMenu_);
    dp->addWidget(driveBar_, 1);
    up->addWidget(drivePanel);
    connect(driveBar_, &tw::ui::DriveBar::driveChosen, this, [this](char letter, bool down) {
        if (down) LoadDrive(letter);
        else ClearVolumeData();
    });
    connect(driveBar_, &tw::ui::DriveBar::refreshRequested, this, &TNTFSForm::RefreshDriveListClick);

    tree_ = new NtfsTreeView(upper);
    tree_->setModel(treeModel_);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setAllColumnsShowFocus(true);
    tree_->setTreePosition(kColName);
    tree_->setItemDelegate(new NodeHeightDelegate(tree_));
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setExpandsOnDoubleClick(false);
    tree_->header()->setSectionsClickable(true);
    tree_->header()->setSortIndicatorShown(true);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionsMovable(false);
    tree_->installEventFilter(this);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // A right click selects the node under the pointer, as a left click would.
        const QModelIndex idx = tree_->indexAt(p);
        if (idx.isValid() && !tree_->selectionModel()->isSelected(idx)) {
            tree_->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            tree_->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
        }
        treeMenu_->popup(tree_->viewport()->mapToGlobal(p));
    });
    connect(tree_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        HeaderClick(section, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TNTFSForm::treeSelectionChanged);
    connect(tree_, &QTreeView::doubleClicked, this, [this] {
        if (panels_.SelectedRecord >= 0 && std::size_t(panels_.SelectedRecord) < model_->MftRecList().size() &&
            model_->MftRecList()[std::size_t(panels_.SelectedRecord)].Directory)
            return;
        notAvailable();
    });
    up->addWidget(tree_, 1);

    auto* statusBar = new QWidget(upper);
    auto* sb = new QHBoxLayout(statusBar);
    sb->setContentsMargins(0, 0, 0, 0);
    sb->setSpacing(2);
    status_[0] = StatusPanel(statusBar, 85, true);
    status_[1] = StatusPanel(statusBar);
    sb->addWidget(status_[0]);
    sb->addWidget(status_[1], 1);
    up->addWidget(statusBar);

    // Lower part.
    auto gridPanel = [](const QString& caption, DrawGrid** grid, QLabel** status, QLabel** captionOut, QWidget* parent) {
        auto* w = new QWidget(parent);
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        QLabel* c = PanelCaption(caption, w);
        l->addWidget(c);
        *grid = new DrawGrid(w);
        l->addWidget(*grid, 1);
        if (status) {
            *status = StatusPanel(w);
            l->addWidget(*status);
        }
        if (captionOut) *captionOut = c;
        return w;
    };
    lowerSplit_ = new QSplitter(Qt::Horizontal, this);
    attrChainSplit_ = new QSplitter(Qt::Horizontal, lowerSplit_);
    attrChainSplit_->addWidget(gridPanel(tr("File Attributes"), &attrGrid_, &attrStatus_, nullptr, attrChainSplit_));
    attrChainSplit_->addWidget(gridPanel(tr("Cluster Chain"), &chainGrid_, &chainStatus_, nullptr, attrChainSplit_));
    lowerSplit_->addWidget(attrChainSplit_);
    attrChainSplit_->installEventFilter(this);
    lowerSplit_->addWidget(gridPanel(tr("Cluster Data"), &dataGrid_, &dataStatus_, &dataHeading_, lowerSplit_));
    QWidget* mapPanel = gridPanel(tr("Drive Clusters"), &mapGrid_, nullptr, nullptr, lowerSplit_);
    auto* jumpRow = new QWidget(mapPanel);
    auto* jr = new QHBoxLayout(jumpRow);
    jr->setContentsMargins(2, 1, 2, 1);
    jr->addWidget(new QLabel(tr(" Jump:"), jumpRow));
    jump_ = new QLineEdit(jumpRow);
    jr->addWidget(jump_, 1);
    mapPanel->layout()->addWidget(jumpRow);
    lowerSplit_->addWidget(mapPanel);
    lowerSplit_->setStretchFactor(0, 0);
    lowerSplit_->setStretchFactor(1, 1);
    lowerSplit_->setStretchFactor(2, 0);
    connect(jump_, &QLineEdit::returnPressed, this, &TNTFSForm::JumpEnter);

    attrGrid_->setModel(attrModel_);
    chainGrid_->setModel(chainModel_);
    mapGrid_->setModel(mapModel_);
    dataGrid_->setModel(dataModel_);
    connect(attrGrid_, &DrawGrid::currentRowChanged, this, &TNTFSForm::attrRowChanged);
    connect(chainGrid_, &DrawGrid::currentRowChanged, this, &TNTFSForm::chainRowChanged);
    connect(mapGrid_, &DrawGrid::currentRowChanged, this, &TNTFSForm::mapRowChanged);
    connect(dataGrid_, &DrawGrid::currentRowChanged, this, &TNTFSForm::dataRowChanged);

    vsplit_ = new QSplitter(Qt::Vertical, this);
    vsplit_->addWidget(upper);
    vsplit_->addWidget(lowerSplit_);
    vsplit_->setStretchFactor(0, 1);
    vsplit_->setStretchFactor(1, 0);
    vsplit_->setChildrenCollapsible(false);
    setCentralWidget(vsplit_);
}

void TNTFSForm::registerDialogs() {
    auto* qt = dynamic_cast<tw::ui::QtUiPort*>(&port_);
    if (!qt) return;
    qt->setMainWindow(this);
    qt->registerDialog(kReportDialog, [](QWidget* parent, tw::ui::DialogData& d) {
        auto& dlg = dynamic_cast<ReportData&>(d);
        TReportForm form(parent);
        form.setReport(QString::fromStdString(dlg.caption), QString::fromStdString(dlg.text));
        form.exec();
        return true;
    });
    qt->registerDialog(kTargetDialog, [](QWidget* parent, tw::ui::DialogData& d) {
        auto& dlg = dynamic_cast<TargetData&>(d);
        TTargetForm form(parent);
        form.targetFileEdit()->setText(QString::fromStdString(dlg.path));
        if (form.exec() != QDialog::Accepted) return false;
        dlg.path = form.targetFileEdit()->text().trimmed().toStdString();
        dlg.append = form.appendButton()->isChecked();
        return true;
    });
    qt->registerDialog(kFilterDialog, [](QWidget*, tw::ui::DialogData& d) {
        auto& dlg = dynamic_cast<FilterDialogData&>(d);
        return dlg.form->exec() == QDialog::Accepted;
    });
    qt->registerDialog(kPrefDialog, [](QWidget* parent, tw::ui::DialogData& d) {
        auto& dlg = dynamic_cast<PrefDialogData&>(d);
        tw::ui::TNtfsPrefForm form(*dlg.settings, parent);
        return form.exec() == QDialog::Accepted;
    });
    qt->registerDialog(kHexDialog, [](QWidget* parent, tw::ui::DialogData&) {
        static QPointer<tw::ui::THexForm> form;
        if (!form) form = new tw::ui::THexForm(parent);
        form->exec();
        return true;
    });
    qt->registerDialog(kAboutDialog, [](QWidget* parent, tw::ui::DialogData&) {
        TAboutBox box(parent);
        box.exec();
        return true;
    });
    tw::ui::RegisterFilterDialogs(*qt);
}

QMenu* TNTFSForm::menu(const QString& title) const {
    for (QAction* a : menuBar()->actions())
        if (a->text() == title) return a->menu();
    return nullptr;
}

QString TNTFSForm::statusText(int panel) const { return status_[panel]->text(); }
QString TNTFSForm::attrStatus() const { return attrStatus_->text(); }
QString TNTFSForm::chainStatus() const { return chainStatus_->text(); }
QString TNTFSForm::dataStatus() const { return dataStatus_->text(); }
QString TNTFSForm::dataHeading() const { return dataHeading_->text(); }

void TNTFSForm::notAvailable() { port_.information(kNotAvailable); }

// ---------------------------------------------------------------------------------- settings

void TNTFSForm::readSettings() {
    settings_ = tw::shared::ReadNtfsSettings(store_, kColCount);
    const int w = settings_.NTFSWidth > 0 ? settings_.NTFSWidth : 782;
    const int h = settings_.NTFSHeight > 0 ? settings_.NTFSHeight : 501;
    resize(w, h);
    normalSize_ = QSize(w, h);
    if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
    if (settings_.NTFSMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    const std::vector<int>& widths = settings_.NTFSTreeColumns.size() == std::size_t(kColCount) ? settings_.NTFSTreeColumns
                                                                                                 : designWidths_;
    for (int c = 0; c < kColCount; ++c) tree_->header()->resizeSection(c, widths[std::size_t(c)]);
    const int lower = settings_.NTFSClusterHeight > 0 ? settings_.NTFSClusterHeight : 132;
    vsplit_->setSizes({std::max(h - lower, 100), lower});
    const int attrChain = settings_.NTFSAttrChainWidth > 0 ? settings_.NTFSAttrChainWidth : 260;
    const int map = settings_.NTFSClusterMapWidth > 0 ? settings_.NTFSClusterMapWidth : 170;
    lowerSplit_->setSizes({attrChain, std::max(w - attrChain - map, 100), map});
    attrChainSplit_->setSizes({(attrChain - 5) / 2, (attrChain - 5) / 2});
    panels_.deleted = tw::ui::ColorFromBgr(unsigned(settings_.NTFSDeletedColor));
    panels_.slack = tw::ui::ColorFromBgr(unsigned(settings_.NTFSSlackColor));
    panels_.text = palette().color(QPalette::Text);
    treeModel_->setDeletedColor(panels_.deleted);
}

void TNTFSForm::writeSettings() {
    settings_.NTFSWidth = normalSize_.width();
    settings_.NTFSHeight = normalSize_.height();
    settings_.NTFSMaximized = isMaximized();
    settings_.NTFSTreeColumns.clear();
    for (int c = 0; c < kColCount; ++c) {
        // A hidden "Path" column keeps the width it had when it was last shown.
        const int w = tree_->isColumnHidden(c) ? designWidths_[std::size_t(c)] : tree_->header()->sectionSize(c);
        settings_.NTFSTreeColumns.push_back(w);
    }
    const QList<int> v = vsplit_->sizes();
    if (v.size() == 2) settings_.NTFSClusterHeight = v[1];
    const QList<int> l = lowerSplit_->sizes();
    if (l.size() == 3) {
        settings_.NTFSAttrChainWidth = l[0];
        settings_.NTFSClusterMapWidth = l[2];
    }
    tw::shared::WriteNtfsSettings(store_, settings_, options_.programPath);
    store_.save();
}

void TNTFSForm::ApplyFontSize() {
    const int s = std::clamp(settings_.NTFSFontSize, 6, 12);
    QFont f = tree_->font();
    f.setPointSize(s);
    tree_->setFont(f);
    tree_->header()->setFont(f);
    static_cast<NodeHeightDelegate*>(tree_->itemDelegate())->height = 2 * s + 2;
    tree_->header()->setFixedHeight(2 * s + 4);
    tree_->doItemsLayout();
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(s);
    const QFontMetrics fm(fixed);
    const std::pair<DrawGrid*, int> grids[] = {
        {attrGrid_, fm.horizontalAdvance("Type  Name   ")},
        {dataGrid_, 85 * fm.horizontalAdvance('0')},
        {chainGrid_, fm.horizontalAdvance("<resident> ")},
        {mapGrid_, fm.horizontalAdvance("Cluster   MFT Rec ")},
    };
    for (const auto& [grid, width] : grids) {
        grid->setFont(fixed);
        grid->setRowHeight(std::max(2 * s + 2, fm.height() + 2));
        grid->setColumnWidth(width);
    }
}

void TNTFSForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!isMaximized() && !isFullScreen()) normalSize_ = size();
}

void TNTFSForm::closeEvent(QCloseEvent* event) {
    writeSettings();
    filterForm_->storeSavedFilters();
    ClearVolumeData();
    event->accept();
}

// ------------------------------------------------------------------------------ drive loading

bool TNTFSForm::RequireDrive() {
    NtfsContext ctx = context();
    return ::tw::ntfs::RequireDrive(ctx);
}

void TNTFSForm::ClearVolumeData() {
    viewMode_ = 2;
    volume_->Unload();
    panels_.SelectedRecord = -1;
    treeModel_->clear();
    layout_->reset();
    status_[0]->clear();
    status_[1]->clear();
    model_->Clear();
    panels_.AttrRowCount = 0;
    panels_.AttrPosition = -1;
    panels_.ChainRuns.clear();
    panels_.ChainRowCount = 0;
    panels_.ResidentSize = -1;
    panels_.ResidentData.clear();
    panels_.DataLineCount = 0;
    panels_.MapHighlight = false;
    panels_.MapCluster = -1;
    mapGrid_->setHighlightCurrent(false);
    for (PanelModelBase* m : std::initializer_list<PanelModelBase*>{attrModel_, chainModel_, mapModel_, dataModel_}) m->refresh();
    dataModel_->dropBuffer();
    for (DrawGrid* g : {attrGrid_, chainGrid_, mapGrid_, dataGrid_}) g->setCurrentRow(0);
    chainStatus_->clear();
    attrStatus_->clear();
    dataStatus_->clear();
    dataHeading_->setText(tr("Cluster Data"));
    volume_->raw().InvalidateReadCache();
}

void TNTFSForm::LoadDrive(char letter) {
    ClearVolumeData();
    NtfsContext ctx = context();
    treeModel_->setDriveLetter(char(letter & ~0x20));
    const bool loaded = LoadDriveVolume(ctx, letter);
    if (!loaded) {
        ClearVolumeData();
        driveBar_->raiseAll();
        return;
    }
    mapModel_->refresh();
    BuildTreeView();
}

void TNTFSForm::DosFileNamesClick() {
    model_->DosFileNames = dosNames_->isChecked();
    if (volume_->DriveLetter() != '?') LoadDrive(volume_->DriveLetter());
}

void TNTFSForm::RefreshDriveListClick() {
    ClearVolumeData();
    if (options_.buildDriveTable) drives_ = options_.buildDriveTable();
    driveBar_->BuildDriveBar(drives_);
}

// ------------------------------------------------------------------------------ file views

std::int32_t TNTFSForm::singleSelectedRecord() const {
    const QModelIndexList rows = tree_->selectionModel()->selectedRows(0);
    if (rows.size() != 1) return -1;
    const std::int32_t e = treeModel_->entryOf(rows.first());
    return e < 0 ? -1 : model_->FileInfoList()[std::size_t(e)].Record;
}

void TNTFSForm::selectEntriesOfRecord(std::int32_t record) {
    if (record < 0) return;
    QItemSelection sel;
    for (const tfileinfo& e : model_->Names(record)) {
        const QModelIndex idx = treeModel_->indexOfEntry(model_->FileInfoIndex(e));
        if (idx.isValid()) sel.select(idx, idx);
    }
    tree_->selectionModel()->select(sel, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TNTFSForm::focusFirstSelected() {
    QModelIndexList rows = tree_->selectionModel()->selectedRows(0);
    if (rows.isEmpty()) return;
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return layout_->displayRank(treeModel_->entryOf(a)) < layout_->displayRank(treeModel_->entryOf(b));
    });
    tree_->selectionModel()->setCurrentIndex(rows.first().siblingAtColumn(kColName), QItemSelectionModel::NoUpdate);
    tree_->scrollTo(rows.first(), QAbstractItemView::PositionAtCenter);
}

void TNTFSForm::BuildTreeView() {
    if (model_->FileInfoList().empty()) return;
    if (viewMode_ == 0) {
        port_.information("Already in Tree Mode");
        return;
    }
    viewMode_ = 0;
    tree_->setColumnHidden(kColPath, true);
    if (nameExtSort_) {
        nameExtSort_ = false;
        treeModel_->setNameExtCaption(false);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::int32_t remembered = singleSelectedRecord();
    status_[1]->clear();
    tree_->setRootIsDecorated(true);
    tree_->setUpdatesEnabled(false);
    treeModel_->beginRebuild();
    layout_->buildTree();
    treeModel_->endRebuild(FileTreeModel::Mode::Tree);
    selectEntriesOfRecord(remembered);
    tree_->expand(treeModel_->index(0, 0));
    sortColumn_ = -1;
    sortAscending_ = true;
    tree_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    tree_->setUpdatesEnabled(true);
    focusFirstSelected();
    QApplication::restoreOverrideCursor();
    status_[0]->setText(tr("Tree Mode"));
    status_[1]->setText(QString(" Files: %1").arg(treeModel_->nodeTotal()));
}

void TNTFSForm::BuildListView(int column, bool filtered) {
    if (model_->FileInfoList().empty()) return;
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
    status_[1]->clear();
    tree_->setRootIsDecorated(false);
    tree_->setUpdatesEnabled(false);
    treeModel_->beginRebuild();
    if (filtered) {
        const tw::filter::ActiveFilter& f = filterForm_->activeFilter();
        const auto& infos = model_->FileInfoList();
        layout_->buildList([&](std::int32_t i) {
            return tw::filter::RecordPassesFilter(f, NtfsFilterRecord(*model_, infos[std::size_t(i)]));
        });
    } else {
        layout_->buildList({});
    }
    sortColumn_ = column;
    layout_->sortList(column, sortAscending_, nameExtSort_);
    treeModel_->endRebuild(FileTreeModel::Mode::List);
    tree_->header()->setSortIndicator(column, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    selectEntriesOfRecord(remembered);
    tree_->setUpdatesEnabled(true);
    focusFirstSelected();
    QApplication::restoreOverrideCursor();
    status_[0]->setText(filtered ? tr("Filtered List") : tr("List Mode"));
    status_[1]->setText(QString(" Files: %1").arg(treeModel_->nodeTotal()));
}

void TNTFSForm::TreeModeClick() {
    if (RequireDrive()) return;
    BuildTreeView();
}

void TNTFSForm::ListModeClick() {
    if (RequireDrive()) return;
    BuildListView(sortColumn_ < 0 ? 0 : sortColumn_, false);
}

void TNTFSForm::FilteredListClick() {
    if (RequireDrive()) return;
    const int column = sortColumn_ < 0 ? 0 : sortColumn_;
    FilterDialogData dlg;
    dlg.form = filterForm_;
    if (!port_.runDialog(kFilterDialog, dlg)) return;
    port_.processEvents();
    BuildListView(column, true);
}

void TNTFSForm::SelectAllClick() { tree_->selectAll(); }

void TNTFSForm::resortKeepingSelection() {
    const std::vector<std::int32_t> selected = SelectedEntries();
    const QModelIndex current = tree_->selectionModel()->currentIndex();
    const std::int32_t currentEntry = treeModel_->entryOf(current);
    tree_->setUpdatesEnabled(false);
    treeModel_->beginRebuild();
    layout_->sortList(sortColumn_, sortAscending_, nameExtSort_);
    treeModel_->endRebuild(FileTreeModel::Mode::List);
    // The selection goes back as ranges of neighbouring rows, so that a selection of every row
    // stays one range.
    std::vector<std::int32_t> rows;
    rows.reserve(selected.size());
    for (const std::int32_t e : selected) rows.push_back(layout_->listRowOfEntry(e));
    std::sort(rows.begin(), rows.end());
    QItemSelection sel;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        if (rows[i] >= 0) sel.select(treeModel_->index(rows[i], 0), treeModel_->index(rows[j], kColCount - 1));
        i = j + 1;
    }
    {
        const QSignalBlocker block(tree_->selectionModel());
        tree_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
        if (currentEntry >= 0)
            tree_->selectionModel()->setCurrentIndex(treeModel_->indexOfEntry(currentEntry), QItemSelectionModel::NoUpdate);
    }
    tree_->setUpdatesEnabled(true);
    tree_->viewport()->update();
}

void TNTFSForm::HeaderClick(int column, bool shift) {
    if (treeModel_->mode() == FileTreeModel::Mode::Empty) {
        tree_->header()->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    if (viewMode_ == 0) {
        nameExtSort_ = shift;
        treeModel_->setNameExtCaption(nameExtSort_);
        BuildListView(column, false);
        return;
    }
    bool repeat;
    if (column == kColName) {
        repeat = column == sortColumn_ && shift == nameExtSort_;
        nameExtSort_ = shift;
    } else {
        nameExtSort_ = false;
        repeat = column == sortColumn_;
    }
    treeModel_->setNameExtCaption(nameExtSort_);
    if (repeat) {
        sortAscending_ = !sortAscending_;
    } else {
        sortColumn_ = column;
        sortAscending_ = true;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    resortKeepingSelection();
    QApplication::restoreOverrideCursor();
    tree_->header()->setSortIndicator(sortColumn_, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

std::vector<std::int32_t> TNTFSForm::SelectedEntries() const {
    std::vector<std::int32_t> out;
    for (const QItemSelectionRange& r : tree_->selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row) {
            const std::int32_t e = treeModel_->entryOf(treeModel_->index(row, 0, r.parent()));
            if (e >= 0) out.push_back(e);
        }
    std::sort(out.begin(), out.end(), [this](std::int32_t a, std::int32_t b) {
        return layout_->displayRank(a) < layout_->displayRank(b);
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void TNTFSForm::selectEntries(const std::vector<std::int32_t>& entries) {
    tree_->setFocus(Qt::MouseFocusReason);
    QItemSelection sel;
    for (const std::int32_t e : entries) {
        const QModelIndex idx = treeModel_->indexOfEntry(e);
        if (idx.isValid()) sel.select(idx, idx);
    }
    if (!entries.empty()) {
        const QModelIndex first = treeModel_->indexOfEntry(entries.front(), kColName);
        tree_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        tree_->scrollTo(first, QAbstractItemView::PositionAtCenter);
    }
    tree_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TNTFSForm::treeSelectionChanged() {
    std::int64_t count = 0;
    QModelIndex one;
    for (const QItemSelectionRange& r : tree_->selectionModel()->selection()) {
        count += r.height();
        one = r.topLeft();
    }
    std::int32_t candidate = -1;
    const std::int32_t e = count == 1 ? treeModel_->entryOf(one) : -1;
    if (e >= 0) {
        const tfileinfo& info = model_->FileInfoList()[std::size_t(e)];
        status_[1]->setText(" " + QString::fromStdString(model_->Path(info) + std::string(model_->Name(info))));
        candidate = info.Record;
    } else {
        status_[1]->setText(QString(" Selected: %1 of %2").arg(count).arg(treeModel_->nodeTotal()));
    }
    if (tree_->hasFocus() && candidate != panels_.SelectedRecord) {
        panels_.SelectedRecord = candidate;
        RefreshAttrGrid();
        RefreshChainGrid();
        PositionMapOnAttr();
        LoadClusterData(true);
    }
}

bool TNTFSForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == attrChainSplit_ && event->type() == QEvent::Resize) {
        const int w = attrChainSplit_->width();
        attrChainSplit_->setSizes({w - (w - 5) / 2, (w - 5) / 2});
    }
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (!(panels_.SelectedRecord >= 0 && std::size_t(panels_.SelectedRecord) < model_->MftRecList().size() &&
                  model_->MftRecList()[std::size_t(panels_.SelectedRecord)].Directory))
                notAvailable();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------- lower panels

void TNTFSForm::repaintPanels() {
    for (DrawGrid* g : {attrGrid_, chainGrid_, mapGrid_, dataGrid_}) g->viewport()->update();
}

void TNTFSForm::RefreshAttrGrid() {
    const auto& recs = model_->MftRecList();
    const std::int32_t r = panels_.SelectedRecord;
    const bool valid = r >= 0 && std::size_t(r) < recs.size();
    panels_.AttrRowCount = valid ? std::int32_t(recs[std::size_t(r)].attrCount) : 0;
    int def = valid ? recs[std::size_t(r)].DataAttrIndex : 0;
    if (def < 0 || def >= panels_.AttrRowCount) def = 0;
    attrModel_->refresh();
    panels_.AttrPosition = panels_.AttrRowCount > 0 ? attrGrid_->currentRow() : -1;
    attrGrid_->setCurrentRow(def);
    panels_.AttrPosition = panels_.AttrRowCount > 0 ? def : -1;
    attrGrid_->viewport()->update();
}

void TNTFSForm::SelectAttrRow(int i) {
    if (i >= 0 && i < panels_.AttrRowCount) {
        attrGrid_->setCurrentRow(i);
        panels_.AttrPosition = i;
    }
}

void TNTFSForm::attrRowChanged(int row) {
    panels_.AttrPosition = panels_.AttrRowCount > 0 ? row : -1;
    if (!attrGrid_->hasFocus()) return;
    RefreshChainGrid();
    PositionMapOnAttr();
    LoadClusterData(true);
}

void TNTFSForm::RefreshChainGrid() {
    panels_.ChainRuns.clear();
    chainStatus_->clear();
    attrStatus_->clear();
    std::int64_t n = 0;
    if (const tdataattr* a = PanelSources{model_.get(), volume_.get(), &panels_}.currentAttr()) {
        attrStatus_->setText(QString("Bytes: %1").arg(a->Size));
        n = 1;
        if (a->ValueOffset == 0) {
            const auto runs = model_->Runs(*a);
            panels_.ChainRuns.assign(runs.begin(), runs.end());
            n = RunClusterCount(panels_.ChainRuns);
            chainStatus_->setText(QString("Clusters: %1").arg(n));
        }
    }
    panels_.ChainRowCount = n;
    chainModel_->refresh();
    chainGrid_->setCurrentRow(0);
    chainGrid_->viewport()->update();
}

void TNTFSForm::chainRowChanged(int row) {
    chainStatus_->setText(panels_.ChainRowCount == 0 ? QString() : QString("%1 of %2").arg(row + 1).arg(panels_.ChainRowCount));
    if (!chainGrid_->hasFocus()) return;
    MapSelect(VcnToLcn(row, panels_.ChainRuns));
    LoadClusterData(false);
}

void TNTFSForm::PositionMapOnAttr() {
    const tdataattr* a = PanelSources{model_.get(), volume_.get(), &panels_}.currentAttr();
    if (a && a->runCount > 0) MapSelect(model_->Runs(*a).front().Lcn);
    else MapSelect(-1);
}

void TNTFSForm::MapSelect(std::int64_t c) {
    // A volume of more clusters than a grid has rows shows the first 2^31 - 2 of them.
    if (c < 0 || c >= volume_->geometry().TotalClusters || c >= mapGrid_->rowCount() || volume_->DriveLetter() == '?') {
        panels_.MapHighlight = false;
        mapGrid_->setHighlightCurrent(false);
        dataHeading_->setText(tr("Cluster Data"));
        return;
    }
    panels_.MapHighlight = true;
    mapGrid_->setHighlightCurrent(true);
    if (mapGrid_->currentRow() == int(c)) {
        panels_.MapCluster = c;
        dataHeading_->setText(QString::fromStdString(ClusterHeading(c, volume_->geometry().SectorsPerCluster)));
    }
    mapGrid_->setCurrentRow(int(c));
    mapGrid_->centerCurrentRow();
}

void TNTFSForm::mapRowChanged(int row) {
    if (volume_->DriveLetter() == '?' || row < 0) return;
    panels_.MapHighlight = true;
    mapGrid_->setHighlightCurrent(true);
    const std::int64_t c = row;
    panels_.MapCluster = c;
    if (mapGrid_->hasFocus()) {
        const ClusterOwner owner = model_->FindClusterOwner(c);
        if (!owner.found || owner.record != panels_.SelectedRecord || attrGrid_->currentRow() != owner.attr) {
            panels_.SelectedRecord = owner.found ? owner.record : -1;
            SelectRecordInTree();
            RefreshAttrGrid();
            SelectAttrRow(owner.attr);
            RefreshChainGrid();
        }
        ChainSelectCluster(c);
        LoadClusterData(true);
    }
    dataHeading_->setText(QString::fromStdString(ClusterHeading(c, volume_->geometry().SectorsPerCluster)));
}

void TNTFSForm::ChainSelectCluster(std::int64_t c) {
    if (const auto row = ChainRowOfCluster(c, panels_.ChainRuns)) {
        chainGrid_->setCurrentRow(int(std::min<std::int64_t>(*row, INT_MAX - 2)));
        chainGrid_->centerCurrentRow();
    }
}

void TNTFSForm::SelectRecordInTree() {
    {
        const QSignalBlocker block(tree_->selectionModel());
        tree_->selectionModel()->clearSelection();
    }
    const std::int32_t fe = layout_->firstNameEntry(panels_.SelectedRecord);
    const QModelIndex idx = fe < 0 ? QModelIndex() : treeModel_->indexOfEntry(fe);
    if (!idx.isValid()) {
        status_[1]->clear();
        tree_->viewport()->update();
        return;
    }
    if (treeModel_->mode() == FileTreeModel::Mode::Tree) {
        tree_->collapseAll();
        tree_->expand(treeModel_->index(0, 0));
    }
    tree_->selectionModel()->setCurrentIndex(idx.siblingAtColumn(kColName), QItemSelectionModel::NoUpdate);
    tree_->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree_->scrollTo(idx, QAbstractItemView::PositionAtCenter);
}

void TNTFSForm::LoadClusterData(bool reload) {
    const std::int64_t bpc = volume_->geometry().BytesPerCluster;
    const std::int64_t linesPerCluster = bpc > 0 ? bpc / 16 : 0;
    if (reload) {
        panels_.DataLineCount = 0;
        panels_.ResidentSize = -1;
        panels_.ResidentData.clear();
        const tdataattr* a = PanelSources{model_.get(), volume_.get(), &panels_}.currentAttr();
        if (a && a->ValueOffset != 0) {
            panels_.ResidentSize = 0;
            if (a->Size > 0 && a->Size <= INT32_MAX &&
                volume_->ReadMftRecordPart(a->ValueOffset, std::int32_t(a->Size), panels_.ResidentData, panels_.SelectedRecord))
                panels_.ResidentSize = a->Size;
            panels_.DataLineCount = (panels_.ResidentSize + 15) / 16;
        }
        if (panels_.ResidentSize == -1) {
            const std::int64_t k = (panels_.ChainRowCount == 0 && panels_.MapHighlight) ? 1 : panels_.ChainRowCount;
            panels_.DataLineCount = k > kMaxDataLines / std::max<std::int64_t>(linesPerCluster, 1) ? kMaxDataLines : k * linesPerCluster;
        }
        panels_.DataLineCount = std::min(panels_.DataLineCount, kMaxDataLines);
        dataModel_->dropBuffer();
        dataModel_->refresh();
    }
    std::int64_t t = 0;
    if (panels_.ResidentSize == -1 && panels_.ChainRowCount > 0) {
        t = std::int64_t(std::max(chainGrid_->currentRow(), 0)) * linesPerCluster;
        if (t >= panels_.DataLineCount) t = 0;
    }
    dataGrid_->setCurrentRow(int(t));
    dataGrid_->centerCurrentRow();
    dataGrid_->viewport()->update();
    updateDataStatus();
}

void TNTFSForm::updateDataStatus() {
    if (panels_.DataLineCount == 0) {
        dataStatus_->clear();
        return;
    }
    const std::int64_t o = std::int64_t(std::max(dataGrid_->currentRow(), 0)) * 16;
    dataStatus_->setText(QString::fromStdString(DataStatusText(o, volume_->geometry().BytesPerCluster)));
}

void TNTFSForm::dataRowChanged(int row) {
    updateDataStatus();
    if (!dataGrid_->hasFocus() || row < 0 || panels_.DataLineCount == 0) return;
    const std::int64_t bpc = volume_->geometry().BytesPerCluster;
    if (bpc <= 0 || panels_.ResidentSize != -1) return;
    const std::int64_t v = std::int64_t(row) * 16 / bpc;
    if (v < panels_.ChainRowCount) {
        chainGrid_->setCurrentRow(int(v));
        chainGrid_->centerCurrentRow();
        MapSelect(VcnToLcn(v, panels_.ChainRuns));
    }
}

void TNTFSForm::JumpEnter() {
    if (RequireDrive()) return;
    const std::string text = jump_->text().toLower().toStdString();
    if (text.empty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const JumpResult r = ResolveJump(text, std::max(mapGrid_->currentRow(), 0), volume_->geometry().TotalClusters,
                                     ClusterOwnership(model_->ClusterMapList()));
    QApplication::restoreOverrideCursor();
    if (r.kind == JumpResult::Nothing) return;
    if (r.kind != JumpResult::Target) {
        port_.information(r.message());
        return;
    }
    mapGrid_->setFocus(Qt::OtherFocusReason);
    MapSelect(r.target);
    jump_->setFocus(Qt::OtherFocusReason);
}

// -------------------------------------------------------------------------------- commands

void TNTFSForm::FileUndeleteClick() {
    NtfsContext ctx = context();
    if (::tw::ntfs::RequireDrive(ctx)) return;
    FileUndelete(ctx, SelectedEntries());
}

void TNTFSForm::AttrCopyClick() {
    NtfsContext ctx = context();
    if (::tw::ntfs::RequireDrive(ctx)) return;
    AttrCopy(ctx, panels_.AttrRowCount > 0 ? panels_.SelectedRecord : -1, panels_.AttrPosition);
}

void TNTFSForm::StatisticsClick() {
    if (RequireDrive()) return;
    const NtfsGeometry& g = volume_->geometry();
    const std::int64_t total = g.TotalClusters * std::int64_t(g.BytesPerCluster);
    std::int64_t freeBytes = -1;
    const std::string mount = drives_.mountPointOf(g.DriveLetter);
    struct statvfs vfs {};
    if (!mount.empty() && ::statvfs(mount.c_str(), &vfs) == 0)
        freeBytes = std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize);
    else
        freeBytes = FreeBytesByBitmap(*volume_);
    ReportData report = DriveStatisticsReport(g, total, freeBytes);
    port_.runDialog(kReportDialog, report);
}

void TNTFSForm::AttributeTableClick() {
    ReportData report = AttributeTableReport();
    port_.runDialog(kReportDialog, report);
}

void TNTFSForm::PreferencesClick() {
    PrefDialogData dlg;
    dlg.settings = &settings_;
    if (!port_.runDialog(kPrefDialog, dlg)) return;
    panels_.deleted = tw::ui::ColorFromBgr(unsigned(settings_.NTFSDeletedColor));
    panels_.slack = tw::ui::ColorFromBgr(unsigned(settings_.NTFSSlackColor));
    treeModel_->setDeletedColor(panels_.deleted);
    ApplyFontSize();
    tree_->viewport()->update();
    repaintPanels();
}

void TNTFSForm::HelpContentsClick() {
    const QString dir = QFileInfo(QString::fromStdString(options_.programPath)).absolutePath();
    const std::string path = (dir + "/tarnwick-ntfs-help.html").toStdString();
    const bool ok = options_.openHelp ? options_.openHelp(path)
                                      : QFileInfo::exists(QString::fromStdString(path)) &&
                                            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    if (!ok) port_.error("Unable to open the help file " + path);
}

void TNTFSForm::HexConverterClick() {
    tw::ui::DialogData none;
    port_.runDialog(kHexDialog, none);
}

void TNTFSForm::AboutClick() {
    tw::ui::DialogData none;
    port_.runDialog(kAboutDialog, none);
}

}  // namespace tw::ntfs
