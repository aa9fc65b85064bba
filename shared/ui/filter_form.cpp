/*
 * Qt forms of the file list filter. TFilterForm shows one field button and one value panel per
 * filter field, plus a combo of saved filters. Activating a button runs an editor that asks
 * through the UiPort, either for plain text or through a dialog named by a constant that
 * RegisterFilterDialogs maps to one of the small forms here. Each small form edits a
 * FilterValueData or FilterRangeData passed by reference and writes it back only in accept. The
 * panel texts are the filter's values: Ok turns them into the active filter. Saved filters are
 * loaded in the constructor and stored in the destructor.
 */
#include "shared/ui/filter_form.h"

#include "shared/settings_store.h"
#include "shared/ui/dialog_buttons.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/small_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace tw::filter;

namespace tw::ui {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Builds the form on the stack over the port's data, cast to the form's data type; a mismatched
// type throws std::bad_cast. Reports true only when the form was accepted.
template <class Form, class Data>
QtUiPort::DialogRunner Runner() {
    return [](QWidget* parent, DialogData& data) {
        Form form(dynamic_cast<Data&>(data), parent);
        return form.exec() == QDialog::Accepted;
    };
}

// Qt input-mask form of a date format: every letter a digit place.
QString DateMask(const std::string& format) {
    QString mask;
    for (char c : format) mask += std::isalpha(static_cast<unsigned char>(c)) ? QChar('0') : QChar(c);
    return mask + ";_";
}

// Empty digit places of a date take `fill` ('0' in the low edit, '9' in the high edit).
std::string FillDate(const QString& shown, char fill) {
    std::string s = shown.toStdString();
    for (char& c : s)
        if (c == '_' || c == ' ') c = fill;
    return s;
}

}  // namespace

// Each dialog name gets a runner for its form and data type; only the double form takes range
// data.
void RegisterFilterDialogs(QtUiPort& port) {
    port.registerDialog(kFilterTypeDialog, Runner<TFilterTypeForm, FilterValueData>());
    port.registerDialog(kFilterStatusDialog, Runner<TFilterStatusForm, FilterValueData>());
    port.registerDialog(kFilterDoubleDialog, Runner<TFilterDoubleForm, FilterRangeData>());
    port.registerDialog(kFilterAttrDialog, Runner<TFilterAttrForm, FilterValueData>());
    port.registerDialog(kFilterFlagsDialog, Runner<TFilterFlagsForm, FilterValueData>());
    port.registerDialog(kFilterNSDialog, Runner<TFilterNSForm, FilterValueData>());
}

// --- FilterFieldButton ---

FilterFieldButton::FilterFieldButton(const QString& caption, int tag, QWidget* parent)
    : QLabel(caption, parent), tag_(tag) {
    // A raised panel label that takes keyboard focus and acts as a button, emitting activated with
    // its tag.
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setFocusPolicy(Qt::StrongFocus);
    setIndent(6);
    setMinimumHeight(fontMetrics().height() + 8);
}

void FilterFieldButton::setBold(bool bold) {
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

void FilterFieldButton::focusInEvent(QFocusEvent* e) {
    setBold(true);
    QLabel::focusInEvent(e);
}
void FilterFieldButton::focusOutEvent(QFocusEvent* e) {
    setBold(false);
    QLabel::focusOutEvent(e);
}
// The frame sinks while the mouse is pressed; activation waits for the release.
void FilterFieldButton::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    setFrameShadow(QFrame::Sunken);
    e->accept();
}
void FilterFieldButton::mouseReleaseEvent(QMouseEvent* e) {
    setFrameShadow(QFrame::Raised);
    e->accept();
    // Releasing outside the label cancels the click.
    if (rect().contains(e->position().toPoint())) emit activated(tag_);
}
void FilterFieldButton::keyPressEvent(QKeyEvent* e) {
    // Return, Enter and Space activate it like a click; other keys go to QLabel.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        e->accept();
        emit activated(tag_);
        return;
    }
    QLabel::keyPressEvent(e);
}

// --- TFilterForm ---

