/*
 * Builds the search dialogs and the results window and registers them with the port by name.
 * SearchFormBase lays out the search-string group and OK/Cancel, then copies the caller's request
 * into the fields. On OK it checks the text and then the subclass's fields before store() writes
 * them back; Cancel also stores. TResultsForm is set as the SearchResults' view. began shows it,
 * statusChanged brings in new lines through ResultsListModel at most every 50 ms, and ended hides
 * it. runModal later shows it modally so the user can pick an item.
 */
#include "shared/ui/search_forms.h"

#include "shared/ui/dialog_buttons.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/small_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace tw::ui {
namespace {

// Reads the std::string as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Adds a titled group of radio buttons to `into`. Ids run from 0 in the order of `items`, so
// checkedId() maps straight back to the index stored in the request. The group box owns the button
// group.
QButtonGroup* RadioGroup(QWidget* parent, QBoxLayout* into, const QString& title, std::initializer_list<const char*> items) {
    auto* box = new QGroupBox(title, parent);
    auto* l = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    int id = 0;
    for (const char* item : items) {
        auto* b = new QRadioButton(QString::fromLatin1(item), box);
        group->addButton(b, id++);
        l->addWidget(b);
    }
    into->addWidget(box);
    return group;
}

}  // namespace

// --- SearchFormBase ---

SearchFormBase::SearchFormBase(search::SearchDialogData& request, UiPort& port, QWidget* parent)
    : QDialog(parent), data_(request), port_(port) {
    setWindowTitle(Q(request.caption));
    MakeSmallDialog(this);
}

// The subclass constructors call this after building their own widgets, which go below the search
// group. It creates the dialog's layout, so it is called once per dialog.
void SearchFormBase::build(QWidget* extra) {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(tr("Search string"), this);
    auto* g = new QVBoxLayout(group);
    edit_ = new QLineEdit(group);
    edit_->setObjectName(QStringLiteral("SearchEdit"));
    edit_->setMinimumWidth(320);
    g->addWidget(edit_);
    auto* boxes = new QHBoxLayout;
    case_ = new QCheckBox(tr("Case sensitive"), group);
    case_->setObjectName(QStringLiteral("CaseSensitive"));
    hex_ = new QCheckBox(tr("Hex bytes"), group);
    hex_->setObjectName(QStringLiteral("HexBytes"));
    boxes->addWidget(case_);
    boxes->addWidget(hex_);
    boxes->addStretch();
    g->addLayout(boxes);
    layout->addWidget(group);
    if (extra) layout->addWidget(extra);
    ok_ = AddOkCancel(this, layout);
    ok_->setObjectName(QStringLiteral("OkBtn"));

    // While loading_ is set, HexBytesClick ignores toggles, so copying the request in does not
    // rewrite the text.
    loading_ = true;
    edit_->setText(QString::fromUtf8(data_.text.c_str()));
    hex_->setChecked(data_.hexBytes);
    // With hex bytes on, case sensitivity is shown off and disabled, whatever the request holds,
    // matching what HexBytesClick does on a click.
    case_->setChecked(data_.caseSensitive && !data_.hexBytes);
    case_->setEnabled(!data_.hexBytes);
    loading_ = false;
    // Connected only after the initial setChecked, so loading a hex request does not convert its
    // text a second time.
    connect(hex_, &QCheckBox::toggled, this, [this](bool on) { HexBytesClick(on); });
    // The dialog keeps the size its layout asks for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Turning hex on rewrites the typed text as HexFormOf its UTF-8 bytes and forces case sensitivity
// off. Turning hex off clears the text rather than converting it back.
void SearchFormBase::HexBytesClick(bool checked) {
    if (loading_) return;
    if (checked) {
        const QByteArray bytes = edit_->text().toUtf8();
        edit_->setText(Q(search::HexFormOf(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))));
        case_->setChecked(false);
        case_->setEnabled(false);
    } else {
        case_->setEnabled(true);
        edit_->clear();
    }
}

void SearchFormBase::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The FAT module's dialogs start on Ok, the NTFS module's on the search text.
    if (data_.ntfs) edit_->setFocus();
    else ok_->setFocus();
}

