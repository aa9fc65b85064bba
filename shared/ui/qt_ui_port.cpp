/*
 * Implements the UI port in Qt: message boxes, input and file dialogs, named dialogs registered at
 * run time, and a progress window. The port creates the TProcessForm on first use and keeps it.
 * While that form is visible, questionParent makes it the parent of every question. Long commands
 * call beginProgress, then update through setProgress* while polling cancelled(), and finally call
 * endProgress. Since they run on the GUI thread, processEvents and pause keep the windows painted.
 */
#include "shared/ui/qt_ui_port.h"

#include "shared/ui/filter_form.h"
#include "shared/ui/tip_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace tw::ui {

// QString::fromStdString reads the bytes as UTF-8.
static QString Q(const std::string& s) { return QString::fromStdString(s); }

static QLabel* BoldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont bold = l->font();
    bold.setBold(true);
    l->setFont(bold);
    return l;
}

// --- TProcessForm ---

TProcessForm::TProcessForm(QWidget* parent) : QDialog(parent) {
    // The title is replaced on each begin; an empty caption there restores this text.
    setWindowTitle(tr("Process"));
    // Kept above the main window as its transient (QtUiPort::beginProgress), not above every
    // window: the questions asked while it is up must come above it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Modeless, so beginProgress returns at once and the caller's work goes on while the window
    // stays up.
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    panel_ = new QLabel(this);
    panel_->setObjectName("ProcessPanel");
    panel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel_->setAlignment(Qt::AlignCenter);
    panel_->setMinimumWidth(320);
    panel_->setMinimumHeight(panel_->fontMetrics().height() + 10);
    QFont bold = panel_->font();
    bold.setBold(true);
    panel_->setFont(bold);
    layout->addWidget(panel_);
    values_ = new QFormLayout;
    layout->addLayout(values_);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setVisible(false);
    layout->addWidget(bar_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addStretch();
    layout->addLayout(buttons);
    // The window resizes itself to fit as value and bar rows are added or removed.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The flag is only read through cancelled(). Disabling the button makes a second click
    // impossible.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        cancelled_ = true;
        cancel_->setEnabled(false);
    });
}

// Resets the form for reuse by the next job: the flag, the button, the text, the main bar and all
// value and bar rows.
void TProcessForm::begin(const QString& caption, const QString& text) {
    cancelled_ = false;
    cancel_->setEnabled(true);
    setWindowTitle(caption.isEmpty() ? tr("Process") : caption);
    panel_->setText(text);
    bar_->setValue(0);
    bar_->setVisible(false);
    while (values_->rowCount() > 0) values_->removeRow(0);
    // The maps are cleared after the rows are removed, because removeRow deletes the row widgets
    // the maps point to.
    valueLabels_.clear();
    bars_.clear();
    panel_->setVisible(true);
}

void TProcessForm::setPanelVisible(bool visible) { panel_->setVisible(visible); }

QLabel* TProcessForm::valueLabel(const QString& label) const {
    auto it = valueLabels_.find(label);
    return it == valueLabels_.end() ? nullptr : it->second;
}

QProgressBar* TProcessForm::bar(const QString& label) const {
    auto it = bars_.find(label);
    return it == bars_.end() ? nullptr : it->second.first;
}