TFilterForm::TFilterForm(FilterModule module, UiPort& port, tw::shared::SettingsStore& store, QWidget* parent)
    : QDialog(parent), module_(module), port_(port), store_(store), saved_(module),
      active_(ActiveFilter::Defaults(module)) {
    setWindowTitle(tr("File List Filter"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(tr("Filter settings"), this);
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    auto* savedLabel = new QLabel(tr("Saved filters:"), group);
    filterBox_ = new QComboBox(group);
    filterBox_->setMinimumWidth(260);
    auto* del = new QPushButton(tr("Delete"), group);
    del->setAutoDefault(false);
    auto* savedRow = new QHBoxLayout;
    savedRow->addWidget(filterBox_, 1);
    savedRow->addWidget(del);
    grid->addWidget(savedLabel, 0, 0);
    grid->addLayout(savedRow, 0, 1);

    // All field buttons share one width, wide enough for "First Record:" plus room for the frame
    // and indent.
    const int buttonWidth = fontMetrics().horizontalAdvance(QStringLiteral("First Record:")) + 36;
    for (int i = 0; i < kFilterFieldCount; ++i) {
        // Tags are 1-based, so the handler below subtracts one to get the field index.
        auto* b = new FilterFieldButton(QString::fromUtf8(FilterCaption(module, i)), i + 1, group);
        b->setFixedWidth(buttonWidth);
        auto* panel = new QLabel(group);
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(4);
        panel->setMinimumWidth(320);
        panel->setMinimumHeight(b->minimumHeight());
        grid->addWidget(b, i + 1, 0);
        grid->addWidget(panel, i + 1, 1);
        buttons_[i] = b;
        panels_[i] = panel;
        connect(b, &FilterFieldButton::activated, this, [this](int tag) { openEditor(tag - 1); });
    }
    auto* saveRow = new QHBoxLayout;
    auto* save = new QPushButton(tr("Save Filter"), group);
    auto* newBtn = new QPushButton(tr("New Filter"), group);
    save->setAutoDefault(false);
    newBtn->setAutoDefault(false);
    saveRow->addStretch();
    saveRow->addWidget(save);
    saveRow->addWidget(newBtn);
    grid->addLayout(saveRow, kFilterFieldCount + 1, 0, 1, 2);
    layout->addWidget(group);

    auto* okRow = new QHBoxLayout;
    okRow->addStretch();
    ok_ = new QPushButton(tr("Ok"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    ok_->setDefault(true);
    cancel->setAutoDefault(false);
    okRow->addWidget(ok_);
    okRow->addWidget(cancel);
    layout->addLayout(okRow);

    // filling_ marks index changes made by code, so the signal loads a saved filter only on the
    // user's choice.
    connect(filterBox_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_) chooseSaved(i);
    });
    connect(del, &QPushButton::clicked, this, &TFilterForm::DeleteBtnClick);
    connect(save, &QPushButton::clicked, this, &TFilterForm::SaveBtnClick);
    connect(newBtn, &QPushButton::clicked, this, &TFilterForm::NewBtnClick);
    connect(ok_, &QPushButton::clicked, this, &TFilterForm::OkBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    saved_.Load(store_);
    fillFilterBox(-1);
}

// Storing in the destructor keeps saves and deletes even when the form is cancelled.
TFilterForm::~TFilterForm() { storeSavedFilters(); }

void TFilterForm::storeSavedFilters() { saved_.Store(store_); }

// Field buttons take Return themselves, so focus starts on Ok and Enter accepts.
void TFilterForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ok_->setFocus();
}

FilterValues TFilterForm::values() const {
    FilterValues v;
    for (int i = 0; i < kFilterFieldCount; ++i) v[i] = panels_[i]->text().toStdString();
    return v;
}

void TFilterForm::setValues(const FilterValues& values) {
    for (int i = 0; i < kFilterFieldCount; ++i) setField(i, values[i]);
}

QString TFilterForm::valueText(int field) const { return panels_[field]->text(); }

void TFilterForm::setField(int field, const std::string& value) { panels_[field]->setText(Q(value)); }

// Clearing and refilling move the index to 0 while filling_ blocks the signal. The explicit
// chooseSaved covers selectLine -1, where the index stays 0 and no signal fires.
void TFilterForm::fillFilterBox(int selectLine) {
    filling_ = true;
    filterBox_->clear();
    filterBox_->addItem(QStringLiteral("<none>"));
    for (const auto& d : saved_.Descriptions()) filterBox_->addItem(Q(d));
    filling_ = false;
    filterBox_->setCurrentIndex(selectLine + 1);
    chooseSaved(selectLine + 1);
}

// Index 0, or any index outside the saved lines, clears every field. Otherwise line comboIndex - 1
// is parsed into field values.
void TFilterForm::chooseSaved(int comboIndex) {
    if (filterBox_->currentIndex() != comboIndex) {
        filling_ = true;
        filterBox_->setCurrentIndex(comboIndex);
        filling_ = false;
    }
    const auto& lines = saved_.lines();
    if (comboIndex <= 0 || comboIndex > static_cast<int>(lines.size())) {
        setValues(FilterValues{});
        return;
    }
    setValues(FilterSpec::Read(module_, lines[comboIndex - 1]).values);
}

void TFilterForm::NewBtnClick() { chooseSaved(0); }

void TFilterForm::SaveBtnClick() {
    std::string description;
    for (;;) {
        const auto answer = port_.inputText("Filter Name", "Enter a description:", description);
        if (!answer) return;
        description = *answer;
        // A "|" would split the saved line; refuse it like the field texts do.
        if (description.find('|') != std::string::npos) {
            port_.error("Illegal character: |");
            continue;
        }
        if (!description.empty() && description != "<none>") break;
    }
    FilterSpec spec;
    spec.description = description;
    spec.values = values();
    // Save gets the index of the filter already named so, or -1; the index it returns is selected
    // in the rebuilt combo.
    const int existing = saved_.Find(description);
    if (existing >= 0 && !port_.confirm("\"" + description + "\" filter already exists. Overwrite it?")) return;
    fillFilterBox(saved_.Save(spec, existing));
}

void TFilterForm::DeleteBtnClick() {
    const int index = filterBox_->currentIndex();
    if (index <= 0) {
        const FilterValues keep = values();
        fillFilterBox(-1);
        setValues(keep);
        return;
    }
    const std::string description = saved_.Descriptions()[index - 1];
    if (!port_.confirm("Delete filter \"" + description + "\"?")) return;
    saved_.Remove(index - 1);
    fillFilterBox(-1);
}

void TFilterForm::OkBtnClick() {
    std::string error;
    // Invalid field texts show the error and keep the dialog open; active_ changes only on
    // success.
    auto filter = BuildActiveFilter(module_, values(), &error);
    if (!filter) {
        port_.error(error);
        return;
    }
    active_ = std::move(*filter);
    accept();
}

void TFilterForm::editText(int field, const char* caption, const char* prompt, bool mask) {
    const auto answer = port_.inputText(caption, prompt, panels_[field]->text().toStdString());
    if (!answer) return;
    if (answer->find('|') != std::string::npos) {
        port_.error("Illegal character: |");
        return;
    }
    // For name masks, "*" and "*.*" match every name and are stored as an empty field, like one
    // never set.
    setField(field, mask && (*answer == "*" || *answer == "*.*") ? std::string() : *answer);
}

void TFilterForm::editRange(int field, const char* caption, const char* lowPrompt, const char* highPrompt) {
    FilterRangeData range;
    range.caption = caption;
    // The three date fields take their prompts from the module's date format instead of the given
    // ones.
    const bool isDate = field == kModified || field == kAccessed || field == kCreated;
    if (isDate) {
        range.dateFormat = DateFormat(module_, field);
        range.lowPrompt = std::string("Earliest date (") + range.dateFormat + ")";
        range.highPrompt = std::string("Latest date (") + range.dateFormat + ")";
    } else {
        range.lowPrompt = lowPrompt;
        range.highPrompt = highPrompt;
    }
    const std::string current = panels_[field]->text().toStdString();
    // An empty field starts from the module's default range; a set one is split back into its low
    // and high parts.
    const TextRange start = current.empty() ? DefaultRange(module_, field) : SplitRange(current);
    range.low = start.low;
    range.high = start.high;
    if (!port_.runDialog(kFilterDoubleDialog, range)) return;
    // Clear empties the field without checking the edits.
    if (range.cleared) {
        setField(field, {});
        return;
    }
    // The checked value, not the raw edits, goes into the field; any warning is shown only after
    // it is stored.
    const RangeCheck check = isDate ? CheckDateRange(range.low, range.high) : CheckNumberRange(range.low, range.high);
    if (!check.ok) {
        port_.error(check.error);
        return;
    }
    setField(field, check.value);
    if (!check.warning.empty()) port_.warning(check.warning);
}

void TFilterForm::editValue(int field, const char* dialog) {
    FilterValueData edit;
    edit.value = panels_[field]->text().toStdString();
    // The field changes only when the dialog is accepted.
    if (port_.runDialog(dialog, edit)) setField(field, edit.value);
}

void TFilterForm::openEditor(int field) {
    // Editing makes the fields a new, unsaved filter; the texts stay.
    if (filterBox_->currentIndex() != 0) {
        filling_ = true;
        filterBox_->setCurrentIndex(0);
        filling_ = false;
    }
    // Some fields mean different things for NTFS: kNumRecords is the parent record, kFirstCluster
    // the namespace and kDosAlias the attribute count. For NTFS, kAttributes opens the flags form
    // instead of the attributes form.
    const bool fat = module_ == FilterModule::Fat;
    switch (field) {
    case kPath: editText(field, "Path Filter", "Path (example: *windows*)", false); break;
    case kName: editText(field, "Name Filter", "Name (*.jpg)", true); break;
    case kType: editValue(field, kFilterTypeDialog); break;
    case kStatus: editValue(field, kFilterStatusDialog); break;
    case kSize: editRange(field, "File Size Filter", "Smallest file size (bytes)", "Largest file size (bytes)"); break;
    case kModified: editRange(field, "Date Modified Filter", "", ""); break;
    case kAccessed: editRange(field, "Date Accessed Filter", "", ""); break;
    case kCreated: editRange(field, "Date Created Filter", "", ""); break;
    case kFirstRecord:
        editRange(field, fat ? "First Record" : "MFT Record", "Smallest record number", "Largest record number");
        break;
    case kNumRecords:
        if (fat) editRange(field, "Number of Records", "Smallest number", "Largest number");
        else editRange(field, "MFT Parent Record", "Smallest parent number", "Largest parent number");
        break;
    case kAttributes: editValue(field, fat ? kFilterAttrDialog : kFilterFlagsDialog); break;
    case kFirstCluster:
        if (fat) editRange(field, "1st Cluster Filter", "Smallest cluster number", "Largest cluster number");
        else editValue(field, kFilterNSDialog);
        break;
    case kDosAlias:
        if (fat) editText(field, "DOS Alias Filter", "DOS Alias (*.JPG)", true);
        else editRange(field, "File Attributes", "Minimum number of attributes", "Maximum number of attributes");
        break;
    default: break;
    }
}

// --- TFilterChoiceForm ---

TFilterChoiceForm::TFilterChoiceForm(const QString& caption, const QString& group, const QStringList& choices,
                                     FilterValueData& values, QWidget* parent)
    : QDialog(parent), data_(values), choices_(choices) {
    setWindowTitle(caption);
    MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(group, this);
    auto* boxLayout = new QVBoxLayout(box);
    // Radio ids are the choice indexes, which accept maps back to the choice texts.
    group_ = new QButtonGroup(this);
    for (int i = 0; i < choices.size(); ++i) {
        auto* r = new QRadioButton(choices[i], box);
        group_->addButton(r, i);
        boxLayout->addWidget(r);
    }
    layout->addWidget(box);
    ok_ = AddOkCancel(this, layout);
    // An empty or unknown value checks the last choice: "Directory" checks index 1, and "" checks
    // "Both".
    const auto current = choices.indexOf(Q(values.value));
    group_->button(static_cast<int>(values.value.empty() || current < 0 ? choices.size() - 1 : current))->setChecked(true);
}

QRadioButton* TFilterChoiceForm::choice(int i) const { return static_cast<QRadioButton*>(group_->button(i)); }

void TFilterChoiceForm::accept() {
    // No checked button gives -1, which also reads as the empty value.
    const int id = group_->checkedId();
    // The last choice ("Both") is the empty value.
    data_.value = id < 0 || id == choices_.size() - 1 ? std::string() : choices_[id].toStdString();
    QDialog::accept();
}

void TFilterChoiceForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ok_->setFocus();
}

TFilterTypeForm::TFilterTypeForm(FilterValueData& values, QWidget* parent)
    : TFilterChoiceForm(tr("Type Filter"), tr("Item type"), {"File", "Directory", "Both"}, values, parent) {}

TFilterStatusForm::TFilterStatusForm(FilterValueData& values, QWidget* parent)
    : TFilterChoiceForm(tr("Status Filter"), tr("Item status"), {"Normal", "Deleted", "Both"}, values, parent) {}

// --- TFilterDoubleForm ---

TFilterDoubleForm::TFilterDoubleForm(FilterRangeData& values, QWidget* parent) : QDialog(parent), data_(values) {
    setWindowTitle(Q(values.caption));
    MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* lowLabel = new QLabel(Q(values.lowPrompt), this);
    low_ = new QLineEdit(this);
    auto* highLabel = new QLabel(Q(values.highPrompt), this);
    high_ = new QLineEdit(this);
    lowLabel->setBuddy(low_);
    highLabel->setBuddy(high_);
    // With a date format, both edits get the digit mask and a monospace font so their places line
    // up.
    if (!values.dateFormat.empty()) {
        const QString mask = DateMask(values.dateFormat);
        low_->setInputMask(mask);
        high_->setInputMask(mask);
        QFont fixed = low_->font();
        fixed.setStyleHint(QFont::Monospace);
        fixed.setFamily(QStringLiteral("monospace"));
        low_->setFont(fixed);
        high_->setFont(fixed);
    }
    low_->setText(Q(values.low));
    high_->setText(Q(values.high));
    // Sized for the longest date-and-time text; the vertical layout gives the high edit the same
    // width.
    low_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("9999-99-99  99:99:99.99")) + 40);
    layout->addWidget(lowLabel);
    layout->addWidget(low_);
    layout->addWidget(highLabel);
    layout->addWidget(high_);
    AddOkCancel(this, layout, &clear_, tr("Clear"));
    // Clear calls QDialog::accept directly, skipping this class's accept, so the edits are not
    // read and only cleared is set.
    connect(clear_, &QPushButton::clicked, this, [this] {
        data_.cleared = true;
        QDialog::accept();
    });
}

