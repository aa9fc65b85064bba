// The FAT window's purge and wipe commands: File > Purge, File > Wipe > File data, File slack and
// Free drive space, Cluster > Wipe, the Purge tool button, the Wipe button's drop-down and the
// tree's pop-up entries, each running its command with the window's selection and drive.
#pragma once

namespace tw::fat {

class TForm1;

// Connects and enables the window's purge and wipe entries, and keys the program's wipe stream
// (the last step of creating the window).
void AddWipeCommands(TForm1& window);

}  // namespace tw::fat