// Out-of-range values are clamped: 150 shows as 100% and -5 as 0%.
void TProcessForm::setBar(const QString& label, int percent) {
    percent = std::clamp(percent, 0, 100);
    auto it = bars_.find(label);
    // The first call for a label adds its row; later calls update that same bar and percentage
    // text.
    if (it == bars_.end()) {
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* b = new QProgressBar(row);
        b->setRange(0, 100);
        b->setTextVisible(false);
        b->setMinimumWidth(220);
        auto* pct = new QLabel(row);
        // Room for "100%", so the bar does not move as the number grows.
        pct->setMinimumWidth(pct->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
        pct->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(b, 1);
        h->addWidget(pct);
        values_->addRow(BoldLabel(label, this), row);
        it = bars_.emplace(label, std::make_pair(b, pct)).first;
    }
    // Skips setValue when the value is unchanged, to avoid repainting.
    if (it->second.first->value() != percent) it->second.first->setValue(percent);
    it->second.second->setText(QStringLiteral("%1%").arg(percent));
}

void TProcessForm::setText(const QString& text) {
    panel_->setText(text);
}

// The main bar stays hidden after begin until the first position is set.
void TProcessForm::setPosition(int percent) {
    bar_->setVisible(true);
    if (bar_->value() != percent) bar_->setValue(std::clamp(percent, 0, 100));
}

// Each distinct label gets one row, in the order of first use.
void TProcessForm::setValue(const QString& label, const QString& value) {
    auto it = valueLabels_.find(label);
    if (it == valueLabels_.end()) {
        auto* v = new QLabel(value, this);
        values_->addRow(BoldLabel(label, this), v);
        valueLabels_[label] = v;
    } else {
        it->second->setText(value);
    }
}

// Closing the window counts as cancel, but the window stays open until endProgress hides it.
void TProcessForm::closeEvent(QCloseEvent* event) {
    cancelled_ = true;
    event->ignore();
}

// Escape also only sets the flag; the base reject, which would hide the dialog, is not called.
void TProcessForm::reject() { cancelled_ = true; }

// --- QtUiPort ---

QtUiPort::QtUiPort(QWidget* mainWindow) : main_(mainWindow) {
    // The filter dialogs are available from construction on; others are added through
    // registerDialog.
    RegisterFilterDialogs(*this);
}

QtUiPort::~QtUiPort() { delete process_; }

void QtUiPort::registerDialog(const std::string& name, DialogRunner runner) {
    // Registering a name again replaces the earlier runner.
    dialogs_[name] = std::move(runner);
}

TProcessForm* QtUiPort::processForm() {
    // Not a child of the main window: commands disable that window while they run, which would
    // disable a child's Cancel button as well. The port owns it instead.
    if (!process_) process_ = new TProcessForm(nullptr);
    return process_;
}

// Turns "Text|*.txt;*.log|All|*.*" into "Text (*.txt *.log);;All (*)". A last name with no pattern
// part is dropped.
QString QtUiPort::QtFilter(const std::string& filter) {
    const QStringList parts = Q(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        if (patterns.trimmed() == "*.*") patterns = "*";
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out.join(";;");
}

QWidget* QtUiPort::questionParent() const {
    // While a progress window is up the main window is disabled under it: a question belongs to
    // the progress window, so that it opens above it, centred on it, and takes the mouse.
    if (process_ && process_->isVisible()) return process_;
    return main_;
}

MessageResult QtUiPort::message(const std::string& caption, const std::string& text, MessageIcon icon,
                                MessageButtons buttons) {
    QMessageBox box(questionParent());
    box.setWindowTitle(Q(caption));
    box.setText(Q(DisplayText(text)));
    switch (icon) {
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MessageButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MessageButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // A window manager cuts a title that is wider than its box ("Infor...tion"): the box is made
    // as wide as the title in a bold title-bar font plus room for the title bar's buttons.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 160;
    // The spacer row spans all columns, so its width becomes the box's minimum width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    // Escape or the title-bar close returns no listed button. It maps to No for YesNo, which has
    // no Cancel, and to Cancel otherwise.
    switch (box.exec()) {
    case QMessageBox::Ok: return MessageResult::Ok;
    case QMessageBox::Yes: return MessageResult::Yes;
    case QMessageBox::No: return MessageResult::No;
    default: return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Cancel;
    }
}

std::optional<int> QtUiPort::offer(const std::string& caption, const std::string& text,
                                   const std::vector<std::string>& choices) {
    QMessageBox box(questionParent());
    box.setWindowTitle(Q(caption));
    box.setText(Q(DisplayText(text)));
    box.setIcon(QMessageBox::Information);
    std::vector<QAbstractButton*> buttons;
    for (const std::string& c : choices) buttons.push_back(box.addButton(Q(c), QMessageBox::ActionRole));
    // Close is the escape button, so Escape, Close and the title-bar close all leave no choice
    // matched and give nullopt.
    box.setEscapeButton(box.addButton(QMessageBox::Close));
    box.exec();
    // The index returned is the choice's position in `choices`.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return std::nullopt;
}

std::optional<std::string> QtUiPort::inputText(const std::string& caption, const std::string& prompt,
                                               const std::string& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(questionParent(), Q(caption), Q(prompt), QLineEdit::Normal, Q(initial), &ok);
    // Cancel gives nullopt; an accepted empty field gives an empty string.
    if (!ok) return std::nullopt;
    return text.toStdString();
}

std::optional<std::string> QtUiPort::chooseSaveFile(const FileChoice& c) {
    QFileDialog dialog(questionParent(), Q(c.title), Q(c.folder), QtFilter(c.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!c.defaultExt.empty()) dialog.setDefaultSuffix(Q(c.defaultExt));
    // Overwrite confirmation is on unless the caller turns it off.
    if (!c.overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!c.fileName.empty()) dialog.selectFile(Q(c.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtUiPort::chooseOpenFile(const FileChoice& c) {
    QFileDialog dialog(questionParent(), Q(c.title), Q(c.folder), QtFilter(c.filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!c.defaultExt.empty()) dialog.setDefaultSuffix(Q(c.defaultExt));
    if (!c.fileName.empty()) dialog.selectFile(Q(c.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtUiPort::chooseFolder(const std::string& title, const std::string& folder) {
    const QString dir = QFileDialog::getExistingDirectory(questionParent(), Q(title), Q(folder));
    // The dialog returns an empty string on cancel.
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
}

bool QtUiPort::runDialog(const std::string& name, DialogData& data) {
    auto it = dialogs_.find(name);
    if (it == dialogs_.end()) {
        // An unknown name is reported to the user and the dialog counts as not accepted.
        error("No dialog named " + name + " is registered.");
        return false;
    }
    return it->second(questionParent(), data);
}

bool QtUiPort::showTip(const std::string& text) {
    TUTipForm form(questionParent());
    form.setTipText(Q(text));
    form.exec();
    // Returns the state of the tip form's "don't show again" choice, not how it was closed.
    return form.dontShowAgain();
}

void QtUiPort::beginProgress(const std::string& caption, const std::string& text) {
    TProcessForm* f = processForm();
    f->begin(Q(caption), Q(text));
    // Placement and the transient link happen only when the window is not already visible, so a
    // second begin leaves it where it is.
    if (main_ && !f->isVisible()) {
        f->adjustSize();
        f->move(main_->geometry().center() - f->rect().center());
        // Not a child of the main window (see processForm), but the window manager keeps it
        // above that window as its transient.
        f->winId();
        if (QWindow* top = main_->window()->windowHandle()) f->windowHandle()->setTransientParent(top);
    }
    f->show();
    f->raise();
    f->repaint();
    // Lets the window be shown and painted before the caller starts blocking work.
    QApplication::processEvents();
}

void QtUiPort::setProgressText(const std::string& text) {
    processForm()->setText(Q(text));
    processForm()->repaint();
}

void QtUiPort::setProgressPosition(int percent) { processForm()->setPosition(percent); }

void QtUiPort::setProgressValue(const std::string& label, const std::string& value) {
    processForm()->setValue(Q(label), Q(value));
}

void QtUiPort::setProgressBar(const std::string& label, int percent) { processForm()->setBar(Q(label), percent); }

void QtUiPort::setProgressPanelVisible(bool visible) {
    processForm()->setPanelVisible(visible);
    // Resizes the window to fit once the panel is hidden or shown.
    processForm()->adjustSize();
}

// Before the first progress window exists, cancelled() is false.
bool QtUiPort::cancelled() const { return process_ && process_->cancelled(); }

void QtUiPort::endProgress() {
    // Only hides the form; it is kept for the next beginProgress.
    if (process_) process_->hide();
    QApplication::processEvents();
}

void QtUiPort::processEvents() { QApplication::processEvents(); }

void QtUiPort::setMainWindowEnabled(bool enabled) {
    if (main_) main_->setEnabled(enabled);
}

void QtUiPort::pause(int milliseconds) {
    // Keeps painting while it waits, so the progress window shows its last state.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        // Each pass handles at most 20 ms of events and then sleeps 10 ms, so the wait stays near
        // `milliseconds` without spinning the CPU.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

}  // namespace tw::ui
