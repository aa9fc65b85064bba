// The commands of the NTFS window: the one place where they are registered. `kNtfsCommandItems`
// (ntfs_window_commands.cpp) lists every menu item, tool button and pop-up item with the command it
// runs; `RegisterNtfsCommands` says what each command runs. A command without a handler is shown
// disabled as one of a later version (see shared/ui/command_set.h for adding one).
#pragma once

class QMenuBar;
class QToolBar;

namespace tw::ui {
class CommandSet;
}

namespace tw::ntfs {

class TNTFSForm;

// Creates the menus on `menuBar`, the tool buttons on `toolBar` and the tree's pop-up menu
// ("popup:TreeMenu"), and registers the handlers.
void BuildNtfsCommands(ui::CommandSet& set, TNTFSForm& window, QMenuBar* menuBar, QToolBar* toolBar);

}  // namespace tw::ntfs