void TFilterDoubleForm::accept() {
    data_.cleared = false;
    // Number edits are trimmed. Date edits are read from displayText, where blanks show as "_",
    // and filled with '0' for the low edit and '9' for the high edit.
    if (data_.dateFormat.empty()) {
        data_.low = low_->text().trimmed().toStdString();
        data_.high = high_->text().trimmed().toStdString();
    } else {
        data_.low = FillDate(low_->displayText(), '0');
        data_.high = FillDate(high_->displayText(), '9');
        // The mask's own blanks between date and time are separators, not places.
        const std::string& f = data_.dateFormat;
        for (size_t i = 0; i < f.size() && i < data_.low.size() && i < data_.high.size(); ++i)
            if (f[i] == ' ') data_.low[i] = data_.high[i] = ' ';
    }
    QDialog::accept();
}

void TFilterDoubleForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus starts in the low edit so typing can begin at once.
    low_->setFocus();
}

// --- TriStateRowsForm ---

namespace {
// Makes a row's caption bold while one of its buttons has the focus.
class RowFocusFilter : public QObject {
public:
    RowFocusFilter(QLabel* caption, QObject* parent) : QObject(parent), caption_(caption) {}
    // The event is never consumed: the base filter returns false, so the button still handles its
    // focus change.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            QFont f = caption_->font();
            f.setBold(e->type() == QEvent::FocusIn);
            caption_->setFont(f);
        }
        return QObject::eventFilter(o, e);
    }