// Writes the fields back into the caller's request. The subclass overrides call this first and
// then add their own fields.
void SearchFormBase::store() {
    data_.text = edit_->text().toStdString();
    data_.hexBytes = hex_->isChecked();
    data_.caseSensitive = case_->isChecked();
}

// Numbers still being typed are committed first. Then the text is checked against maxPatternBytes,
// then the subclass's field ranges. Any problem shows an error and returns without storing, so the
// dialog stays open.
void SearchFormBase::accept() {
    CommitTypedNumbers(this);
    const std::string text = edit_->text().toStdString();
    if (auto problem = search::SearchStringProblem(text, hex_->isChecked(), data_.maxPatternBytes)) {
        port_.error(*problem);
        return;
    }
    if (const std::string problem = fieldProblem(); !problem.empty()) {
        port_.error(problem);
        return;
    }
    store();
    QDialog::accept();
}

// Cancel still stores the fields, so the request keeps what was typed for the next search.
void SearchFormBase::reject() {
    store();
    QDialog::reject();
}

// --- TFileSearchForm ---

TFileSearchForm::TFileSearchForm(search::SearchDialogData& request, UiPort& port, QWidget* parent)
    : SearchFormBase(request, port, parent) {
    setObjectName(QStringLiteral("TFileSearchForm"));
    auto* extra = new QWidget(this);
    auto* l = new QVBoxLayout(extra);
    l->setContentsMargins(0, 0, 0, 0);
    // Only NTFS requests get "Search in" and slack. Otherwise searchIn_ and slack_ stay null, and
    // store() leaves those request fields alone.
    if (request.ntfs) {
        searchIn_ = RadioGroup(extra, l, tr("Search in"), {"Data attributes only", "All attributes"});
        // Any searchIn other than 1 selects the first button.
        if (auto* b = searchIn_->button(request.searchIn == 1 ? 1 : 0)) b->setChecked(true);
    }
    first_ = new QCheckBox(tr("Find only first match in each file"), extra);
    first_->setObjectName(QStringLiteral("FirstOnly"));
    first_->setChecked(request.firstOnly);
    l->addWidget(first_);
    if (request.ntfs) {
        slack_ = new QCheckBox(tr("Search in slack area also"), extra);
        slack_->setChecked(request.searchSlack);
        l->addWidget(slack_);
    }
    build(extra);
}

void TFileSearchForm::store() {
    SearchFormBase::store();
    data_.firstOnly = first_->isChecked();
    // checkedId() is -1 when no button is checked; that is stored as 0.
    if (searchIn_) data_.searchIn = std::max(0, searchIn_->checkedId());
    if (slack_) data_.searchSlack = slack_->isChecked();
}

// --- TAttrSearchForm ---

TAttrSearchForm::TAttrSearchForm(search::SearchDialogData& request, UiPort& port, QWidget* parent)
    : SearchFormBase(request, port, parent) {
    setObjectName(QStringLiteral("TAttrSearchForm"));
    auto* extra = new QWidget(this);
    auto* l = new QVBoxLayout(extra);
    l->setContentsMargins(0, 0, 0, 0);
    first_ = new QCheckBox(tr("Find only first match in attribute"), extra);
    first_->setObjectName(QStringLiteral("FirstOnly"));
    first_->setChecked(request.firstOnly);
    l->addWidget(first_);
    slack_ = new QCheckBox(tr("Search attribute slack"), extra);
    slack_->setObjectName(QStringLiteral("SearchSlack"));
    slack_->setChecked(request.searchSlack);
    l->addWidget(slack_);
    build(extra);
}

void TAttrSearchForm::store() {
    SearchFormBase::store();
    data_.firstOnly = first_->isChecked();
    data_.searchSlack = slack_->isChecked();
}

// --- TClusterSearchForm ---

