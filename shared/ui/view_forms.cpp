/*
 * Builds the "View File" dialog and the internal text viewer, plus the MIME lookups they use.
 * FileTypeName and DesktopDefaultApplication look up a file's MIME type from its name. TViewForm
 * mirrors the ViewerChoice in its request: rebuildList refills the combo box from choices() and
 * pushes the shown index back with choose(), and refreshPath shows that viewer's path for the
 * file. TIntViewForm shows decoded text read-only, with a line and column status. It records its
 * size and maximized state in the caller's ViewerGeometry. RegisterViewDialog makes a new
 * TViewForm on the port for each kViewDialog request.
 */
#include "shared/ui/view_forms.h"

#include "shared/ui/dialog_buttons.h"
#include "shared/ui/qt_ui_port.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBlock>
#include <QVBoxLayout>

namespace tw::ui {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QMimeType MimeOf(const std::string& fileName) {
    // MatchExtension picks the type from the name alone and never reads the file, so a name with
    // no file behind it still gets a type.
    return QMimeDatabase().mimeTypeForFile(Q(fileName), QMimeDatabase::MatchExtension);
}

}  // namespace

std::string FileTypeName(const std::string& fileName) {
    const QMimeType t = MimeOf(fileName);
    // Falls back to the bare MIME name, such as "text/plain", when the database has no readable
    // comment for the type.
    return (t.comment().isEmpty() ? t.name() : t.comment()).toStdString();
}

std::optional<viewers::DesktopApplication> DesktopDefaultApplication(const std::string& fileName) {
    const QMimeType t = MimeOf(fileName);
    // The list starts with the exact type, followed by every ancestor Qt reports for it.
    std::vector<std::string> types{t.name().toStdString()};
    for (const QString& parent : t.allAncestors()) types.push_back(parent.toStdString());
    return viewers::DefaultApplication(types, viewers::XdgDirs::FromEnvironment());
}

// --- TViewForm ---

TViewForm::TViewForm(viewers::ViewDialogData& request, QWidget* parent) : QDialog(parent), data_(request) {
    setObjectName(QStringLiteral("TViewForm"));
    setWindowTitle(tr("View File"));
    auto* layout = new QVBoxLayout(this);
    filePanel_ = new QLabel(this);
    filePanel_->setObjectName(QStringLiteral("FilePanel"));
    filePanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    filePanel_->setAlignment(Qt::AlignCenter);
    filePanel_->setTextFormat(Qt::PlainText);
    QFont bold = filePanel_->font();
    bold.setBold(true);
    filePanel_->setFont(bold);
    // The extra 10 pixels leave room for the sunken frame around one line of bold text.
    filePanel_->setMinimumHeight(filePanel_->fontMetrics().height() + 10);
    layout->addWidget(filePanel_);
    auto* form = new QFormLayout;
    typeLabel_ = new QLabel(this);
    typeLabel_->setObjectName(QStringLiteral("FileTypeLabel"));
    typeLabel_->setTextFormat(Qt::PlainText);
    form->addRow(tr("File type:"), typeLabel_);
    appPath_ = new QLineEdit(this);
    appPath_->setObjectName(QStringLiteral("AppPath"));
    appPath_->setReadOnly(true);
    appPath_->setMinimumWidth(340);
    form->addRow(tr("Viewer path:"), appPath_);
    auto* row = new QHBoxLayout;
    appList_ = new QComboBox(this);
    appList_->setObjectName(QStringLiteral("AppList"));
    row->addWidget(appList_, 1);
    // Each small button is two 'M' widths plus 12 pixels wide. With auto-default off, a focused +,
    // - or ? button does not become the Enter target.
    auto small = [this, row](const char* text, const char* name, const char* hint) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(hint));
        b->setAutoDefault(false);
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("MM")) + 12);
        row->addWidget(b);
        return b;
    };
    add_ = small("+", "AddBtn", "Add new viewer");
    remove_ = small("-", "RemoveBtn", "Remove viewer");
    edit_ = small("?", "EditBtn", "Edit viewer");
    form->addRow(tr("Viewer name:"), row);
    layout->addLayout(form);
    // The button AddOkCancel returns is kept so showEvent can give it the focus.
    ok_ = AddOkCancel(this, layout);
    ok_->setObjectName(QStringLiteral("OkBtn"));
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The list is filled before the combo box's signal is connected, so the first fill cannot
    // reach the lambda below.
    rebuildList();
    connect(appList_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Skips index changes caused by clear() and addItem() inside rebuildList, and skips them
        // when the request has no choice.
        if (rebuilding_ || !data_.choice) return;
        data_.choice->choose(i);
        refreshPath();
    });
    // act is a ViewerChoice member that returns true when the list changed. Only then is the combo
    // box rebuilt, but the path is refreshed after every click.
    auto button = [this](QPushButton* b, bool (viewers::ViewerChoice::*act)()) {
        connect(b, &QPushButton::clicked, this, [this, act] {
            if (data_.choice && (data_.choice->*act)()) rebuildList();
            refreshPath();
        });
    };
    button(add_, &viewers::ViewerChoice::add);
    button(remove_, &viewers::ViewerChoice::remove);
    button(edit_, &viewers::ViewerChoice::edit);
}