private:
    QLabel* caption_;
};
}  // namespace

TriStateRowsForm::TriStateRowsForm(const QString& caption, const QStringList& rows, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    const char* names[] = {"On", "Off", "Both"};
    // Widths are measured in the bold font, so a caption turning bold on focus does not resize the
    // column.
    const int captionWidth = [&] {
        QFont bold = font();
        bold.setBold(true);
        int w = 0;
        for (const QString& r : rows) w = std::max(w, QFontMetrics(bold).horizontalAdvance(r));
        return w + 8;
    }();
    for (int r = 0; r < rows.size(); ++r) {
        auto* label = new QLabel(rows[r], this);
        label->setMinimumWidth(captionWidth);
        grid->addWidget(label, r, 0);
        auto* group = new QButtonGroup(this);
        auto* focus = new RowFocusFilter(label, this);
        // Each row has its own button group with ids 0 for On, 1 for Off and 2 for Both, and
        // starts on Both.
        for (int c = 0; c < 3; ++c) {
            auto* b = new QRadioButton(tr(names[c]), this);
            b->installEventFilter(focus);
            group->addButton(b, c);
            grid->addWidget(b, r, c + 1);
        }
        group->button(2)->setChecked(true);
        groups_.push_back(group);
    }
    // The radio columns stay next to their captions; spare width goes to the right.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);
    ok_ = AddOkCancel(this, layout);
}