TClusterSearchForm::TClusterSearchForm(search::ClusterSearchDialogData& request, UiPort& port, QWidget* parent)
    : SearchFormBase(request, port, parent), cluster_(request) {
    setObjectName(QStringLiteral("TClusterSearchForm"));
    auto* extra = new QWidget(this);
    auto* l = new QVBoxLayout(extra);
    l->setContentsMargins(0, 0, 0, 0);
    // The range fields exist only for withRange requests. Otherwise they stay null, store() skips
    // them and fieldProblem() reports nothing.
    if (request.withRange) {
        auto* range = new QFormLayout;
        // The valid first cluster runs from 2 to lastCluster, with a floor of 2: a lastCluster of
        // 0 gives the range 2 to 2.
        firstCluster_ = new RangeSpinBox(extra, "FirstCluster", 2, std::max<std::int64_t>(request.lastCluster, 2));
        // A request value below 2 shows as 2. A value above lastCluster is shown as it is, and OK
        // refuses it through fieldProblem().
        firstCluster_->setValue(static_cast<int>(std::clamp<std::int64_t>(request.firstCluster, 2, INT_MAX)));
        nClusters_ = new RangeSpinBox(extra, "NClusters", 1, INT_MAX);
        nClusters_->setValue(static_cast<int>(std::clamp<std::int64_t>(request.clusters, 1, INT_MAX)));
        range->addRow(tr("First cluster"), firstCluster_);
        range->addRow(tr("Number of clusters"), nClusters_);
        l->addLayout(range);
        advance_ = RadioGroup(extra, l, tr("Advance cluster to"), {"Next in FAT", "Next in Chain", "Next Unused"});
        // The stored index is clamped to the three buttons, so an advance of 5 selects "Next
        // Unused".
        if (auto* b = advance_->button(std::clamp(request.advance, 0, 2))) b->setChecked(true);
    }
    first_ = new QCheckBox(tr("Find only first match in each cluster"), extra);
    first_->setObjectName(QStringLiteral("FirstOnly"));
    first_->setChecked(request.firstOnly);
    across_ = new QCheckBox(tr("Allow string to cross cluster boundaries"), extra);
    across_->setObjectName(QStringLiteral("Across"));
    across_->setChecked(request.across);
    l->addWidget(first_);
    l->addWidget(across_);
    build(extra);
}

// Only the first cluster is checked: the count field's valid range ends at INT_MAX, which is also
// its spin-box top.
std::string TClusterSearchForm::fieldProblem() {
    return firstCluster_ ? firstCluster_->rangeProblem("First cluster") : std::string();
}

void TClusterSearchForm::store() {
    SearchFormBase::store();
    cluster_.firstOnly = first_->isChecked();
    cluster_.across = across_->isChecked();
    if (firstCluster_) cluster_.firstCluster = firstCluster_->value();
    if (nClusters_) cluster_.clusters = nClusters_->value();
    if (advance_) cluster_.advance = std::max(0, advance_->checkedId());
}

// --- ResultsListModel ---

ResultsListModel::ResultsListModel(const search::SearchResults& results, QObject* parent)
    : QAbstractListModel(parent), results_(results) {}

// Shows every line the results hold right now, at once.
void ResultsListModel::reset() {
    beginResetModel();
    shown_ = static_cast<int>(results_.lines().size());
    endResetModel();
}

// When the results hold fewer lines than are shown, the list is rebuilt. Otherwise only the new
// rows are announced: with 10 shown and 14 held, rows 10 to 13 are inserted.
void ResultsListModel::flush() {
    const int now = static_cast<int>(results_.lines().size());
    if (now < shown_) {
        reset();
        return;
    }
    if (now == shown_) return;
    beginInsertRows({}, shown_, now - 1);
    shown_ = now;
    endInsertRows();
}

int ResultsListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

QVariant ResultsListModel::data(const QModelIndex& index, int role) const {
    // Rows past shown_ are not served, even if the results already hold them, so the view only
    // sees rows it was told about.
    if (!index.isValid() || index.row() >= shown_) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(results_.lines()[static_cast<std::size_t>(index.row())]);
    // With uniform item sizes this one hint sets every row's width and so the horizontal scroll
    // extent. An invalid size, as after began, leaves the default.
    if (role == Qt::SizeHintRole && rowSize_.isValid()) return rowSize_;
    return {};
}

// --- TResultsForm ---

