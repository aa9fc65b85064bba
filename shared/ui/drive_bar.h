// The row of drive buttons ("Select Drive:") and the drive items of the Drive menu. Each drive is
// one checkable QAction shown both as a tool button and as a menu item, so the two can never
// disagree; the actions form a group in which at most one is down and all may be up.
#pragma once

#include "platform/drive_table.h"

#include <QIcon>
#include <QToolBar>

#include <string>

class QActionGroup;
class QMenu;

namespace tw::ui {

enum class DriveBarModule { Fat, Ntfs };

// "Fixed drive", "Removable disk".
QString DriveTypeText(tw::platform::DriveType type);
// The name shown for a drive in its hint and the window title: its source's name and the letter, "disk.img (C:)".
QString DriveDisplayName(const tw::platform::DriveEntry& drive);
// The hint of a drive button: the type text, " - " and the display name.
QString DriveHint(const tw::platform::DriveEntry& drive);
// Icons from the desktop theme, with the style's standard icons when the theme has none.
QIcon DriveIcon(tw::platform::DriveType type);
QIcon FolderIcon(bool open);

class DriveBar : public QToolBar {
    Q_OBJECT
public:
    explicit DriveBar(DriveBarModule module, QWidget* parent = nullptr);

    // Puts the drive items at the end of `menu`; the menu's current items are the fixed ones.
    void attachMenu(QMenu* menu);
    // Rebuilds buttons and menu items for every drive of the table, A to Z. All come up raised.
    void BuildDriveBar(const tw::platform::DriveTable& table);

    // The letter whose button is down, or 0.
    char downLetter() const;
    // Sets a drive's button and menu item without emitting driveChosen (a failed load raises it).
    void setDown(char letter, bool down);
    void raiseAll();
    QAction* driveAction(char letter) const;
    QList<QAction*> driveActions() const { return actions_; }
    int fixedMenuCount() const { return fixedCount_; }

public slots:
    // "&Refresh drive list": raises every button and asks the window to rebuild.
    void requestRefresh();

signals:
    // A button or menu item was pressed: load the drive when `down`, unload it otherwise.
    void driveChosen(char letter, bool down);
    void refreshRequested();

private:
    DriveBarModule module_;
    QActionGroup* group_;
    QMenu* menu_ = nullptr;
    int fixedCount_ = 0;
    QList<QAction*> actions_;
};

}  // namespace tw::ui
