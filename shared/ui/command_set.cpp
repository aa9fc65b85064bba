/*
 * Builds a window's menus, tool bar buttons and pop-up menus from a table of CommandItem rows, and
 * ties each created QAction to a named command whose handler is registered later through handle.
 * build records each action in placed_ with its command and hint. update then looks each command
 * up in handlers_ to set its enabled state and tips, and derives each drop-down button's state
 * from the actions of its menu. Items stay disabled until a handler exists, and both handle and
 * update re-apply the state after build.
 */
#include "shared/ui/command_set.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace tw::ui {

// Prefers the desktop theme's icon. A null theme name, or a theme without that icon, falls back to
// the style's standard pixmap. That pixmap is enlarged when narrower than 32 pixels: a 16 x 16
// pixmap becomes 32 x 32, keeping its aspect ratio.
QIcon ToolIcon(const ToolImage& image) {
    if (image.theme) {
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(image.theme));
        if (!themed.isNull()) return themed;
    }
    QPixmap p = QApplication::style()->standardIcon(image.fallback).pixmap(32, 32);
    if (!p.isNull() && p.width() < 32) p = p.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QIcon(p);
}

CommandSet::CommandSet(QWidget* window) : QObject(window), window_(window) {}

// Returns the cached menu of a place, or creates it once. For "menu:&File|&Wipe" the last bar
// splits off the parent "menu:&File", which the recursion creates first, and "&Wipe" is added
// under it. A "dropdown:" menu is attached to that tool button only if the button already exists.
// Any other place, such as "popup:", gets a free menu owned by the window.
QMenu* CommandSet::menuFor(const QString& place, QMenuBar* menuBar) {
    if (auto it = menus_.find(place); it != menus_.end()) return it->second;
    QMenu* menu = nullptr;
    if (place.startsWith(QLatin1String("menu:"))) {
        const qsizetype bar = place.lastIndexOf(QLatin1Char('|'));
        if (bar < 0) {
            menu = menuBar->addMenu(place.mid(5));
        } else {
            menu = menuFor(place.left(bar), menuBar)->addMenu(place.mid(bar + 1));
        }
    } else if (place.startsWith(QLatin1String("dropdown:"))) {
        QToolButton* b = toolButton(place.mid(9));
        menu = new QMenu(window_);
        if (b) b->setMenu(menu);
    } else {
        menu = new QMenu(window_);
    }
    menus_[place] = menu;
    return menu;
}

// Table order matters: a DropDown row must come before the rows of its "dropdown:" place.
// Otherwise the menu stays unattached and its items never count toward the button's state.
void CommandSet::build(std::span<const CommandItem> items, QMenuBar* menuBar, QToolBar* toolBar) {
    toolBar_ = toolBar;
    for (const CommandItem& item : items) {
        const QString place = QString::fromLatin1(item.place);
        const bool tool = place == QLatin1String("toolbar");
        if (item.kind == CommandItem::Separator) {
            if (tool)
                toolBar->addSeparator();
            else
                menuFor(place, menuBar)->addSeparator();
            continue;
        }
        const QString name = QString::fromLatin1(item.name);
        const QString hint = item.hint ? QString::fromLatin1(item.hint) : QString();
        const QIcon icon = tool ? ToolIcon(item.image) : QIcon();
        if (item.kind == CommandItem::DropDown) {
            auto* b = new QToolButton(toolBar);
            b->setObjectName(name);
            b->setText(QString::fromLatin1(item.text));
            b->setIcon(icon);
            b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            b->setPopupMode(dropDownMode_);
            // The button itself runs nothing: a separate arrow's main part opens the menu too.
            if (dropDownMode_ == QToolButton::MenuButtonPopup)
                connect(b, &QToolButton::clicked, b, &QToolButton::showMenu);
            toolBar->addWidget(b);
            buttons_[name] = b;
            dropDowns_.push_back({b, hint, {}});
            continue;
        }
        auto* a = new QAction(QString::fromLatin1(item.text), window_);
        a->setObjectName(name);
        if (!item.shortcut.isEmpty()) a->setShortcut(item.shortcut);
        if (!icon.isNull()) a->setIcon(icon);
        a->setCheckable(item.kind == CommandItem::Check);
        // A null command runs the command named like the item; the lambda holds its own copy of
        // the string.
        const std::string command = item.command ? item.command : item.name;
        connect(a, &QAction::triggered, this, [this, command] { run(command); });
        if (tool) {
            toolBar->addAction(a);
            // The tool bar makes a QToolButton for the action; it is kept so toolButton finds it
            // by the item's name.
            if (auto* b = qobject_cast<QToolButton*>(toolBar->widgetForAction(a))) buttons_[name] = b;
        } else {
            menuFor(place, menuBar)->addAction(a);
            // Drop-down items are also listed under their button's entry, matched on the text
            // after "dropdown:".
            if (place.startsWith(QLatin1String("dropdown:")))
                for (DropDown& d : dropDowns_)
                    if (d.button->objectName() == place.mid(9)) d.items.push_back(a);
        }
        actions_[name] = a;
        placed_.push_back({a, command, hint, tool});
    }
    update();
}