TResultsForm::TResultsForm(search::SearchResults& results, UiPort& port, search::LineModule module, bool sizeable,
                           QWidget* parent)
    : QDialog(parent), results_(results), port_(port), module_(module) {
    setObjectName(QStringLiteral("TResultsForm"));
    setWindowTitle(tr("Search Results"));
    // The title bar has no close button unless the window is sizeable.
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (sizeable) flags |= Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    auto* layout = new QVBoxLayout(this);
    panel_ = new QLabel(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel_->setMinimumHeight(panel_->fontMetrics().height() + 8);
    panel_->setTextFormat(Qt::PlainText);
    layout->addWidget(panel_);
    layout->addWidget(new QLabel(tr("Search results:"), this));
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("ListBox1"));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    list_->setFont(fixed);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideNone);
    model_ = new ResultsListModel(results_, this);
    list_->setModel(model_);
    // Lets eventFilter turn Enter in the list into "Locate Item".
    list_->installEventFilter(this);
    layout->addWidget(list_, 1);
    const QFontMetrics fm(fixed);
    // The list starts at least 72 'x' widths wide and 16 lines high in the fixed font.
    charWidth_ = QFontMetricsF(fixed).horizontalAdvance(QLatin1Char('x'));
    list_->setMinimumSize(static_cast<int>(charWidth_ * 72), fm.height() * 16);

    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(tr("Save to file"), this);
    save_->setObjectName(QStringLiteral("SaveBtn"));
    locate_ = new QPushButton(tr("Locate Item"), this);
    locate_->setObjectName(QStringLiteral("LocateBtn"));
    stop_ = new QPushButton(tr("Stop Search"), this);
    stop_->setObjectName(QStringLiteral("StopBtn"));
    // With no auto-default button, Enter in the window presses none of them.
    for (QPushButton* b : {save_, locate_, stop_}) b->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(save_);
    buttons->addWidget(locate_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(save_, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
    connect(locate_, &QPushButton::clicked, this, [this] { LocateBtnClick(); });
    connect(stop_, &QPushButton::clicked, this, [this] { StopBtnClick(); });
    connect(list_, &QListView::doubleClicked, this, [this] {
        if (locate_->isEnabled()) LocateBtnClick();
    });
    // The fixed window takes its layout's size. The sizeable one starts at the size hint, which
    // applyKeptSize may change.
    if (!sizeable) {
        adjustSize();
        setFixedSize(sizeHint());
    } else {
        resize(sizeHint());
    }
    // Registers as the results' view. The destructor clears it only if the view is still this
    // window.
    results_.setView(this);
    updateButtons();
}

TResultsForm::~TResultsForm() {
    if (results_.view() == this) results_.setView(nullptr);
}

// While a scan runs, only Stop works. Once it has finished, Save and Locate are enabled and Stop
// becomes Close.
void TResultsForm::updateButtons() {
    const bool done = results_.finished();
    stop_->setText(done ? tr("Close") : tr("Stop Search"));
    save_->setEnabled(done);
    locate_->setEnabled(done);
}

void TResultsForm::applyExtent() {
    // Every row as wide as the longest line: the list's horizontal extent.
    const int width = static_cast<int>(std::ceil(static_cast<double>(results_.longest() + 1) * charWidth_));
    model_->setRowSize(QSize(width, list_->fontMetrics().height() + 2));
}

// The row size is cleared until ended measures the new lines. processEvents paints the window
// before the scan takes over the thread.
void TResultsForm::began() {
    panel_->clear();
    model_->setRowSize({});
    model_->reset();
    updateButtons();
    sinceUpdate_.start();
    show();
    raise();
    QApplication::processEvents();
}

void TResultsForm::statusChanged(const std::string& text) {
    // A scan reports every file or cluster; the screen follows at a human pace.
    if (sinceUpdate_.isValid() && sinceUpdate_.elapsed() < kStatusIntervalMs) return;
    sinceUpdate_.restart();
    panel_->setText(QString::fromStdString(text));
    model_->flush();
    // Handling events here lets a Stop click reach results_.stop() while the scan runs.
    QApplication::processEvents();
}

// Lines are picked up in batches by flush(), not one at a time.
void TResultsForm::lineAdded(const std::string&) {}

// Shows the final status, widens the rows to the longest line, shows all lines and hides the
// window. runModal shows it again.
void TResultsForm::ended() {
    panel_->setText(QString::fromStdString(results_.statusText()));
    applyExtent();
    model_->reset();
    updateButtons();
    hide();
}

// located_ is cleared, so an earlier pick is not returned again. `located` is written only when
// the dialog is accepted, and the result is true only when an item was located.
bool TResultsForm::runModal(std::optional<search::LocatedItem>* located) {
    located_.reset();
    applyExtent();
    model_->flush();
    const bool ok = exec() == QDialog::Accepted;
    if (ok && located) *located = located_;
    return ok && located_.has_value();
}

// A width or height of 0 keeps the current size. normalSize_ is set here so it is right even if
// the window is never resized.
void TResultsForm::applyKeptSize(int width, int height, bool maximized) {
    if (width > 0 && height > 0) resize(width, height);
    normalSize_ = size();
    maximizeOnShow_ = maximized;
}

void TResultsForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Sizes while maximized or minimized are not recorded, so normalSize_ keeps the restored size.
    if (!isMaximized() && !isMinimized()) normalSize_ = size();
}

