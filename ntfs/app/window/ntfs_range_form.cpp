/*
 * Modal dialog that edits a `ClusterRangeData` in place through a reference. Each field change
 * applies the data's own rule and then `load()` writes every value back into the fields.
 * `loading_` makes the change handlers return early while `load()` sets the fields, so the rules
 * never run on their own output. `accept` commits what was typed, checks the range and stays open
 * on a problem. `RegisterClusterRangeDialog` makes a new form for each request of
 * `kClusterRangeDialog`.
 */
#include "ntfs/app/window/ntfs_range_form.h"

#include "shared/ui/qt_ui_port.h"
#include "shared/ui/range_spin_box.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace tw::ntfs {

TClusterRangeForm::TClusterRangeForm(ClusterRangeData& range, tw::ui::UiPort& port, QWidget* parent)
    : QDialog(parent), data_(range), port_(port) {
    setObjectName(QStringLiteral("TClusterRangeForm"));
    setWindowTitle(QString::fromStdString(range.caption));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Every spin box tops out at INT_MAX. The count's minimum is 1, so a range always has at least
    // one cluster.
    auto spin = [this](const char* name, int minimum) {
        auto* s = new tw::ui::RangeSpinBox(this, name, minimum, INT_MAX);
        s->setMinimumWidth(140);
        return s;
    };
    first_ = spin("FirstCluster", 0);
    last_ = spin("LastCluster", 0);
    count_ = spin("NClusters", 1);
    maxBytes_ = new QLineEdit(this);
    maxBytes_->setObjectName(QStringLiteral("MaxBytes"));
    form->addRow(tr("First cluster"), first_);
    form->addRow(tr("Last cluster"), last_);
    form->addRow(tr("Total clusters"), count_);
    form->addRow(tr("Max total bytes"), maxBytes_);
    layout->addLayout(form);
    entire_ = new QCheckBox(tr("Select entire drive"), this);
    entire_->setObjectName(QStringLiteral("EntireDrive"));
    layout->addWidget(entire_);
    auto* box = new QGroupBox(tr("Clusters to include:"), this);
    box->setObjectName(QStringLiteral("IncludeRG"));
    auto* boxLayout = new QVBoxLayout(box);
    include_ = new QButtonGroup(this);
    const char* kinds[] = {"All clusters", "Allocated only", "Unallocated only"};
    // The button ids 0 to 2 double as `RangeInclude` values: `load()` and `accept()` convert
    // between them by cast, so their order must match the enum's.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(tr(kinds[i]), box);
        include_->addButton(b, i);
        boxLayout->addWidget(b);
    }
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(tr("Ok"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("OkBtn"));
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // A field's value, once the user leaves it or presses Enter, brings the others in line; the
    // byte limit follows the count unless the user is in it.
    auto changed = [this](auto rule) {
        return [this, rule](auto value) {
            if (loading_) return;
            // The rule may rewrite the byte limit from the new count. The text saved here is put
            // back while the user is in the byte field, so `load()` does not overwrite what they
            // are typing.
            const std::string typed = data_.maxBytes;
            rule(value);
            if (maxBytes_->hasFocus()) data_.maxBytes = typed;
            load();
        };
    };
    connect(first_, &QSpinBox::valueChanged, this, changed([this](int v) { data_.setFirst(v); }));
    connect(last_, &QSpinBox::valueChanged, this, changed([this](int v) { data_.setLast(v); }));
    connect(count_, &QSpinBox::valueChanged, this, changed([this](int v) { data_.setCount(v); }));
    connect(maxBytes_, &QLineEdit::editingFinished, this, [this] { commitMaxBytes(); });
    connect(entire_, &QCheckBox::toggled, this, [this](bool on) {
        if (loading_) return;
        data_.setEntireDrive(on);
        load();
    });
    load();
}

void TClusterRangeForm::load() {
    loading_ = true;
    first_->setValue(static_cast<int>(std::clamp<std::int64_t>(data_.firstCluster, 0, INT_MAX)));
    last_->setValue(static_cast<int>(std::clamp<std::int64_t>(data_.lastCluster, 0, INT_MAX)));
    count_->setValue(static_cast<int>(std::clamp<std::int64_t>(data_.clusters, 1, INT_MAX)));
    // The text is set only when it differs, so an unchanged field is left alone.
    if (maxBytes_->text().toStdString() != data_.maxBytes) maxBytes_->setText(QString::fromStdString(data_.maxBytes));
    entire_->setChecked(data_.entireDrive);
    // "Select entire drive" greys out the four range fields; the include choice is enabled only by
    // `includeEnabled`.
    for (QWidget* w : std::initializer_list<QWidget*>{first_, last_, count_, maxBytes_}) w->setEnabled(!data_.entireDrive);
    // An include value with no matching button leaves the current choice as it is.
    if (auto* b = include_->button(static_cast<int>(data_.include))) b->setChecked(true);
    for (QAbstractButton* b : include_->buttons()) b->setEnabled(data_.includeEnabled);
    loading_ = false;
}

void TClusterRangeForm::commitMaxBytes() {
    const std::string text = maxBytes_->text().toStdString();
    // `editingFinished` also fires when the field loses focus unedited; text equal to the data's
    // does not re-run the rule.
    if (loading_ || text == data_.maxBytes) return;
    data_.setMaxBytes(text);
    load();
}

void TClusterRangeForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ok_->setFocus();
}

// Spin-box text still being typed is committed first, then the byte limit; the choice is read only
// after both, so the check sees everything entered. With no button checked (-1), the include value
// becomes 0.
void TClusterRangeForm::accept() {
    tw::ui::CommitTypedNumbers(this);
    commitMaxBytes();
    data_.include = static_cast<RangeInclude>(std::max(0, include_->checkedId()));
    // On a problem the dialog reports it and stays open with the data as edited.
    if (auto problem = ClusterRangeProblem(data_)) {
        port_.error(*problem);
        return;
    }
    data_.includeEnabled = true;
    QDialog::accept();
}

// The factory casts the dialog data, so every request under this key must pass a
// `ClusterRangeData`. A new form is made per request and returns true only on Ok.
void RegisterClusterRangeDialog(tw::ui::QtUiPort& port) {
    port.registerDialog(kClusterRangeDialog, [&port](QWidget* parent, tw::ui::DialogData& d) {
        TClusterRangeForm form(static_cast<ClusterRangeData&>(d), port, parent);
        return form.exec() == QDialog::Accepted;
    });
}

}  // namespace tw::ntfs
