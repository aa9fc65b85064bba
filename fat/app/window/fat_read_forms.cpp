/*
 * Qt dialogs for the FAT read commands: drive statistics text, a system-sector browser, sector and
 * cluster save ranges, an overwrite-or-append choice and a directory-format list.
 * `RegisterFatReadForms` binds dialog ids on the Qt port to these forms, and each form reads and
 * writes back the request data it was given. The sector browser shows three linked lists (areas,
 * sectors, 16-byte data rows) over `TextRowsModel`, whose row text is produced on demand by a
 * callback. That callback reads one sector at a time into a buffer. Window sizes and the maximised
 * state go to and from the settings.
 */
#include "fat/app/window/fat_read_forms.h"

#include "shared/ui/dialog_buttons.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/small_dialog.h"

#include <QAction>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tw::fat {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QLabel* SunkenPanel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // One text line plus 6 pixels for the sunken frame.
    l->setMinimumHeight(l->fontMetrics().height() + 6);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// A report-style list: one column, whole rows selected, read-only, no column clicks, the
// selection kept visible when the list has no focus.
QTreeView* ReportList(QWidget* parent, QAbstractItemModel* model, const QFont& font) {
    auto* v = new QTreeView(parent);
    v->setModel(model);
    v->setFont(font);
    v->header()->setFont(font);
    v->setRootIsDecorated(false);
    v->setUniformRowHeights(true);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setAllColumnsShowFocus(true);
    v->setTextElideMode(Qt::ElideNone);
    v->header()->setSectionsClickable(false);
    v->header()->setSectionsMovable(false);
    v->header()->setStretchLastSection(false);
    QPalette p = v->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    v->setPalette(p);
    return v;
}

// The spin box's minimum is `low` clamped into 0..INT_MAX. The value is raised to at least `low`
// and capped at INT_MAX before narrowing to int, so a value of -5 with low 1 shows 1.
ui::RangeSpinBox* IntSpin(QWidget* parent, const char* name, std::int64_t low, std::int64_t high, std::int64_t value) {
    auto* s = new ui::RangeSpinBox(parent, name, std::clamp<std::int64_t>(low, 0, INT_MAX), high);
    s->setValue(static_cast<int>(std::clamp<std::int64_t>(value, low, INT_MAX)));
    s->setMinimumWidth(140);
    return s;
}

// The "OK" button of a range dialog (its own caption, focused on showing) and "Cancel".
QPushButton* RangeButtons(QDialog* d, QBoxLayout* layout, const QString& okText, const char* okName) {
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(okText, d);
    ok->setObjectName(QString::fromLatin1(okName));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QObject::tr("Cancel"), d);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    // Not auto-default, so Enter goes to the OK button.
    cancel->setAutoDefault(false);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    // Fixes the dialog to its layout's size, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    return ok;
}

// Sizes kept in the settings: applied at creation, remembered at every resize while not maximised.
void ApplySize(QWidget* w, int width, int height) {
    // A zero or negative stored size leaves the size the dialog already has.
    if (width > 0 && height > 0) w->resize(width, height);
}

}  // namespace

// --- TDriveParamForm ---

TDriveParamForm::TDriveParamForm(const std::string& caption, const std::vector<std::string>& lines, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TDriveParamForm"));
    setWindowTitle(Q(caption));
    auto* layout = new QVBoxLayout(this);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo1"));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    memo_->setFont(fixed);
    QString text;
    for (const std::string& l : lines) text += Q(l) + QLatin1Char('\n');
    // Drops the newline added after the last line; with no lines the text stays empty.
    text.chop(1);
    memo_->setPlainText(text);
    const QFontMetrics fm(fixed);
    int widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, fm.horizontalAdvance(Q(l)));
    // Minimum width is the widest line plus four digit widths plus the scroll bar; the minimum
    // height is 30 text lines.
    memo_->setMinimumSize(widest + 4 * fm.horizontalAdvance(QLatin1Char('0')) + memo_->verticalScrollBar()->sizeHint().width(),
                          fm.lineSpacing() * 30);
    layout->addWidget(memo_);
    auto* row = new QHBoxLayout;
    ok_ = new QPushButton(tr("Ok"), this);
    ok_->setObjectName(QStringLiteral("OkBtn"));
    ok_->setDefault(true);
    row->addStretch();
    row->addWidget(ok_);
    row->addStretch();
    layout->addLayout(row);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void TDriveParamForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus goes to OK rather than to the read-only text.
    ok_->setFocus();
}