void TResultsForm::showEvent(QShowEvent* event) {
    // Maximizing happens only on the first showing after applyKeptSize asked for it.
    if (maximizeOnShow_) {
        maximizeOnShow_ = false;
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    QDialog::showEvent(event);
    updateButtons();
    stop_->setFocus();
}

// A press during a scan only asks the results to stop and relabels the button; the window stays. A
// press after the scan has finished closes it.
void TResultsForm::StopBtnClick() {
    if (!results_.finished()) {
        results_.stop();
        stop_->setText(tr("Close"));
        return;
    }
    QDialog::reject();
}

void TResultsForm::SaveBtnClick() {
    FileChoice choice;
    choice.title = "Save results";
    choice.defaultExt = "txt";
    choice.filter = "Text files (*.txt)|*.txt|All files (*.*)|*.*";
    choice.overwritePrompt = true;
    const auto path = port_.chooseSaveFile(choice);
    if (!path) return;
    std::string why;
    // why receives SaveResults' reason and is shown after the path.
    if (!search::SaveResults(results_, *path, &why)) port_.error("Error writing to " + *path + "\r\r" + why);
}

void TResultsForm::LocateBtnClick() {
    const QModelIndex current = list_->currentIndex();
    // When no row is selected, LocateRow gets -1.
    const int row = current.isValid() && list_->selectionModel()->isSelected(current) ? current.row() : -1;
    const search::LocateOutcome out = search::LocateRow(results_, row, module_);
    // Without an item, the outcome's message is shown and the window stays open.
    if (!out.item) {
        port_.information(out.message);
        return;
    }
    located_ = out.item;
    accept();
}

void TResultsForm::closeEvent(QCloseEvent* event) {
    // Only a finished search may be closed.
    if (!results_.finished()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TResultsForm::reject() {
    // Escape is ignored until the search has finished.
    if (results_.finished()) QDialog::reject();
}

bool TResultsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (locate_->isEnabled()) LocateBtnClick();
            // Enter is swallowed even when Locate is disabled, so it never reaches the dialog's
            // own key handling.
            return true;  // Enter is consumed
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Each search dialog is built on the stack for each run and edits the caller's data in place. The
// port is captured by reference, so it must outlive the registrations.
void RegisterSearchDialogs(QtUiPort& port, TResultsForm* results) {
    port.registerDialog(search::kFileSearchDialog, [&port](QWidget* parent, DialogData& d) {
        TFileSearchForm form(static_cast<search::SearchDialogData&>(d), port, parent);
        return form.exec() == QDialog::Accepted;
    });
    port.registerDialog(search::kAttrSearchDialog, [&port](QWidget* parent, DialogData& d) {
        TAttrSearchForm form(static_cast<search::SearchDialogData&>(d), port, parent);
        return form.exec() == QDialog::Accepted;
    });
    port.registerDialog(search::kClusterSearchDialog, [&port](QWidget* parent, DialogData& d) {
        TClusterSearchForm form(static_cast<search::ClusterSearchDialogData&>(d), port, parent);
        return form.exec() == QDialog::Accepted;
    });
    // The QPointer turns a deleted results window into a false result instead of a dangling call.
    QPointer<TResultsForm> form(results);
    port.registerDialog(search::kResultsDialog, [form](QWidget*, DialogData& d) {
        auto& data = static_cast<search::ResultsDialogData&>(d);
        return form && form->runModal(&data.located);
    });
}

}  // namespace tw::ui
