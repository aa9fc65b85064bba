// Starts the FAT module's window: command-line drives, single instance, settings, the Qt UI port.
#pragma once

namespace tw::fat {

int RunFatWindow(int argc, char** argv);

}  // namespace tw::fat
