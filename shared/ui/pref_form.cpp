/*
 * Shows, in three dialogs, the FAT and NTFS preference settings and a decimal/hex converter. Each
 * preferences dialog fills its widgets from the settings object it holds by reference in the
 * constructor. Only `accept` (OK) writes the widget values back into it, so Cancel leaves the
 * settings untouched. The NTFS dialog keeps its two colours in members that are updated through
 * the colour buttons, and the hex converter keeps its two edits in step with a re-entry guard.
 */
#include "shared/ui/pref_form.h"

#include "shared/ui/dialog_buttons.h"
#include "shared/ui/hex_convert.h"
#include "shared/ui/small_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tw::ui {
namespace {

// A colour list of the 16 named colours: each entry a swatch and the colour's name.
QComboBox* ColorList(QWidget* parent) {
    // The icon size is set before the items are added, so each swatch pixmap is drawn at the size
    // the list shows it at.
    auto* box = new QComboBox(parent);
    const int h = box->fontMetrics().height();
    const QSize swatch(36, h);
    box->setIconSize(swatch);
    // Item order follows the table, so a combo index is the colour's index in the table; the FAT
    // settings store that index.
    for (const auto& c : tw::shared::kFatColorTable) {
        QPixmap pm(swatch);
        // Starts transparent, so the pixels around the framed rectangle stay see-through.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setPen(Qt::black);
        p.setBrush(ColorFromBgr(c.bgr));
        // The rectangle is one pixel narrower than the pixmap (pen width) and leaves a gap above
        // and below, so neighbouring swatches in the list do not touch.
        p.drawRect(0, 1, swatch.width() - 1, swatch.height() - 3);
        p.end();
        box->addItem(QIcon(pm), QString::fromUtf8(c.name));
    }
    return box;
}

// Creates a spin box limited to [low, high]; QSpinBox clamps any later setValue into this range.
QSpinBox* Spin(QWidget* parent, int low, int high) {
    auto* s = new QSpinBox(parent);
    s->setRange(low, high);
    return s;
}

}  // namespace

// The low byte is red and the third byte is blue; for example, 0x0000FF gives QColor(255, 0, 0)
// and 0xFF0000 gives QColor(0, 0, 255). Bits above 24 are ignored.
QColor ColorFromBgr(unsigned bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

// Reverse of ColorFromBgr. The alpha is dropped, so QColor(255, 0, 0) gives 0x0000FF.
unsigned BgrFromColor(const QColor& c) {
    return static_cast<unsigned>(c.red()) | (static_cast<unsigned>(c.green()) << 8) |
           (static_cast<unsigned>(c.blue()) << 16);
}

QColor CaptionColorOn(const QColor& background) {
    // Integer mean. For example, (200, 200, 0) gives 133, so the text is black; (100, 100, 100)
    // gives 100, so it is white.
    const int mean = (background.red() + background.green() + background.blue()) / 3;
    return mean >= 128 ? QColor(Qt::black) : QColor(Qt::white);
}

// --- FAT ---

TFatPrefForm::TFatPrefForm(tw::shared::FatSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
    setWindowTitle(tr("Preferences"));
    MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);

    auto* text = new QGroupBox(tr("Text"), this);
    auto* form = new QFormLayout(text);
    erased_ = ColorList(text);
    slack_ = ColorList(text);
    font_ = Spin(text, 6, 12);
    form->addRow(tr("Erased item color"), erased_);
    form->addRow(tr("File slack color"), slack_);
    form->addRow(tr("Font size"), font_);
    layout->addWidget(text);

    auto* fat = new QGroupBox(tr("FAT Selection"), this);
    auto* fatLayout = new QVBoxLayout(fat);
    fatSelect_[0] = new QRadioButton(tr("Always load first FAT"), fat);
    fatSelect_[1] = new QRadioButton(tr("Prompt user for FAT selection"), fat);
    fatLayout->addWidget(fatSelect_[0]);
    fatLayout->addWidget(fatSelect_[1]);
    layout->addWidget(fat);

    auto* undelete = new QGroupBox(tr("Undelete"), this);
    auto* undeleteLayout = new QVBoxLayout(undelete);
    startCluster_ = new QCheckBox(tr("Ask for the starting cluster of deleted FAT32 files"), undelete);
    startCluster_->setToolTip(tr("Windows NT and later clear the upper 16 bits of a deleted FAT32 file's starting "
                                 "cluster. When checked, the undelete offers every cluster that matches the lower "
                                 "16 bits and shows each in the FAT grid."));
    undeleteLayout->addWidget(startCluster_);
    layout->addWidget(undelete);

    auto* tips = new QGroupBox(tr("User Tips"), this);
    auto* tipLayout = new QVBoxLayout(tips);
    const char* names[] = {"Show undelete tip", "Show cluster wipe tip", "Show free space wipe tip"};
    for (int i = 0; i < 3; ++i) {
        tips_[i] = new QCheckBox(tr(names[i]), tips);
        tipLayout->addWidget(tips_[i]);
    }
    layout->addWidget(tips);
    // AddOkCancel returns the OK button; showEvent gives it focus.
    ok_ = AddOkCancel(this, layout);

    // Clamps the stored index: 20 becomes 15 and -3 becomes 0, so the list never opens outside its
    // entries.
    erased_->setCurrentIndex(std::clamp(settings.ErasedColor, 0, 15));
    slack_->setCurrentIndex(std::clamp(settings.SlackColor, 0, 15));
    font_->setValue(settings.FontSize);
    // Any stored value other than 1 checks the first button, so exactly one radio button starts
    // checked.
    fatSelect_[settings.FATSelect == 1 ? 1 : 0]->setChecked(true);
    // The settings store "disable" flags and the boxes ask "show", so each value is inverted here
    // and again in accept.
    tips_[0]->setChecked(!settings.DisableUneraseTip);
    tips_[1]->setChecked(!settings.DisableClusterWipeTip);
    tips_[2]->setChecked(!settings.DisableFreeSpaceWipeTip);
    startCluster_->setChecked(settings.NtFamilyStartCluster);
}