TriState TriStateRowsForm::state(int row) const {
    // A row with no checked button reads as Both.
    switch (groups_[row]->checkedId()) {
    case 0: return TriState::On;
    case 1: return TriState::Off;
    default: return TriState::Both;
    }
}

void TriStateRowsForm::setState(int row, TriState s) {
    groups_[row]->button(s == TriState::On ? 0 : s == TriState::Off ? 1 : 2)->setChecked(true);
}

void TriStateRowsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ok_->setFocus();
}

TFilterAttrForm::TFilterAttrForm(FilterValueData& values, QWidget* parent)
    : TriStateRowsForm(tr("Attributes Filter"),
                       {" Archive:", " Directory:", " Volume:", " System:", " Hidden:", " Readonly:"}, parent),
      data_(values) {
    // Row i shows states[i], so the row order must match the order ParseAttrTokens and
    // FormatAttrTokens use.
    const auto states = ParseAttrTokens(values.value);
    for (int i = 0; i < 6; ++i) setState(i, states[i]);
}

void TFilterAttrForm::accept() {
    std::array<TriState, 6> states{};
    for (int i = 0; i < 6; ++i) states[i] = state(i);
    data_.value = FormatAttrTokens(states);
    QDialog::accept();
}

static QStringList FlagCaptions() {
    QStringList rows;
    for (const FlagRow& r : kNtfsFlagRows) rows << QString::fromUtf8(r.caption);
    return rows;
}

