/*
 * Builds the Qt dialogs that ask for wipe choices. WipeDialog is the common base: a modal,
 * fixed-size dialog whose vertical layout subclasses fill before calling finish(), which adds Ok
 * and Cancel and chooses the focus button. Each form's run() shows the panel text, executes the
 * dialog and, only on acceptance, copies the choices into the request data. RegisterWipeDialogs
 * registers a kept form per dialog name for the module. Each form is created on its first request
 * and reused, so its method and check boxes keep their last state.
 */
#include "shared/ui/wipe_forms.h"

#include "shared/ui/qt_ui_port.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tw::ui {
namespace {

QLabel* BoldText(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

}  // namespace

// --- WipeMethodGroup ---

WipeMethodGroup::WipeMethodGroup(const QString& title, int columns, QWidget* parent) : QGroupBox(title, parent) {
    setObjectName(QStringLiteral("WipeMethod"));
    auto* grid = new QGridLayout(this);
    // Rows are the method count divided by the columns, rounded up. For instance, 7 methods in 2
    // columns give 4 rows, and method 5 lands at row 1 of column 1.
    const int rows = (wipe::kMethodCount + columns - 1) / columns;
    for (int m = 0; m < wipe::kMethodCount; ++m) {
        buttons_[m] = new QRadioButton(QString::fromLatin1(wipe::WipeMethodName(m)), this);
        // Items go down the first column, then the second, as a radio group lays them out.
        grid->addWidget(buttons_[m], m % rows, m / rows);
    }
    // Simple is checked by default.
    buttons_[wipe::kSimple]->setChecked(true);
}

int WipeMethodGroup::method() const {
    for (int m = 0; m < wipe::kMethodCount; ++m)
        if (buttons_[m]->isChecked()) return m;
    // With no button checked, Simple is reported.
    return wipe::kSimple;
}

void WipeMethodGroup::setMethod(int method) {
    // An out-of-range method is ignored and the current selection stays.
    if (method >= 0 && method < wipe::kMethodCount) buttons_[method]->setChecked(true);
}

// --- WipeDialog ---

WipeDialog::WipeDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// body() is the QVBoxLayout made in the constructor; finish() casts it to QBoxLayout and relies on
// that.
QLayout* WipeDialog::body() const { return layout(); }

QLabel* WipeDialog::addPanel(const char* objectName) {
    auto* panel = BoldText(QString(), this);
    panel->setObjectName(QString::fromLatin1(objectName));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    panel->setMargin(6);
    panel->setMinimumWidth(300);
    body()->addWidget(panel);
    return panel;
}

// Call finish() once, after all other widgets, so the buttons come last. Until then focus_ is null
// and showEvent sets no focus.
void WipeDialog::finish(bool focusCancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    ok_ = new QPushButton(tr("Ok"), this);
    cancel_ = new QPushButton(tr("Cancel"), this);
    ok_->setObjectName(QStringLiteral("OkBtn"));
    cancel_->setObjectName(QStringLiteral("CancelBtn"));
    ok_->setDefault(true);
    cancel_->setAutoDefault(false);
    row->addWidget(ok_);
    row->addWidget(cancel_);
    static_cast<QBoxLayout*>(body())->addLayout(row);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    focus_ = focusCancel ? cancel_ : ok_;
}

void WipeDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the screen, as these dialogs are placed.
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    if (focus_) focus_->setFocus();
}

// --- TFileWipeForm ---

TFileWipeForm::TFileWipeForm(bool ntfs, QWidget* parent) : WipeDialog(parent) {
    setObjectName(QStringLiteral("TFileWipeForm"));
    setWindowTitle(QStringLiteral("File Wipe"));
    panel_ = addPanel("WipePanel");
    auto* warning = new QLabel(QStringLiteral("WARNING: Wiped files are permanently erased and cannot be recovered."), this);
    warning->setWordWrap(true);
    body()->addWidget(warning);
    methods_ = new WipeMethodGroup(QStringLiteral("Wipe Method"), 1, this);
    body()->addWidget(methods_);
    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    auto* v = new QVBoxLayout(options);
    verify_ = new QCheckBox(QStringLiteral("Verify final pass"), options);
    readOnly_ = new QCheckBox(QStringLiteral("Wipe read-only files"), options);
    // The purge label depends on the module: file record for NTFS, directory entry otherwise.
    purge_ = new QCheckBox(ntfs ? QStringLiteral("Purge file record") : QStringLiteral("Purge directory entry"), options);
    v->addWidget(verify_);
    v->addWidget(readOnly_);
    v->addWidget(purge_);
    body()->addWidget(options);
    // Focus on Cancel: a wipe is not started by a stray Enter.
    finish(true);
}

