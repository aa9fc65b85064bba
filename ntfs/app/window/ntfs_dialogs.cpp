/*
 * Builds the NTFS window's own dialogs (a read-only report viewer, a target-file picker with an
 * overwrite or append choice, and the About box) and registers them by name with the Qt UI port,
 * alongside shared dialogs. Each runner gets a `DialogData`, casts it to the type its name
 * expects, runs a modal dialog and copies any results back into the data. The target, filter and
 * preference runners return whether the dialog was accepted; the text viewer, report, hex and
 * About runners always return true.
 */
#include "ntfs/app/window/ntfs_dialogs.h"

#include <algorithm>

#include "ntfs/app/commands/reports.h"
#include "ntfs/app/commands/undelete.h"
#include "ntfs/app/commands/text_view.h"
#include "shared/ui/dialog_buttons.h"
#include "shared/ui/filter_form.h"
#include "shared/ui/pref_form.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/view_forms.h"
#include "shared/ui/small_dialog.h"
#include "shared/ui/wipe_forms.h"

#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tw::ntfs {

TReportForm::TReportForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Results"));
    // Adds a maximise button and a system menu to the dialog's title bar.
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint);
    setSizeGripEnabled(true);
    resize(618, 457);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    memo_ = new QPlainTextEdit(this);
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The fixed-pitch font, no wrapping and always-on scroll bars keep column-aligned report lines
    // intact, however long they are.
    memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Stretch 1 gives the memo all the height left above the 43-pixel button panel.
    layout->addWidget(memo_, 1);
    auto* panel = new QWidget(this);
    panel->setFixedHeight(43);
    auto* row = new QHBoxLayout(panel);
    ok_ = new QPushButton(tr("Ok"), panel);
    ok_->setFixedSize(79, 20 + 6);
    ok_->setDefault(true);
    // Stretch on both sides keeps the button centred whatever the panel's width.
    row->addStretch();
    row->addWidget(ok_);
    row->addStretch();
    layout->addWidget(panel);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void TReportForm::setReport(const QString& caption, const QString& text) {
    setWindowTitle(caption);
    QString t = text;
    // CR LF is replaced before lone CR, so a CR LF pair does not become two breaks. For example,
    // "a\r\nb\rc\r\n" becomes "a\nb\nc\n", then "a\nb\nc" after the chop. Only one trailing break
    // is removed.
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    if (t.endsWith('\n')) t.chop(1);
    memo_->setPlainText(t);
}

void TReportForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus goes to Ok each time the dialog is shown, so Enter closes it.
    ok_->setFocus();
}