void TViewForm::rebuildList() {
    rebuilding_ = true;
    appList_->clear();
    if (data_.choice) {
        for (const std::string& c : data_.choice->choices()) appList_->addItem(Q(c));
        // A chosen() past the end, for example 3 with two entries, falls back to the first entry.
        // choose() then gets the index the combo box ended on, so the choice and the list agree;
        // with no entries that index is -1.
        appList_->setCurrentIndex(data_.choice->chosen() < appList_->count() ? data_.choice->chosen() : 0);
        data_.choice->choose(appList_->currentIndex());
    }
    rebuilding_ = false;
}

void TViewForm::refreshPath() {
    // Without a choice the path box is cleared.
    appPath_->setText(data_.choice ? Q(data_.choice->viewerPath(data_.fileName)) : QString());
}

// File name, type and path are read at show time, not in the constructor.
void TViewForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    filePanel_->setText(Q(data_.fileName));
    typeLabel_->setText(Q(FileTypeName(data_.fileName)));
    refreshPath();
    ok_->setFocus();
}

// --- TIntViewForm ---

QString TIntViewForm::DecodeText(const std::string& bytes) {
    // Decodes as UTF-8, but if any byte sequence is invalid the whole buffer is reread as Latin-1.
    // Each byte then becomes one character and none is replaced.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError()) text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // NUL characters become spaces; one character stays one character, so columns keep their
    // positions.
    text.replace(QChar(0), QChar(' '));
    return text;
}

TIntViewForm::TIntViewForm(const std::string& caption, const std::string& text, ViewerGeometry* geometry, QWidget* parent,
                           UiPort* port)
    : QDialog(parent), geometry_(geometry) {
    setObjectName(QStringLiteral("TIntViewForm"));
    setWindowTitle(Q(caption));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QMenuBar(this);
    QMenu* file = bar->addMenu(tr("&File"));
    wrap_ = file->addAction(tr("&Word wrap"));
    wrap_->setObjectName(QStringLiteral("WordWrap1"));
    wrap_->setCheckable(true);
    QAction* selectAll = nullptr;
    QAction* copy = nullptr;
    // Ctrl+W and the select-all and copy actions exist only when a port is given, because the copy
    // action reports through it.
    if (port) {
        wrap_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
        selectAll = file->addAction(tr("&Select all text"));
        selectAll->setObjectName(QStringLiteral("SelectAll1"));
        selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
        copy = file->addAction(tr("&Copy to clipboard"));
        copy->setObjectName(QStringLiteral("Copy1"));
        copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
        file->addSeparator();
    }
    QAction* exit = file->addAction(tr("E&xit"));
    layout->setMenuBar(bar);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("RichEdit1"));
    editor_->setReadOnly(true);
    // The text cannot be edited but can be selected with keyboard or mouse.
    editor_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor_->setPlainText(DecodeText(text));
    layout->addWidget(editor_, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusPanel"));
    status_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    layout->addWidget(status_);
    resize(640, 460);
    // Starts at 640x460 and takes the saved size only when both saved dimensions are positive.
    if (geometry_ && geometry_->width > 0 && geometry_->height > 0) resize(geometry_->width, geometry_->height);
    connect(exit, &QAction::triggered, this, &QDialog::accept);
    connect(wrap_, &QAction::toggled, this, [this](bool on) {
        editor_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        updateStatus();
    });
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, [this] { updateStatus(); });
    if (selectAll) connect(selectAll, &QAction::triggered, editor_, &QPlainTextEdit::selectAll);
    if (copy)
        connect(copy, &QAction::triggered, this, [this, port] {
            // Copying with nothing selected reports "No text selected" through the port instead of
            // leaving the clipboard untouched without notice.
            if (!editor_->textCursor().hasSelection()) port->error("No text selected");
            else editor_->copy();
        });
}

// Only the maximized state is saved here. resizeEvent saves width and height only while the window
// is normal, so a maximized size never replaces the saved normal size.
TIntViewForm::~TIntViewForm() {
    if (geometry_) geometry_->maximized = isMaximized();
}

void TIntViewForm::updateStatus() {
    const QTextCursor c = editor_->textCursor();
    status_->setText(QStringLiteral(" Line %1 of %2, Column %3")
                         .arg(c.blockNumber() + 1)
                         .arg(editor_->document()->blockCount())
                         .arg(c.positionInBlock() + 1));
}

void TIntViewForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The flag is cleared before showMaximized, so later shows, including any this call causes, do
    // not maximize again.
    if (firstActivation_) {
        firstActivation_ = false;
        if (geometry_ && geometry_->maximized) showMaximized();
    }
    editor_->setFocus();
    updateStatus();
}

void TIntViewForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (geometry_ && !isMaximized() && !isMinimized()) {
        geometry_->width = width();
        geometry_->height = height();
    }
}

// The request data is cast to ViewDialogData, so only that type may be sent under kViewDialog. The
// result is true only when the user accepts.
void RegisterViewDialog(QtUiPort& port) {
    port.registerDialog(viewers::kViewDialog, [](QWidget* parent, DialogData& d) {
        TViewForm form(static_cast<viewers::ViewDialogData&>(d), parent);
        return form.exec() == QDialog::Accepted;
    });
}

}  // namespace tw::ui