// --- TextRowsModel ---

void TextRowsModel::setRows(std::int64_t count, std::function<QString(std::int64_t)> text) {
    beginResetModel();
    // Qt row counts are int, so the count is clamped into 0..INT_MAX; a count of 5e9 lists INT_MAX
    // rows.
    rows_ = static_cast<int>(std::clamp<std::int64_t>(count, 0, INT_MAX));
    text_ = std::move(text);
    endResetModel();
}

// A flat list: only the invisible root has rows.
int TextRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant TextRowsModel::data(const QModelIndex& index, int role) const {
    // Row text is produced only for the rows the view asks for, by calling the callback; other
    // roles, rows past the end, or a missing callback give an empty value.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_ || !text_) return {};
    return text_(index.row());
}

QVariant TextRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) return heading_;
    return {};
}

// --- TRawSectorForm ---

TRawSectorForm::TRawSectorForm(FatReadContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("TRawSectorForm"));
    const FatGeometry& g = ctx_.volume.Geometry();
    setWindowTitle(Q(SystemSectorsCaption(g.DriveLetter)));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(this);
    QMenu* file = bar->addMenu(tr("&File"));
    copy_ = file->addAction(tr("&Copy sector data to file..."));
    copy_->setObjectName(QStringLiteral("Copysectordatatofile1"));
    QAction* exit = file->addAction(tr("E&xit"));
    layout->setMenuBar(bar);
    connect(copy_, &QAction::triggered, this, [this] { Copysectordatatofile1Click(); });
    connect(exit, &QAction::triggered, this, &QDialog::accept);

    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetrics fm(fixed);
    // Digits are wider than a whole number of pixels in most fixed fonts.
    const double digit = QFontMetricsF(fixed).horizontalAdvance(QLatin1Char('0'));
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    areaModel_ = new TextRowsModel(tr("Area"), this);
    sectorModel_ = new TextRowsModel(tr("Sector"), this);
    dataModel_ = new TextRowsModel(QString::fromLatin1(kSectorDataHeading), this);
    // Index 0 is the area pane, 1 the sector pane and 2 the data pane, matching the indices of
    // `status_` used by the change handlers.
    QTreeView** lists[] = {&areaList_, &sectorList_, &dataList_};
    TextRowsModel* models[] = {areaModel_, sectorModel_, dataModel_};
    const char* names[] = {"AreaList", "SectorList", "DataList"};
    const char* statusNames[] = {"AreaStatus", "SectorStatus", "DataStatus"};
    for (int i = 0; i < 3; ++i) {
        auto* pane = new QWidget(split);
        auto* pl = new QVBoxLayout(pane);
        pl->setContentsMargins(0, 0, 0, 0);
        pl->setSpacing(1);
        *lists[i] = ReportList(pane, models[i], fixed);
        (*lists[i])->setObjectName(QString::fromLatin1(names[i]));
        pl->addWidget(*lists[i], 1);
        status_[i] = SunkenPanel(pane);
        status_[i]->setObjectName(QString::fromLatin1(statusNames[i]));
        pl->addWidget(status_[i]);
    }
    const int zero = fm.horizontalAdvance(QLatin1Char('0'));
    // Columns of so many digits "0", plus the cell's own margins.
    const int cellMargins = 2 * (dataList_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, dataList_) + 1);
    // The area and sector columns get 12 digit widths and the data column 73, each rounded up so
    // fractional digit widths do not cut the text.
    areaList_->setColumnWidth(0, static_cast<int>(std::ceil(digit * 12)) + cellMargins);
    sectorList_->setColumnWidth(0, static_cast<int>(std::ceil(digit * 12)) + cellMargins);
    dataList_->setColumnWidth(0, static_cast<int>(std::ceil(digit * 73)) + cellMargins);
    areaList_->parentWidget()->setMinimumWidth(zero * 14);
    sectorList_->parentWidget()->setMinimumWidth(zero * 14);
    // Extra width on resize goes to the data pane.
    split->setStretchFactor(2, 1);
    split->setSizes({zero * 15, zero * 15, zero * 76});
    layout->addWidget(split, 1);
    // The default size applies only until a stored size from the settings overrides it.
    resize(zero * 112, fm.lineSpacing() * 32);
    ApplySize(this, ctx_.settings.SectorWidth, ctx_.settings.SectorHeight);

    // The area handler ignores `moving_`, so the programmatic first selection still fills the
    // other lists. The sector and data handlers skip changes made through `selectRow`, so moving
    // one list to match the other does not call back into the first.
    connect(areaList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { if (i.isValid()) AreaListChange(i.row()); });
    connect(sectorList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { if (i.isValid() && !moving_) SectorListChange(i.row()); });
    connect(dataList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { if (i.isValid() && !moving_) DataListChange(i.row()); });

    // Opening: no sector held, the areas listed, the first one chosen.
    sector_.assign(std::max<std::uint32_t>(g.BytesPerSector, 16), 0);
    buffered_ = -1;
    areas_ = SystemAreas(g);
    areaModel_->setRows(static_cast<std::int64_t>(areas_.size()),
                        [this](std::int64_t r) { return Q(areas_[static_cast<std::size_t>(r)].name); });
    // Selecting row 0 raises `currentRowChanged` and so runs `AreaListChange` for the first area.
    if (!areas_.empty()) selectRow(areaList_, 0, moving_);
}