void TReportForm::keyPressEvent(QKeyEvent* event) {
    // Escape closes the dialog as accepted, where `QDialog` would reject it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

TTargetForm::TTargetForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Select Target File"));
    tw::ui::MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Target file"), this));
    auto* row = new QHBoxLayout;
    edit_ = new QLineEdit(this);
    edit_->setMinimumWidth(320);
    auto* browse = new QPushButton(tr("Browse"), this);
    browse->setAutoDefault(false);
    row->addWidget(edit_, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    auto* group = new QGroupBox(tr("If target exists:"), this);
    auto* g = new QHBoxLayout(group);
    overwrite_ = new QRadioButton(tr("Overwrite it"), group);
    append_ = new QRadioButton(tr("Append it"), group);
    overwrite_->setChecked(true);
    g->addWidget(overwrite_);
    g->addWidget(append_);
    layout->addWidget(group);
    tw::ui::AddOkCancel(this, layout);  // "Ok" runs the accept() below
    connect(browse, &QPushButton::clicked, this, &TTargetForm::BrowseBtnClick);
}

void TTargetForm::accept() {
    // A path of only spaces counts as none, and the dialog stays open.
    if (edit_->text().trimmed().isEmpty()) {
        QMessageBox::critical(this, tr("Error"), tr("No target file specified"));
        return;
    }
    QDialog::accept();
}

void TTargetForm::BrowseBtnClick() {
    // Starts from the current text. The question of an existing file is left to this dialog's own
    // overwrite or append choice. A cancelled file dialog returns an empty path and leaves the
    // edit unchanged.
    const QString path = QFileDialog::getSaveFileName(this, tr("Select target file"), edit_->text(), QString(), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty()) edit_->setText(path);
}

void TTargetForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    edit_->setFocus();
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About"));
    tw::ui::MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* product = new QLabel(tr("Tarnwick"), this);
    QFont big = product->font();
    // The product label is drawn bold at twice the dialog font's point size.
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    product->setFont(big);
    product->setAlignment(Qt::AlignCenter);
    product->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    product->setMinimumSize(240, 60);
    layout->addWidget(product);
    for (const char* line : {"Version 5.03", "NTFS Module"}) {
        auto* l = new QLabel(tr(line), this);
        l->setAlignment(Qt::AlignCenter);
        layout->addWidget(l);
    }
    auto* ok = new QPushButton(tr("Ok"), this);
    ok->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addStretch();
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void RegisterNtfsWindowDialogs(tw::ui::QtUiPort& qt) {
    // `TTextViewForm`: the internal text viewer with its select-all and copy commands.
    qt.registerDialog(kTextViewDialog, [&qt](QWidget* parent, tw::ui::DialogData& d) {
        // `static_cast` does no check, so the caller must pass `TextViewData` under this name. The
        // other runners use `dynamic_cast`, which on a reference throws `std::bad_cast` when the
        // type is wrong.
        auto& data = static_cast<TextViewData&>(d);
        // A width or height of 0 or less falls back to 621 by 399. The form gets `geometry` by
        // pointer.
        tw::ui::ViewerGeometry geometry{data.width > 0 ? data.width : 621, data.height > 0 ? data.height : 399,
                                        data.maximized};
        {
            // The form is scoped to this block, so `geometry` is copied back into `data` only
            // after the form has been destroyed.
            tw::ui::TIntViewForm form(data.caption, data.text, &geometry, parent, &qt);
            form.setObjectName(QStringLiteral("TTextViewForm"));
            QFont font = form.Editor()->font();
            // For example, a font size of 0 becomes 6 and 20 becomes 12.
            font.setPointSize(std::clamp(data.fontSize, 6, 12));
            form.Editor()->setFont(font);
            form.exec();
        }
        data.width = geometry.width;
        data.height = geometry.height;
        data.maximized = geometry.maximized;
        return true;
    });
    // The file wipe and method dialogs of the purge and wipes.
    tw::ui::RegisterWipeDialogs(qt, tw::ui::WipeModule::Ntfs);
    // "View": the viewer list and the choice of program.
    tw::ui::RegisterViewDialog(qt);
    qt.registerDialog(kReportDialog, [](QWidget* parent, tw::ui::DialogData& d) {
        auto& dlg = dynamic_cast<ReportData&>(d);
        TReportForm form(parent);
        form.setReport(QString::fromStdString(dlg.caption), QString::fromStdString(dlg.text));
        form.exec();
        return true;
    });
    qt.registerDialog(kTargetDialog, [](QWidget* parent, tw::ui::DialogData& d) {
        auto& dlg = dynamic_cast<TargetData&>(d);
        TTargetForm form(parent);
        form.targetFileEdit()->setText(QString::fromStdString(dlg.path));
        // Cancel returns false and leaves `path` and `append` as they were.
        if (form.exec() != QDialog::Accepted) return false;
        // The path is stored trimmed; `append` is true only when "Append it" was chosen.
        dlg.path = form.targetFileEdit()->text().trimmed().toStdString();
        dlg.append = form.appendButton()->isChecked();
        return true;
    });
    qt.registerDialog(kFilterDialog, [](QWidget*, tw::ui::DialogData& d) {
        auto& dlg = dynamic_cast<FilterDialogData&>(d);
        // Runs the caller's own filter form and ignores `parent`.
        return dlg.form->exec() == QDialog::Accepted;
    });
    qt.registerDialog(kPrefDialog, [](QWidget* parent, tw::ui::DialogData& d) {
        auto& dlg = dynamic_cast<PrefDialogData&>(d);
        // The form works on the settings that `dlg.settings` points to, so that pointer must be
        // set.
        tw::ui::TNtfsPrefForm form(*dlg.settings, parent);
        return form.exec() == QDialog::Accepted;
    });
    qt.registerDialog(kHexDialog, [](QWidget* parent, tw::ui::DialogData&) {
        // One hex form is kept across calls in a static `QPointer`. It is made with the first
        // caller's parent and made again only after it has been deleted, which sets the pointer to
        // null; later parents are not used.
        static QPointer<tw::ui::THexForm> form;
        if (!form) form = new tw::ui::THexForm(parent);
        form->exec();
        return true;
    });
    qt.registerDialog(kAboutDialog, [](QWidget* parent, tw::ui::DialogData&) {
        TAboutBox box(parent);
        box.exec();
        return true;
    });
    // The shared filter dialogs are registered last.
    tw::ui::RegisterFilterDialogs(qt);
}

}  // namespace tw::ntfs