void CommandSet::handle(const std::string& command, std::function<void()> run, std::function<bool()> enabled) {
    handlers_[command] = {std::move(run), std::move(enabled)};
    update();
}

bool CommandSet::available(const std::string& command) const {
    const auto it = handlers_.find(command);
    return it != handlers_.end() && it->second.run;
}

// The enabled rule is evaluated again here, so a command is refused once its rule is false, even
// if update has not run since.
bool CommandSet::run(const std::string& command) {
    const auto it = handlers_.find(command);
    if (it == handlers_.end() || !it->second.run) return false;
    if (it->second.enabled && !it->second.enabled()) return false;
    // A copy: the handler may register handlers again.
    const std::function<void()> f = it->second.run;
    f();
    return true;
}

void CommandSet::applyState(const Placed& p, bool isAvailable, bool enabled) {
    QAction* a = p.action;
    a->setEnabled(isAvailable && enabled);
    const QString later = QString::fromLatin1(kNotAvailable);
    // Tool items keep the hint as their status tip and add the notice to the tooltip, so "Search"
    // becomes "Search (Not available in this version)". Menu items show only the notice.
    if (p.tool) {
        a->setStatusTip(p.hint);
        a->setToolTip(isAvailable ? p.hint : p.hint + QStringLiteral(" (") + later + QLatin1Char(')'));
    } else if (isAvailable) {
        a->setStatusTip(p.hint);
        a->setToolTip(p.hint);
    } else {
        a->setStatusTip(later);
        a->setToolTip(later);
    }
}

void CommandSet::update() {
    for (const Placed& p : placed_) {
        const auto it = handlers_.find(p.command);
        const bool isAvailable = it != handlers_.end() && it->second.run;
        // The short circuit on isAvailable keeps a missing handler's iterator from being read.
        const bool enabled = isAvailable && (!it->second.enabled || it->second.enabled());
        applyState(p, isAvailable, enabled);
    }
    // Runs after the action loop, so each drop-down button sees its items' new state. A button is
    // enabled when any of its items is, and disabled when it has none.
    for (const DropDown& d : dropDowns_) {
        bool any = false;
        for (QAction* a : d.items) any = any || a->isEnabled();
        d.button->setEnabled(any);
        d.button->setToolTip(any ? d.hint : d.hint + QStringLiteral(" (") + QString::fromLatin1(kNotAvailable) + QLatin1Char(')'));
    }
}

QAction* CommandSet::action(const QString& name) const {
    const auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* CommandSet::menu(const QString& place) const {
    const auto it = menus_.find(place);
    return it == menus_.end() ? nullptr : it->second;
}

QToolButton* CommandSet::toolButton(const QString& name) const {
    const auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : it->second;
}

std::vector<QToolButton*> CommandSet::toolButtons() const {
    std::vector<QToolButton*> out;
    // Empty until build has set the tool bar; otherwise the buttons in tool bar order, skipping
    // actions whose widget is no QToolButton.
    if (!toolBar_) return out;
    for (QAction* a : toolBar_->actions())
        if (auto* b = qobject_cast<QToolButton*>(toolBar_->widgetForAction(a))) out.push_back(b);
    return out;
}

}  // namespace tw::ui