// The OK button gets keyboard focus each time the dialog appears, after Qt's own show handling.
void TFatPrefForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ok_->setFocus();
}

void TFatPrefForm::accept() {
    settings_.ErasedColor = erased_->currentIndex();
    settings_.SlackColor = slack_->currentIndex();
    settings_.FontSize = font_->value();
    // Only 0 or 1 is written back, whatever value was read in the constructor.
    settings_.FATSelect = fatSelect_[1]->isChecked() ? 1 : 0;
    settings_.DisableUneraseTip = !tips_[0]->isChecked();
    settings_.DisableClusterWipeTip = !tips_[1]->isChecked();
    settings_.DisableFreeSpaceWipeTip = !tips_[2]->isChecked();
    settings_.NtFamilyStartCluster = startCluster_->isChecked();
    // Called last, so the settings are already written when the dialog closes with Accepted.
    QDialog::accept();
}

// --- NTFS ---

TNtfsPrefForm::TNtfsPrefForm(tw::shared::NtfsSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setWindowTitle(tr("Preferences"));
    MakeSmallDialog(this);
    // The default chooser is the system colour dialog. It returns an invalid QColor on cancel,
    // which the button handlers ignore.
    chooseColor = [](const QColor& initial, QWidget* p) {
        return QColorDialog::getColor(initial, p, QString(), QColorDialog::ColorDialogOptions());
    };
    auto* layout = new QVBoxLayout(this);

    auto* text = new QGroupBox(tr("Text settings"), this);
    auto* textLayout = new QVBoxLayout(text);
    // Captures `text`, `textLayout` and `this` by reference. It is only called below, while those
    // locals are alive.
    auto colorRow = [&](const QString& caption, QLabel*& panel, void (TNtfsPrefForm::*click)()) {
        auto* row = new QHBoxLayout;
        panel = new QLabel(caption, text);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Needed so the label fills its background from the palette's Window colour that
        // paintPanel sets.
        panel->setAutoFillBackground(true);
        panel->setMinimumSize(170, fontMetrics().height() + 10);
        auto* button = new QPushButton(QStringLiteral("<"), text);
        button->setToolTip(tr("Set color"));
        // Keeps these buttons from becoming the default, so Enter still triggers OK.
        button->setAutoDefault(false);
        button->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("<")) + 22);
        row->addWidget(panel, 1);
        row->addWidget(button);
        textLayout->addLayout(row);
        // The member pointer selects which handler the button calls, so both rows share this one
        // builder.
        connect(button, &QPushButton::clicked, this, click);
    };
    colorRow(tr("Deleted item color"), deletedPanel_, &TNtfsPrefForm::DeletedColorBtnClick);
    colorRow(tr("File slack color"), slackPanel_, &TNtfsPrefForm::SlackColorBtnClick);
    auto* fontRow = new QFormLayout;
    font_ = Spin(text, 6, 12);
    fontRow->addRow(tr("Font size:"), font_);
    textLayout->addLayout(fontRow);
    layout->addWidget(text);

    auto* tips = new QGroupBox(tr("User tips"), this);
    auto* tipLayout = new QVBoxLayout(tips);
    const char* names[] = {"Show undelete tip", "Show attr wipe tip", "Show cluster wipe tip", "Show free space wipe tip"};
    for (int i = 0; i < 4; ++i) {
        tips_[i] = new QCheckBox(tr(names[i]), tips);
        tipLayout->addWidget(tips_[i]);
    }
    layout->addWidget(tips);

    auto* viewer = new QGroupBox(tr("Internal Text Viewer"), this);
    auto* viewerLayout = new QFormLayout(viewer);
    buffer_ = Spin(viewer, 1, 1024);
    viewerLayout->addRow(tr("Buffer size (KB):"), buffer_);
    layout->addWidget(viewer);
    ok_ = AddOkCancel(this, layout);

    // The mask drops any byte above the 24 colour bits before conversion.
    setDeletedColor(ColorFromBgr(static_cast<unsigned>(settings.NTFSDeletedColor) & 0xFFFFFF));
    setSlackColor(ColorFromBgr(static_cast<unsigned>(settings.NTFSSlackColor) & 0xFFFFFF));
    font_->setValue(settings.NTFSFontSize);
    buffer_->setValue(settings.NTFSTVBufferSize);
    tips_[0]->setChecked(settings.NTFSUndeleteTip);
    tips_[1]->setChecked(settings.NTFSAttrWipeTip);
    tips_[2]->setChecked(settings.NTFSClusterWipeTip);
    tips_[3]->setChecked(settings.NTFSFreeWipeTip);
}