TRawSectorForm::~TRawSectorForm() {
    // The maximised state is always saved; width and height are saved only for a normal window.
    ctx_.settings.SectorMaximized = isMaximized();
    if (!isMaximized() && !isMinimized()) {
        ctx_.settings.SectorWidth = width();
        ctx_.settings.SectorHeight = height();
    }
}

// Sets the flag only while the selection moves and then restores its earlier value, so nested
// calls leave an outer `true` in place.
void TRawSectorForm::selectRow(QTreeView* list, int row, bool& switchFlag) {
    const QModelIndex idx = list->model()->index(row, 0);
    if (!idx.isValid()) return;
    const bool was = switchFlag;
    switchFlag = true;
    list->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    switchFlag = was;
}

// Holds one sector: asking again for the buffered sector costs no read. A failed read clears
// `buffered_`, and `reported_` lets each failing sector produce only one error.
bool TRawSectorForm::loadSector(std::int64_t sector) {
    if (buffered_ == sector) return true;
    const FatGeometry& g = ctx_.volume.Geometry();
    if (!ctx_.volume.Raw().ReadSectors(g.DriveLetter, sector, 1, sector_.data())) {
        buffered_ = -1;
        // Reported once, after painting, not from inside it.
        if (reported_.insert(sector).second)
            QTimer::singleShot(0, this, [this, sector] { ctx_.port.error("Error reading sector " + std::to_string(sector)); });
        return false;
    }
    buffered_ = sector;
    return true;
}

