// The commands of the FAT window: the one place where they are registered. `kFatCommandItems`
// (fat_window_commands.cpp) lists every menu item, tool button and pop-up item with the command it runs;
// `RegisterFatCommands` says what each command runs. A command without a handler is shown
// disabled as one of a later version (see shared/ui/command_set.h for adding one).
#pragma once

class QMenuBar;
class QToolBar;

namespace tw::ui {
class CommandSet;
}

namespace tw::fat {

class TForm1;

// Creates the menus on `menuBar`, the tool buttons on `toolBar` and the tree's pop-up menu
// ("popup:TreeMenu"), and registers the handlers.
void BuildFatCommands(ui::CommandSet& set, TForm1& window, QMenuBar* menuBar, QToolBar* toolBar);

}  // namespace tw::fat
