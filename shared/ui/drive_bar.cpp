/*
 * Turns a DriveTable into one checkable action per drive letter, shown on this tool bar and, after
 * attachMenu, at the end of a menu. The actions sit in an ExclusiveOptional group, so at most one
 * is checked and unchecking it leaves none. Each action stores its letter as data, which
 * driveAction and downLetter read back. Rebuilding deletes the old actions, so pointers from
 * driveAction or driveActions must not outlive the next BuildDriveBar.
 */
#include "shared/ui/drive_bar.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace tw::ui {

using tw::platform::DriveEntry;
using tw::platform::DriveType;

// Any type other than Removable reads as a fixed drive.
QString DriveTypeText(DriveType type) {
    switch (type) {
    case DriveType::Removable: return QStringLiteral("Removable disk");
    case DriveType::Fixed: break;
    }
    return QStringLiteral("Fixed drive");
}

// Without a label, the last "/" segment of the path names the drive: path "/img/disk.img" with
// letter 'C' gives "disk.img (C:)".
QString DriveDisplayName(const DriveEntry& drive) {
    QString name = QString::fromStdString(drive.label);
    if (name.isEmpty()) name = QString::fromStdString(drive.path).section('/', -1);
    return QStringLiteral("%1 (%2:)").arg(name, QChar::fromLatin1(drive.letter));
}

QString DriveHint(const DriveEntry& drive) {
    // The source's name tells drives of the same type apart (several images, a disk's partitions).
    return DriveTypeText(drive.type) + QStringLiteral(" - ") + DriveDisplayName(drive);
}

QIcon DriveIcon(DriveType type) {
    QStyle* style = QApplication::style();
    if (type == DriveType::Removable)
        return QIcon::fromTheme(QStringLiteral("drive-removable-media"), style->standardIcon(QStyle::SP_DriveFDIcon));
    return QIcon::fromTheme(QStringLiteral("drive-harddisk"), style->standardIcon(QStyle::SP_DriveHDIcon));
}

QIcon FolderIcon(bool open) {
    QStyle* style = QApplication::style();
    if (open) return QIcon::fromTheme(QStringLiteral("folder-open"), style->standardIcon(QStyle::SP_DirOpenIcon));
    return QIcon::fromTheme(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirClosedIcon));
}

DriveBar::DriveBar(DriveBarModule module, QWidget* parent) : QToolBar(parent), module_(module) {
    setObjectName(QStringLiteral("DriveBar"));
    setWindowTitle(tr("Drives"));
    setMovable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize);
    setIconSize(QSize(icon, icon));
    auto* label = new QLabel(tr("Select Drive:"), this);
    label->setContentsMargins(4, 0, 6, 0);
    addWidget(label);
    group_ = new QActionGroup(this);
    // ExclusiveOptional lets the checked drive be unchecked again, leaving every button up.
    group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
}

// Counts the menu's items before any drives are added, so fixedMenuCount tells where the drive
// items start. Actions already built are appended at once, so this may run before or after
// BuildDriveBar.
void DriveBar::attachMenu(QMenu* menu) {
    menu_ = menu;
    fixedCount_ = static_cast<int>(menu->actions().size());
    for (QAction* a : actions_) menu_->addAction(a);
}

// Old actions leave the group, the bar and the menu first, and the event loop deletes them later.
// Only letters 'A' to 'Z' are shown; entries with any other letter, lowercase included, are
// skipped.
void DriveBar::BuildDriveBar(const tw::platform::DriveTable& table) {
    for (QAction* a : actions_) {
        group_->removeAction(a);
        removeAction(a);
        if (menu_) menu_->removeAction(a);
        a->deleteLater();
    }
    actions_.clear();

    std::vector<const DriveEntry*> drives;
    for (const DriveEntry& d : table.drives())
        if (d.letter >= 'A' && d.letter <= 'Z') drives.push_back(&d);
    std::sort(drives.begin(), drives.end(), [](auto* a, auto* b) { return a->letter < b->letter; });

    for (const DriveEntry* d : drives) {
        const char letter = d->letter;
        auto* a = new QAction(DriveIcon(d->type), QStringLiteral("%1:").arg(QChar::fromLatin1(letter)), this);
        a->setCheckable(true);
        a->setToolTip(DriveHint(*d));
        a->setStatusTip(a->toolTip());
        a->setData(QChar::fromLatin1(letter));
        group_->addAction(a);
        addAction(a);
        if (menu_) menu_->addAction(a);
        // triggered (not toggled) so that setDown() from the window does not echo back.
        connect(a, &QAction::triggered, this, [this, letter](bool checked) { emit driveChosen(letter, checked); });
        actions_.push_back(a);
    }
}

// The letter is upper-cased first, so 'c' finds the C: action; an unknown letter gives null.
QAction* DriveBar::driveAction(char letter) const {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (QAction* a : actions_)
        if (a->data().toChar() == QChar::fromLatin1(up)) return a;
    return nullptr;
}

// Zero when no action is checked.
char DriveBar::downLetter() const {
    QAction* a = group_->checkedAction();
    return a ? a->data().toChar().toLatin1() : 0;
}

// A letter without an action is ignored.
void DriveBar::setDown(char letter, bool down) {
    if (QAction* a = driveAction(letter)) a->setChecked(down);
}

void DriveBar::raiseAll() {
    for (QAction* a : actions_) a->setChecked(false);
}

void DriveBar::requestRefresh() {
    raiseAll();
    emit refreshRequested();
}

}  // namespace tw::ui