QString TRawSectorForm::dataRow(std::int64_t row) {
    // No area chosen yet, so there is no text.
    if (area_ < 0) return {};
    const std::uint32_t bps = ctx_.volume.Geometry().BytesPerSector;
    // `SectorRowOf` maps the list row to a sector and a byte offset within it; 16 bytes from that
    // offset form the row's text.
    const SectorRow r = SectorRowOf(areas_[static_cast<std::size_t>(area_)], bps, static_cast<std::uint64_t>(row));
    if (!loadSector(r.sector)) return {};
    return Q(SectorDataRowText(r.offset, std::span<const std::uint8_t>(sector_.data() + r.offset, 16)));
}

void TRawSectorForm::AreaListChange(int row) {
    if (row < 0 || row >= static_cast<int>(areas_.size())) return;
    area_ = row;
    const SystemArea& a = areas_[static_cast<std::size_t>(row)];
    // Example: first 32 and count 9 show "32 - 40".
    status_[0]->setText(QStringLiteral("%1 - %2").arg(a.first).arg(a.first + a.count - 1));
    const std::int64_t first = a.first;
    sectorModel_->setRows(a.count, [first](std::int64_t r) { return QString::number(first + r); });
    const std::uint32_t bps = ctx_.volume.Geometry().BytesPerSector;
    // Rows per sector times sectors: 512-byte sectors and 9 sectors give 32 × 9 = 288 rows.
    dataModel_->setRows(std::int64_t{bps / 16} * a.count, [this](std::int64_t r) { return dataRow(r); });
    // The statuses are cleared here because the selections below run under `moving_`, so the
    // sector and data handlers do not fill them.
    status_[1]->clear();
    status_[2]->clear();
    selectRow(sectorList_, 0, moving_);
    selectRow(dataList_, 0, moving_);
}

void TRawSectorForm::SectorListChange(int row) {
    if (area_ < 0) return;
    const SystemArea& a = areas_[static_cast<std::size_t>(area_)];
    const std::uint32_t bps = ctx_.volume.Geometry().BytesPerSector;
    status_[1]->setText(QStringLiteral("%1 of %2").arg(row + 1).arg(a.count));
    // The first data row of the sector: with 512-byte sectors, sector row 3 moves to data row 96.
    // The offset shown is then (96 × 16) % 512 = 0.
    const int dataRow = row * static_cast<int>(bps / 16);
    selectRow(dataList_, dataRow, moving_);
    status_[2]->setText(QStringLiteral("Sector %1, decimal offset %2").arg(a.first + row).arg((std::int64_t{dataRow} * 16) % bps));
}

void TRawSectorForm::DataListChange(int row) {
    if (area_ < 0) return;
    const SystemArea& a = areas_[static_cast<std::size_t>(area_)];
    const std::uint32_t bps = ctx_.volume.Geometry().BytesPerSector;
    // Example: with 512-byte sectors, data row 100 gives 1600 / 512 = sector row 3 and offset 1600
    // % 512 = 64.
    const int sectorRow = static_cast<int>(std::int64_t{row} * 16 / bps);
    selectRow(sectorList_, sectorRow, moving_);
    status_[1]->setText(QStringLiteral("%1 of %2").arg(sectorRow + 1).arg(a.count));
    status_[2]->setText(QStringLiteral("Sector %1, decimal offset %2").arg(a.first + sectorRow).arg((std::int64_t{row} * 16) % bps));
}

void TRawSectorForm::Copysectordatatofile1Click() {
    if (area_ < 0) return;
    // The window stays disabled while the copy runs.
    setEnabled(false);
    // This window is modal, so the progress window must be too for its Cancel button to work.
    auto* qt = dynamic_cast<ui::QtUiPort*>(&ctx_.port);
    if (qt) qt->processForm()->setWindowModality(Qt::ApplicationModal);
    CopySectorData(ctx_, areas_[static_cast<std::size_t>(area_)]);
    if (qt) qt->processForm()->setWindowModality(Qt::NonModal);
    // Dropping the buffered sector makes the rows read their sector from the volume again
    // afterward.
    buffered_ = -1;
    setEnabled(true);
    activateWindow();
    setFocus();
}

void TRawSectorForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (firstShow_) {
        firstShow_ = false;
        // The stored maximised state is applied only on the first show.
        if (ctx_.settings.SectorMaximized) showMaximized();
    }
}

void TRawSectorForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Only a visible, normal window is recorded, so sizes set before showing and maximised or
    // minimised sizes never overwrite the stored size.
    if (!isMaximized() && !isMinimized() && isVisible()) {
        ctx_.settings.SectorWidth = width();
        ctx_.settings.SectorHeight = height();
    }
}

// --- TSectorSaveForm ---

TSectorSaveForm::TSectorSaveForm(SectorSaveData& request, QWidget* parent) : QDialog(parent), data_(request) {
    setObjectName(QStringLiteral("TSectorSaveForm"));
    setWindowTitle(tr("Save Sector Data"));
    ui::MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    first_ = IntSpin(this, "FSectorSE", 0, INT_MAX, request.firstSector);
    count_ = IntSpin(this, "NSectorsSE", 1, INT_MAX, request.sectors);
    bytes_ = IntSpin(this, "MaxBytesSE", 1, INT_MAX, request.maxBytes);
    form->addRow(tr("First sector"), first_);
    form->addRow(tr("Number of sectors"), count_);
    form->addRow(tr("Maximum total bytes"), bytes_);
    layout->addLayout(form);
    ok_ = RangeButtons(this, layout, tr("Select target file"), "OkBtn");
    const std::int64_t bps = std::max<std::uint32_t>(1, request.bytesPerSector);
    // Sectors and bytes follow each other; `guard_` stops the echo. With 512-byte sectors, 4
    // sectors set 2048 bytes, capped at INT_MAX.
    connect(count_, &QSpinBox::valueChanged, this, [this, bps](int n) {
        if (guard_) return;
        guard_ = true;
        bytes_->setValue(static_cast<int>(std::min<std::int64_t>(std::int64_t{n} * bps, INT_MAX)));
        guard_ = false;
    });
    connect(bytes_, &QSpinBox::valueChanged, this, [this](int b) {
        if (guard_) return;
        guard_ = true;
        // The sector count for a byte total comes from `SectorsForBytes`.
        count_->setValue(static_cast<int>(SectorsForBytes(b, data_.bytesPerSector)));
        guard_ = false;
    });
}

void TSectorSaveForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ok_->setFocus();
}

void TSectorSaveForm::accept() {
    ui::CommitTypedNumbers(this);
    // The request is written only when the dialog is accepted; Cancel leaves it unchanged.
    data_.firstSector = first_->value();
    data_.sectors = count_->value();
    data_.maxBytes = bytes_->value();
    QDialog::accept();
}

// --- TDirFormatForm ---

TDirFormatForm::TDirFormatForm(DirFormatData& request, ui::UiPort& port, WindowSize size, QWidget* parent)
    : QDialog(parent), data_(request), port_(port), size_(size) {
    setObjectName(QStringLiteral("TDirFormatForm"));
    setWindowTitle(Q(request.caption()));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(this);
    QMenu* file = bar->addMenu(tr("&File"));
    QAction* save = file->addAction(tr("&Save..."));
    save->setObjectName(QStringLiteral("Save1"));
    QAction* exit = file->addAction(tr("E&xit"));
    layout->setMenuBar(bar);
    connect(save, &QAction::triggered, this, [this] { Save1Click(); });
    connect(exit, &QAction::triggered, this, &QDialog::accept);
    // The list shows the request's lines; each row reads `data_.lines` when displayed.
    auto* model = new TextRowsModel(QString::fromLatin1(kDirFormatHeading), this);
    model->setRows(static_cast<std::int64_t>(data_.lines.size()),
                   [this](std::int64_t r) { return Q(data_.lines[static_cast<std::size_t>(r)]); });
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    view_ = ReportList(this, model, fixed);
    view_->setObjectName(QStringLiteral("DFView"));
    const QFontMetrics fm(fixed);
    const double digit = QFontMetricsF(fixed).horizontalAdvance(QLatin1Char('0'));
    // 117 digit widths plus the cell margins.
    view_->setColumnWidth(0, static_cast<int>(std::ceil(digit * 117)) +
                                 2 * (view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1));
    layout->addWidget(view_, 1);
    // Wide enough for the whole line beside the scroll bar.
    resize(view_->columnWidth(0) + view_->verticalScrollBar()->sizeHint().width() + 2 * view_->frameWidth() + 4,
           fm.lineSpacing() * 30);
    // The stored size applies only when both width and height pointers were given.
    if (size_.width && size_.height) ApplySize(this, *size_.width, *size_.height);
}

