// The command registry of the main windows: items built from a table into menus, tool bar,
// drop-downs and pop-ups; commands without a handler disabled with the later-version tip; a
// handler or an enabled rule turning items on; runs only through available, enabled commands.
#include "shared/ui/command_set.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <gtest/gtest.h>

namespace tw::ui {
namespace {

using Item = CommandItem;

const Item kItems[] = {
    {"menu:&File", Item::Action, "FileUndelete1", "&Undelete..."},
    {"menu:&File|&Wipe", Item::Action, "WipeFileData1", "&File data..."},
    {"menu:&File", Item::Separator},
    {"menu:&File", Item::Action, "FileSelectall1", "&Select all", nullptr, QKeySequence(Qt::CTRL | Qt::Key_A)},
    {"menu:&Drive", Item::Check, "DosNames1", "&DOS file names"},
    {"toolbar", Item::Action, "UndeleteBtn", "Undelete", "FileUndelete1", {}, "Recover deleted files"},
    {"toolbar", Item::DropDown, "WipeBtn", "Wipe", nullptr, {}, "Permanently erase data"},
    {"dropdown:WipeBtn", Item::Action, "WipeBtnData1", "&File data...", "WipeFileData1"},
    {"popup:TreeMenu", Item::Action, "PopupWipe1", "&Wipe...", "WipeFileData1"},
};

TEST(CommandSet, ItemsOfCommandsWithoutHandlersAreDisabledWithTheTip) {
    QMainWindow w;
    auto* bar = new QToolBar(&w);
    CommandSet set(&w);
    set.build(kItems, w.menuBar(), bar);
    int undeletes = 0, wipes = 0;
    set.handle("FileUndelete1", [&] { ++undeletes; });

    // The menus in table order, with the submenu where it was first named.
    QStringList file;
    for (QAction* a : set.menu("menu:&File")->actions()) file << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(file, QStringList({"&Undelete...", "&Wipe", "-", "&Select all"}));
    EXPECT_EQ(set.action("FileSelectall1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_TRUE(set.action("DosNames1")->isCheckable());
    EXPECT_EQ(set.menu("popup:TreeMenu")->actions().size(), 1);

    const QString later = kNotAvailable;
    struct Case { const char* name; bool enabled; QString tip; };
    const Case cases[] = {
        {"FileUndelete1", true, ""},
        {"UndeleteBtn", true, "Recover deleted files"},
        {"WipeFileData1", false, later},
        {"WipeBtnData1", false, later},
        {"PopupWipe1", false, later},
        {"FileSelectall1", false, later},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAction* a = set.action(c.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isEnabled(), c.enabled);
        if (!c.tip.isEmpty()) {
            EXPECT_EQ(a->toolTip(), c.tip);
        }
    }
    QToolButton* wipe = set.toolButton("WipeBtn");
    ASSERT_NE(wipe, nullptr);
    EXPECT_FALSE(wipe->isEnabled());
    EXPECT_EQ(wipe->toolTip(), "Permanently erase data (" + later + ")");

    // Triggering runs the command of the item; a disabled item runs nothing.
    set.action("UndeleteBtn")->trigger();
    set.action("WipeBtnData1")->trigger();
    EXPECT_EQ(undeletes, 1);
    EXPECT_FALSE(set.run("WipeFileData1"));

    // A handler registered later turns every item of its command on, the drop-down too.
    set.handle("WipeFileData1", [&] { ++wipes; });
    for (const char* name : {"WipeFileData1", "WipeBtnData1", "PopupWipe1"}) EXPECT_TRUE(set.action(name)->isEnabled()) << name;
    EXPECT_TRUE(wipe->isEnabled());
    EXPECT_EQ(wipe->toolTip(), "Permanently erase data");
    EXPECT_NE(set.action("WipeFileData1")->toolTip(), later);
    set.action("PopupWipe1")->trigger();
    EXPECT_EQ(wipes, 1);
}

TEST(CommandSet, EnabledRuleIsCheckedAtEachUpdateAndRun) {
    QMainWindow w;
    CommandSet set(&w);
    set.build(kItems, w.menuBar(), new QToolBar(&w));
    bool loaded = false;
    int runs = 0;
    set.handle("FileSelectall1", [&] { ++runs; }, [&] { return loaded; });
    QAction* a = set.action("FileSelectall1");
    EXPECT_FALSE(a->isEnabled());
    EXPECT_NE(a->toolTip(), kNotAvailable);  // built, only not now
    EXPECT_FALSE(set.run("FileSelectall1"));
    loaded = true;
    EXPECT_TRUE(set.run("FileSelectall1"));
    set.update();
    EXPECT_TRUE(a->isEnabled());
    a->trigger();
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace tw::ui
