/*
 * Builds the "Unused Cluster Wipe" dialog on top of a ClusterRangeEditor and carries its result
 * back to the caller. Every accepted change in the first, last or total field or the entire-drive
 * box goes to the editor inside edited. The editor's values are then written back into every
 * control by showRange, with their signals blocked, so one edit never sets off another. run seeds
 * the editor through FormShow, runs the dialog modally and, on OK, copies the editor's range and
 * unused count, the method and the verify choice into the caller's ClusterWipeData.
 */
#include "fat/app/window/cluster_wipe_form.h"

#include "shared/ui/qt_ui_port.h"
#include "shared/ui/range_spin_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tw::fat {

TClusterWipeForm::TClusterWipeForm(ui::UiPort& port, QWidget* parent) : ui::WipeDialog(parent), port_(port) {
    setObjectName(QStringLiteral("TClusterWipeForm"));
    setWindowTitle(QStringLiteral("Unused Cluster Wipe"));
    panel_ = addPanel("WipePanel");
    QFont normal = panel_->font();
    normal.setBold(false);
    panel_->setFont(normal);
    auto* range = new QGroupBox(QStringLiteral("Cluster Range"), this);
    auto* form = new QFormLayout(range);
    // Builds one labelled spin box in the range group, wide enough for ten digits plus a fixed
    // margin for its arrows.
    auto spin = [&](const char* name, const char* label, int minimum) {
        auto* s = new ui::RangeSpinBox(range, name, minimum, minimum);
        s->setAccelerated(true);
        s->setMinimumWidth(s->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 30);
        form->addRow(QString::fromLatin1(label), s);
        return s;
    };
    first_ = spin("FirstCluster", "First cluster", 0);
    last_ = spin("LastCluster", "Last cluster", 0);
    // The total field starts at 1, which matches the lower bound of 1 that showRange gives it.
    total_ = spin("TotalCount", "Total count", 1);
    entire_ = new QCheckBox(QStringLiteral("Use entire drive"), range);
    entire_->setObjectName(QStringLiteral("EntireDrive"));
    form->addRow(entire_);
    body()->addWidget(range);
    methods_ = new ui::WipeMethodGroup(QStringLiteral("Wipe Method"), 2, this);
    body()->addWidget(methods_);
    verify_ = new QCheckBox(QStringLiteral("Verify final pass"), this);
    body()->addWidget(verify_);
    finish(false);

    // A number outside its field's range stays as typed, unlinked, for OK to name.
    connect(first_, &QSpinBox::valueChanged, this, [this](int v) {
        // Only values inside the field's valid range reach the editor. The setValue calls in
        // showRange never arrive here, because its QSignalBlocker holds these signals.
        if (first_->valid()) edited([&] { editor_.FirstClusterChange(v); });
    });
    connect(last_, &QSpinBox::valueChanged, this, [this](int v) {
        if (last_->valid()) edited([&] { editor_.LastClusterChange(v); });
    });
    connect(total_, &QSpinBox::valueChanged, this, [this](int v) {
        if (total_->valid()) edited([&] { editor_.TotalCountChange(v); });
    });
    // clicked fires only on a user click, not on setChecked, so the checkbox cannot loop back
    // through showRange.
    connect(entire_, &QCheckBox::clicked, this, [this](bool on) { edited([&] { editor_.EntireDriveClick(on); }); });
}

// Runs one editor change under a wait cursor, then refreshes every control from the editor so the
// linked fields agree. The edit runs at once, so lambdas may capture locals by reference.
template <typename Edit>
void TClusterWipeForm::edited(Edit edit) {
    // Counting a large range takes a moment.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    edit();
    QApplication::restoreOverrideCursor();
    showRange();
}

void TClusterWipeForm::showRange() {
    const QSignalBlocker a(first_), b(last_), c(total_), d(entire_);
    // The highest cluster index is clusterLimit minus 1, never below 0. A limit of 1000 gives
    // 0..999 for first and last and 1..1000 for total; a limit of 0 gives 0..0 and 1..1.
    const int top = static_cast<int>(std::max<std::int64_t>(0, editor_.clusterLimit() - 1));
    first_->setValidRange(0, top);
    last_->setValidRange(0, top);
    total_->setValidRange(1, std::max<std::int64_t>(1, editor_.clusterLimit()));
    first_->setValue(static_cast<int>(editor_.first()));
    last_->setValue(static_cast<int>(editor_.last()));
    total_->setValue(static_cast<int>(editor_.total()));
    entire_->setChecked(editor_.entireDrive());
    panel_->setText(QString::fromStdString(editor_.panelText()));
}

// The entire-drive choice reaches the editor before FormShow(clusterLimit). Only the last step
// runs inside edited, so the controls refresh once, after both steps.
void TClusterWipeForm::FormShow(std::int64_t clusterLimit, ClusterRangeEditor::Counter count, bool entireDrive) {
    editor_.setCounter(std::move(count));
    if (entireDrive) editor_.EntireDriveClick(true);
    edited([&] { editor_.FormShow(clusterLimit); });
}

void TClusterWipeForm::accept() {
    ui::CommitTypedNumbers(this);
    // Fields are checked in screen order, and only the first out-of-range one is reported. It gets
    // the focus with its text selected, and the dialog stays open.
    for (const auto& [field, label] : {std::pair{first_, "First cluster"}, {last_, "Last cluster"}, {total_, "Total count"}})
        if (const std::string problem = field->rangeProblem(label); !problem.empty()) {
            port_.error(problem);
            field->setFocus();
            field->selectAll();
            return;
        }
    ui::WipeDialog::accept();
}

// Results are read from the editor, not the spin boxes. accept has already refused any field
// holding a number outside its range.
bool TClusterWipeForm::run(ClusterWipeData& choice) {
    FormShow(choice.clusterLimit, choice.countUnused, choice.entireDrive);
    if (exec() != QDialog::Accepted) return false;
    choice.first = editor_.first();
    choice.last = editor_.last();
    choice.unused = editor_.unused();
    choice.method = methods_->method();
    choice.verify = verify_->isChecked();
    return true;
}

// The QPointer keeps one form for the whole run and allows a new one to be built if that form is
// destroyed. Later calls reuse it with the parent it was first given.
void RegisterFatWipeDialogs(ui::QtUiPort& port) {
    ui::RegisterWipeDialogs(port, ui::WipeModule::Fat);
    port.registerDialog(kClusterWipeDialog, [&port](QWidget* parent, ui::DialogData& d) {
        static QPointer<TClusterWipeForm> form;
        if (!form) form = new TClusterWipeForm(port, parent);
        return form->run(static_cast<ClusterWipeData&>(d));
    });
}

}  // namespace tw::fat