TDirFormatForm::~TDirFormatForm() {
    // Each pointer in `size_` is optional: the maximised flag is saved when its pointer is set,
    // and the size only for a normal window with both size pointers set.
    if (size_.maximized) *size_.maximized = isMaximized();
    if (size_.width && size_.height && !isMaximized() && !isMinimized()) {
        *size_.width = width();
        *size_.height = height();
    }
}

// Saving is handed to `SaveDirectoryFormat` with the same request data.
void TDirFormatForm::Save1Click() { SaveDirectoryFormat(port_, data_); }

void TDirFormatForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (firstShow_) {
        firstShow_ = false;
        if (size_.maximized && *size_.maximized) showMaximized();
    }
}

void TDirFormatForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Records the size only while the window is visible and normal, as the sector browser does.
    if (size_.width && size_.height && !isMaximized() && !isMinimized() && isVisible()) {
        *size_.width = width();
        *size_.height = height();
    }
}

// --- TClusterSaveForm ---

TClusterSaveForm::TClusterSaveForm(ClusterSaveData& request, ui::UiPort& port, QWidget* parent)
    : QDialog(parent), data_(request), port_(port) {
    setObjectName(QStringLiteral("TClusterSaveForm"));
    setWindowTitle(Q(request.caption));
    ui::MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The first cluster is limited to 2 through the request's last cluster.
    first_ = IntSpin(this, "FClusterSE", 2, request.lastCluster, request.firstCluster);
    clusters_ = IntSpin(this, "NClustersSE", 1, INT_MAX, request.clusters);
    // A double spin box with no decimals, so the byte total can reach `kMaxTotalBytes` beyond the
    // int range of a QSpinBox.
    bytes_ = new QDoubleSpinBox(this);
    bytes_->setObjectName(QStringLiteral("MaxBytesSE"));
    bytes_->setDecimals(0);
    bytes_->setRange(1, static_cast<double>(kMaxTotalBytes));
    bytes_->setValue(static_cast<double>(request.maxBytes));
    // Without keyboard tracking, `valueChanged` fires when typing is committed rather than on each
    // keystroke, so the cluster count is not recomputed mid-number.
    bytes_->setKeyboardTracking(false);
    bytes_->setMinimumWidth(140);
    form->addRow(tr("First cluster"), first_);
    form->addRow(tr("Number of clusters"), clusters_);
    form->addRow(tr("Maximum total bytes"), bytes_);
    layout->addLayout(form);
    auto* box = new QGroupBox(tr("Advance cluster to"), this);
    auto* bl = new QVBoxLayout(box);
    advance_ = new QButtonGroup(box);
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(kAdvanceTexts[i]), box);
        advance_->addButton(b, i);
        bl->addWidget(b);
    }
    // The request's advance mode chooses the checked button by its id, 0 to 2.
    advance_->button(static_cast<int>(request.advance))->setChecked(true);
    layout->addWidget(box);
    ok_ = RangeButtons(this, layout, Q(request.okText), "SFBtn");
    // Each field updates the other once; a guard per direction stops the echo.
    connect(clusters_, &QSpinBox::valueChanged, this, [this](int n) {
        if (guardBytes_) return;
        guardClusters_ = true;
        bytes_->setValue(static_cast<double>(BytesForClusters(n, data_.bytesPerCluster)));
        guardClusters_ = false;
    });
    connect(bytes_, &QDoubleSpinBox::valueChanged, this, [this](double b) {
        if (guardClusters_) return;
        guardBytes_ = true;
        // The cluster count from `ClustersForBytes` is capped at INT_MAX to fit the spin box.
        clusters_->setValue(static_cast<int>(std::min<std::int64_t>(
            ClustersForBytes(static_cast<std::int64_t>(b), data_.bytesPerCluster), INT_MAX)));
        guardBytes_ = false;
    });
}

void TClusterSaveForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ok_->setFocus();
}

void TClusterSaveForm::accept() {
    ui::CommitTypedNumbers(this);
    // An out-of-range first cluster keeps the dialog open with the error shown and the field
    // selected for retyping.
    if (const std::string problem = first_->rangeProblem("First cluster"); !problem.empty()) {
        port_.error(problem);
        first_->setFocus();
        first_->selectAll();
        return;
    }
    data_.firstCluster = first_->value();
    data_.clusters = clusters_->value();
    data_.maxBytes = static_cast<std::int64_t>(bytes_->value());
    // With no button checked, checkedId is -1 and mode 0 is used.
    data_.advance = static_cast<AdvanceMode>(std::max(0, advance_->checkedId()));
    QDialog::accept();
}

// --- TFileOverwriteForm ---

TFileOverwriteForm::TFileOverwriteForm(FileOverwriteData& request, QWidget* parent) : QDialog(parent), data_(request) {
    setObjectName(QStringLiteral("TFileOverwriteForm"));
    setWindowTitle(Q(request.fileName));
    ui::MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(tr("File Already Exists"), this);
    auto* bl = new QVBoxLayout(box);
    option_ = new QButtonGroup(box);
    const char* items[] = {"Overwrite file", "Append to end of file"};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(items[i]), box);
        option_->addButton(b, i);
        bl->addWidget(b);
    }
    // Overwrite, id 0, is the default; append is id 1.
    option_->button(0)->setChecked(true);
    layout->addWidget(box);
    ui::AddOkCancel(this, layout);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFileOverwriteForm::accept() {
    // -1 (nothing checked) becomes 0.
    data_.option = std::max(0, option_->checkedId());
    QDialog::accept();
}

// Each dialog is built on the stack per request, and its result is true only when accepted. The
// directory-format dialog always reports true. The lambdas keep references to `port` and
// `settings`, which must outlive these registrations.
void RegisterFatReadForms(ui::QtUiPort& port, shared::FatSettings& settings) {
    port.registerDialog(kSectorSaveDialog, [](QWidget* parent, ui::DialogData& d) {
        TSectorSaveForm form(static_cast<SectorSaveData&>(d), parent);
        return form.exec() == QDialog::Accepted;
    });
    port.registerDialog(kClusterSaveDialog, [&port](QWidget* parent, ui::DialogData& d) {
        TClusterSaveForm form(static_cast<ClusterSaveData&>(d), port, parent);
        return form.exec() == QDialog::Accepted;
    });
    port.registerDialog(kFileOverwriteDialog, [](QWidget* parent, ui::DialogData& d) {
        TFileOverwriteForm form(static_cast<FileOverwriteData&>(d), parent);
        return form.exec() == QDialog::Accepted;
    });
    port.registerDialog(kDirFormatDialog, [&port, &settings](QWidget* parent, ui::DialogData& d) {
        TDirFormatForm form(static_cast<DirFormatData&>(d), port,
                            {&settings.DirFormatWidth, &settings.DirFormatHeight, &settings.DirFormatMaximized}, parent);
        form.exec();
        return true;
    });
}

}  // namespace tw::fat
