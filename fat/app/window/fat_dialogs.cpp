/*
 * Builds the FAT window's small modal dialogs and registers them with the UI port by name,
 * together with the shared filter, preferences and hex converter dialogs. Each registered function
 * casts the port's DialogData to the struct that goes with its name. Most return true only when
 * the dialog was accepted; the hex converter and About dialogs always return true. The FAT picker
 * and the starting-cluster form write the user's choice into their request inside accept, so the
 * caller reads it after a true return.
 */
#include "fat/app/window/fat_dialogs.h"

#include "shared/ui/filter_form.h"
#include "shared/ui/pref_form.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/small_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw::fat {

TFATPickForm::TFATPickForm(FatPickData& request, QWidget* parent) : QDialog(parent), data_(request) {
    setWindowTitle(QStringLiteral("File Allocation Table"));
    tw::ui::MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select a FAT table:"), this));
    list_ = new QComboBox(this);
    // Items are numbered from 1, one per FAT copy; a count of 0 leaves the list empty.
    for (int i = 1; i <= request.count; ++i) list_->addItem(QStringLiteral("FAT #%1").arg(i));
    list_->setCurrentIndex(0);
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFATPickForm::accept() {
    // currentIndex counts from 0, so the first item gives chosen 1. An empty list gives -1, and
    // chosen becomes 0.
    data_.chosen = list_->currentIndex() + 1;
    QDialog::accept();
}

TClusterStartForm::TClusterStartForm(ClusterStartData& request, QWidget* parent) : QDialog(parent), data_(request) {
    setWindowTitle(QStringLiteral("Select Starting Cluster"));
    tw::ui::MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QString::fromStdString(request.fileName), this);
    name->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    layout->addWidget(new QLabel(QStringLiteral("Select True Starting Cluster Here"), this));
    start_ = new QComboBox(this);
    start_->setObjectName(QStringLiteral("StartCB"));
    // The combo items are in the same order as candidates, so a combo index is also an index into
    // candidates.
    for (std::int64_t c : request.candidates) start_->addItem(QString::number(c));
    start_->setCurrentIndex(0);
    layout->addWidget(start_);
    auto* text = new QPlainTextEdit(QString::fromLatin1(kClusterStartText), this);
    text->setReadOnly(true);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setMinimumSize(380, 140);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(QStringLiteral("Ok"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok_->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Each change of selection asks the caller to show that candidate. Index -1 and a missing
    // callback are skipped.
    connect(start_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && data_.showCluster) data_.showCluster(data_.candidates[static_cast<std::size_t>(i)]);
    });
}

// The index connection is made after the items are added, so the first candidate is shown here,
// when the dialog appears. Focus goes to Ok so that Enter accepts.
void TClusterStartForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (data_.showCluster && !data_.candidates.empty()) data_.showCluster(data_.candidates.front());
    ok_->setFocus();
}

void TClusterStartForm::accept() {
    // chosen is an index into candidates, held at 0 when nothing is current.
    data_.chosen = static_cast<std::size_t>(std::max(0, start_->currentIndex()));
    QDialog::accept();
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    tw::ui::MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Tarnwick"), this);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 6);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    for (const char* line : {"Version 5.03", "FAT Module"}) {
        auto* l = new QLabel(QString::fromLatin1(line), this);
        l->setAlignment(Qt::AlignCenter);
        layout->addWidget(l);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    setMinimumWidth(260);
}

void RegisterFatWindowDialogs(ui::QtUiPort& port) {
    // Built on the stack for each call, so every run starts from the request it is given.
    port.registerDialog(kFatPickDialog, [](QWidget* parent, ui::DialogData& d) {
        TFATPickForm form(static_cast<FatPickData&>(d), parent);
        return form.exec() == QDialog::Accepted;
    });
    port.registerDialog(kClusterStartDialog, [](QWidget* parent, ui::DialogData& d) {
        TClusterStartForm form(static_cast<ClusterStartData&>(d), parent);
        return form.exec() == QDialog::Accepted;
    });
    // The caller supplies the filter form; with none, nothing is shown and false is returned.
    port.registerDialog(kFilterDialog, [](QWidget*, ui::DialogData& d) {
        auto& data = static_cast<FilterDialogData&>(d);
        return data.form && data.form->exec() == QDialog::Accepted;
    });
    port.registerDialog(kPreferencesDialog, [](QWidget* parent, ui::DialogData& d) {
        auto& data = static_cast<PreferencesData&>(d);
        // Without settings there is nothing to edit, so no form is shown and false is returned.
        if (!data.settings) return false;
        ui::TFatPrefForm form(*data.settings, parent);
        return form.exec() == QDialog::Accepted;
    });
    port.registerDialog(kHexConverterDialog, [](QWidget* parent, ui::DialogData&) {
        // Kept for the whole run, so it shows the last numbers again.
        static QPointer<ui::THexForm> form;
        if (!form) form = new ui::THexForm(parent);
        // The exec result is ignored, because the converter has no choice to hand back.
        form->exec();
        return true;
    });
    port.registerDialog(kAboutDialog, [](QWidget* parent, ui::DialogData&) {
        // Built fresh on each call and closed by its single OK button.
        TAboutForm form(parent);
        form.exec();
        return true;
    });
}

}  // namespace tw::fat