TFilterFlagsForm::TFilterFlagsForm(FilterValueData& values, QWidget* parent)
    : TriStateRowsForm(tr("Flags Filter"), FlagCaptions(), parent), data_(values) {
    const FlagMasks m = ParseFlagMasks(values.value);
    for (int i = 0; i < 13; ++i) {
        const std::uint16_t bit = kNtfsFlagRows[i].bit;
        // A bit set in the on mask shows On, even when the off mask also has it.
        setState(i, (m.on & bit) ? TriState::On : (m.off & bit) ? TriState::Off : TriState::Both);
    }
    auto* clear = new QPushButton(tr("Clear"), this);
    clear->setAutoDefault(false);
    // Clear goes to the left of the Ok and Cancel row, the last item AddOkCancel added to the
    // layout.
    if (auto* row = qobject_cast<QHBoxLayout*>(layout()->itemAt(layout()->count() - 1)->layout()))
        row->insertWidget(0, clear);
    connect(clear, &QPushButton::clicked, this, &TFilterFlagsForm::ClearBtnClick);
}

// Sets every row to Both and accepts, which stores masks with no bits set.
void TFilterFlagsForm::ClearBtnClick() {
    for (int i = 0; i < rowCount(); ++i) setState(i, TriState::Both);
    accept();
}

void TFilterFlagsForm::accept() {
    FlagMasks m;
    for (int i = 0; i < 13; ++i) {
        if (state(i) == TriState::On) m.on |= kNtfsFlagRows[i].bit;
        if (state(i) == TriState::Off) m.off |= kNtfsFlagRows[i].bit;
    }
    data_.value = FormatFlagMasks(m);
    QDialog::accept();
}

// --- TFilterNSForm ---

TFilterNSForm::TFilterNSForm(FilterValueData& values, QWidget* parent) : QDialog(parent), data_(values) {
    setWindowTitle(tr("Namespace Filter"));
    MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    // A checked box is a namespace that is kept; the stored value lists the unchecked ones as
    // excluded. "&&" shows a single "&", since a lone "&" marks a shortcut letter.
    const char* names[] = {"POSIX (0)", "Win32 (1)", "DOS (2)", "Win32 && DOS (3)", "<none> ( )"};
    const auto excluded = ParseNamespaceExcluded(values.value);
    for (int i = 0; i < 5; ++i) {
        boxes_[i] = new QCheckBox(tr(names[i]), this);
        boxes_[i]->setChecked(!excluded[i]);
        layout->addWidget(boxes_[i]);
    }
    ok_ = AddOkCancel(this, layout);
}

void TFilterNSForm::accept() {
    std::array<bool, 5> excluded{};
    for (int i = 0; i < 5; ++i) excluded[i] = !boxes_[i]->isChecked();
    data_.value = FormatNamespaceExcluded(excluded);
    QDialog::accept();
}

void TFilterNSForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ok_->setFocus();
}

}  // namespace tw::ui
