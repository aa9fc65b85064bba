// The commands of a main window. Each module declares, in one table, every place where a command
// is offered (menu items, tool buttons, drop-down and pop-up menu items, with their texts,
// shortcuts, hints and icons), and registers, in one function, what each command runs and when it
// can be chosen. A command without a registered handler belongs to a later version: its items are
// shown disabled with the tip "Not available in this version".
//
// Adding a command to a window:
//   1. write the command in the module's commands folder (Qt-free, talks to the user through the
//      UI port);
//   2. register it in the module's command registration (fat/app/window/fat_window_commands.cpp,
//      ntfs/app/window/ntfs_window_commands.cpp):
//          set.handle("FilePurge1", [&w] { FilePurge(w.commandContext(), w.selectedRecords()); });
//      optionally with an enabled rule as third argument (re-checked by `update`);
//   3. when the command is offered somewhere new, add an item row to the module's table.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QStyle>
#include <QToolButton>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace tw::ui {

inline constexpr const char* kNotAvailable = "Not available in this version";

// A tool button's image: the desktop theme's icon `theme` (none: only the style's), else the
// style's own.
struct ToolImage {
    const char* theme = nullptr;
    QStyle::StandardPixmap fallback = QStyle::SP_CustomBase;
};

// The images of the tool buttons both windows have: a command looks the same in each module.
namespace tool_image {
inline constexpr ToolImage kUndelete{"edit-undo", QStyle::SP_DialogSaveButton};
inline constexpr ToolImage kSearch{"edit-find", QStyle::SP_FileDialogContentsView};
inline constexpr ToolImage kPurge{"edit-clear", QStyle::SP_DialogDiscardButton};
inline constexpr ToolImage kWipe{"edit-delete", QStyle::SP_TrashIcon};
inline constexpr ToolImage kTree{"view-list-tree", QStyle::SP_DirOpenIcon};
inline constexpr ToolImage kList{"view-list-details", QStyle::SP_FileDialogDetailedView};
inline constexpr ToolImage kFilter{"view-filter", QStyle::SP_FileDialogListView};
inline constexpr ToolImage kHelp{"help-contents", QStyle::SP_DialogHelpButton};
}  // namespace tool_image

// One place where a command is offered.
struct CommandItem {
    enum Kind { Action, Check, DropDown, Separator };
    // Where: "menu:&File" or a submenu "menu:&File|&Wipe", "toolbar", "dropdown:SearchBtn" (an item
    // of that tool button's menu) or "popup:TreeMenu" (an item of a pop-up menu).
    const char* place;
    Kind kind;
    // The action's object name (the tool button's for a drop-down); empty for a separator.
    const char* name = "";
    const char* text = "";
    // The command run; null: the command named like the item.
    const char* command = nullptr;
    QKeySequence shortcut = {};
    // Tool buttons: hint and image.
    const char* hint = nullptr;
    ToolImage image = {};
};

// A tool button image, the style's brought up to the tool bar's 32 x 32.
QIcon ToolIcon(const ToolImage& image);

class CommandSet : public QObject {
    Q_OBJECT
public:
    explicit CommandSet(QWidget* window);

    // How drop-down tool buttons open their menu (the NTFS window's have a separate arrow).
    void setDropDownMode(QToolButton::ToolButtonPopupMode mode) { dropDownMode_ = mode; }
    // Creates the items in table order: menus on `menuBar` (a menu or submenu at its first
    // mention), tool buttons on `toolBar`, pop-up menus kept by name.
    void build(std::span<const CommandItem> items, QMenuBar* menuBar, QToolBar* toolBar);

    // What `command` runs, and when it can be chosen (always when `enabled` is empty).
    void handle(const std::string& command, std::function<void()> run, std::function<bool()> enabled = {});
    bool available(const std::string& command) const;
    // Runs a command as its items would: nothing when it has no handler or is not enabled.
    bool run(const std::string& command);
    // Checks the enabled rules again and sets every item's state and tip.
    void update();

    QAction* action(const QString& name) const;
    // A menu by its place ("menu:&Drive", "popup:TreeMenu").
    QMenu* menu(const QString& place) const;
    QToolButton* toolButton(const QString& name) const;
    std::vector<QToolButton*> toolButtons() const;

private:
    struct Handler {
        std::function<void()> run;
        std::function<bool()> enabled;
    };
    struct Placed {
        QAction* action;
        std::string command;
        QString hint;
        bool tool;
    };
    QMenu* menuFor(const QString& place, QMenuBar* menuBar);
    void applyState(const Placed& p, bool available, bool enabled);

    QWidget* window_;
    QToolButton::ToolButtonPopupMode dropDownMode_ = QToolButton::InstantPopup;
    std::map<std::string, Handler> handlers_;
    std::vector<Placed> placed_;
    std::map<QString, QAction*> actions_;
    std::map<QString, QMenu*> menus_;
    std::map<QString, QToolButton*> buttons_;
    // Drop-down buttons with their hints and the actions of their menus.
    struct DropDown {
        QToolButton* button;
        QString hint;
        std::vector<QAction*> items;
    };
    std::vector<DropDown> dropDowns_;
    QToolBar* toolBar_ = nullptr;
};

}  // namespace tw::ui