// Paints the label with the colour as its background and a caption colour chosen for contrast.
void TNtfsPrefForm::paintPanel(QLabel* panel, const QColor& c) {
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::WindowText, CaptionColorOn(c));
    panel->setPalette(pal);
}

// Keeps the member and the panel in step. accept reads the member, not the panel.
void TNtfsPrefForm::setDeletedColor(const QColor& c) {
    deleted_ = c;
    paintPanel(deletedPanel_, c);
}

void TNtfsPrefForm::setSlackColor(const QColor& c) {
    slack_ = c;
    paintPanel(slackPanel_, c);
}

void TNtfsPrefForm::DeletedColorBtnClick() {
    const QColor c = chooseColor(deleted_, this);
    // A cancelled chooser returns an invalid colour, which leaves the current colour unchanged.
    if (c.isValid()) setDeletedColor(c);
}

void TNtfsPrefForm::SlackColorBtnClick() {
    const QColor c = chooseColor(slack_, this);
    if (c.isValid()) setSlackColor(c);
}

void TNtfsPrefForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ok_->setFocus();
}

void TNtfsPrefForm::accept() {
    // The value stored is the 0x00BBGGRR form, cast to the settings' int field.
    settings_.NTFSDeletedColor = static_cast<int>(BgrFromColor(deleted_));
    settings_.NTFSSlackColor = static_cast<int>(BgrFromColor(slack_));
    settings_.NTFSFontSize = font_->value();
    settings_.NTFSUndeleteTip = tips_[0]->isChecked();
    settings_.NTFSAttrWipeTip = tips_[1]->isChecked();
    settings_.NTFSClusterWipeTip = tips_[2]->isChecked();
    settings_.NTFSFreeWipeTip = tips_[3]->isChecked();
    settings_.NTFSTVBufferSize = buffer_->value();
    QDialog::accept();
}

// --- Hex converter ---

THexForm::THexForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Hex Converter"));
    MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Both edits start at "0", and the textChanged connections are made only after construction,
    // so this text does not trigger a conversion.
    decimal_ = new QLineEdit(QStringLiteral("0"), this);
    hex_ = new QLineEdit(QStringLiteral("0"), this);
    // The edits are made wide enough for the longest signed 64-bit decimal text plus padding.
    const int w = fontMetrics().horizontalAdvance(QStringLiteral("-9223372036854775808")) + 24;
    decimal_->setMinimumWidth(w);
    hex_->setMinimumWidth(w);
    SelectAllOnFocus(decimal_);
    SelectAllOnFocus(hex_);
    form->addRow(tr("Decimal"), decimal_);
    form->addRow(tr("Hexadecimal"), hex_);
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(tr("Close"), this);
    row->addWidget(close);
    layout->addLayout(row);
    // Close accepts the dialog; there is no cancel path.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(decimal_, &QLineEdit::textChanged, this, &THexForm::DecimalEditChange);
    connect(hex_, &QLineEdit::textChanged, this, &THexForm::HexEditChange);
}

void THexForm::showEvent(QShowEvent* event) {
    // Clears the guard on each show, so a guard left set cannot block the handlers.
    updating_ = false;
    QDialog::showEvent(event);
}

// Setting hex_ below fires HexEditChange. The guard makes that call return at once, so one
// keystroke causes exactly one conversion and no loop.
void THexForm::DecimalEditChange() {
    if (updating_) return;
    updating_ = true;
    hex_->setText(QString::fromStdString(DecimalToHexText(decimal_->text().toStdString())));
    updating_ = false;
}

void THexForm::HexEditChange() {
    if (updating_) return;
    updating_ = true;
    decimal_->setText(QString::fromStdString(HexToDecimalText(hex_->text().toStdString())));
    updating_ = false;
}

}  // namespace tw::ui