// The panel text is set on every run because the form is reused. On cancel the request data stays
// as it was.
bool TFileWipeForm::run(wipe::FileWipeData& choice) {
    panel_->setText(QString::fromStdString(choice.panel));
    if (exec() != QDialog::Accepted) return false;
    choice.method = methods_->method();
    choice.verify = verify_->isChecked();
    choice.wipeReadOnly = readOnly_->isChecked();
    choice.purge = purge_->isChecked();
    return true;
}

// --- TFSMethodForm ---

TFSMethodForm::TFSMethodForm(QWidget* parent) : WipeDialog(parent) {
    setObjectName(QStringLiteral("TFSMethodForm"));
    setWindowTitle(QStringLiteral("Wipe Free Space"));
    body()->addWidget(BoldText(QStringLiteral("WARNING: Wiping free space prevents recovery of erased files."), this));
    methods_ = new WipeMethodGroup(QStringLiteral("Wipe method"), 2, this);
    body()->addWidget(methods_);
    finish(false);
}

bool TFSMethodForm::run(wipe::FreeSpaceMethodData& choice) {
    if (exec() != QDialog::Accepted) return false;
    choice.method = methods_->method();
    return true;
}

// --- MethodVerifyForm, TSlackWipeForm, TWipeMethodForm ---

MethodVerifyForm::MethodVerifyForm(const char* objectName, const QString& caption, const QString& note, QWidget* parent)
    : WipeDialog(parent) {
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(caption);
    panel_ = addPanel("WipePanel");
    if (!note.isEmpty()) {
        auto* label = new QLabel(note, this);
        label->setWordWrap(true);
        body()->addWidget(label);
    }
    methods_ = new WipeMethodGroup(QStringLiteral("Wipe method"), 2, this);
    body()->addWidget(methods_);
    verify_ = new QCheckBox(QStringLiteral("Verify Final Pass"), this);
    body()->addWidget(verify_);
    finish(false);
}

bool MethodVerifyForm::ask(const std::string& panel, int* method, bool* verify) {
    panel_->setText(QString::fromStdString(panel));
    if (exec() != QDialog::Accepted) return false;
    *method = methods_->method();
    *verify = verify_->isEnabled() && verify_->isChecked();
    return true;
}

TSlackWipeForm::TSlackWipeForm(QWidget* parent)
    : MethodVerifyForm("TSlackWipeForm", QStringLiteral("Slack Wipe"),
                       QStringLiteral("NOTE:  Slack is the area between the end of a file's data and the end of the file's last cluster."),
                       parent) {}

bool TSlackWipeForm::run(wipe::SlackWipeData& choice) { return ask(choice.panel, &choice.method, &choice.verify); }

TWipeMethodForm::TWipeMethodForm(QWidget* parent) : MethodVerifyForm("TWipeMethodForm", QStringLiteral("Wipe Method"), {}, parent) {}

bool TWipeMethodForm::run(wipe::WipeMethodData& choice) {
    setWindowTitle(QString::fromStdString(choice.caption));
    // An operation that never verifies shows the box unchecked and disabled for its own run only:
    // the next operation finds the box as the user left it.
    const bool wasChecked = verify()->isChecked(), wasEnabled = verify()->isEnabled();
    if (!choice.verifyEnabled) {
        verify()->setChecked(false);
        verify()->setEnabled(false);
    }
    const bool ok = ask(choice.panel, &choice.method, &choice.verify);
    if (!choice.verifyEnabled) {
        verify()->setChecked(wasChecked);
        verify()->setEnabled(wasEnabled);
    }
    return ok;
}

// --- Registration ---

namespace {

// One form per dialog for the whole run, made on first use.
template <typename Form, typename Data, typename... Args>
void RegisterKept(QtUiPort& port, const char* name, Args... args) {
    port.registerDialog(name, [args...](QWidget* parent, DialogData& d) {
        // One QPointer per registered dialog. If the form is destroyed, for example with its
        // parent, the pointer becomes null and the next request builds a new form. Later requests
        // reuse the form and ignore their own parent.
        static QPointer<Form> form;
        if (!form) form = new Form(args..., parent);
        return form->run(static_cast<Data&>(d));
    });
}

}  // namespace

void RegisterWipeDialogs(QtUiPort& port, WipeModule module) {
    // Both modules get the file wipe. NTFS adds the wipe-method form, and FAT adds the free-space
    // and slack forms.
    const bool ntfs = module == WipeModule::Ntfs;
    RegisterKept<TFileWipeForm, wipe::FileWipeData>(port, wipe::kFileWipeDialog, ntfs);
    if (ntfs) {
        RegisterKept<TWipeMethodForm, wipe::WipeMethodData>(port, wipe::kWipeMethodDialog);
    } else {
        RegisterKept<TFSMethodForm, wipe::FreeSpaceMethodData>(port, wipe::kFreeSpaceMethodDialog);
        RegisterKept<TSlackWipeForm, wipe::SlackWipeData>(port, wipe::kSlackWipeDialog);
    }
}

}  // namespace tw::ui
