// The drive loading sequence of the FAT window: drive check, choice of the FAT copy, FAT load and
// directory scan, each with its progress window and messages, all through the UI port. The
// window resets itself and shows the tree from the outcome.
#pragma once

#include "fat/engine/fat_volume.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <string>

namespace tw::fat {

// `TFATPickForm`: one line "FAT #n" per copy; `chosen` is 1-based.
struct FatPickData : ui::DialogData {
    int count = 1;
    int chosen = 1;
};
inline constexpr const char* kFatPickDialog = "FATPick";

// "No drive selected" when no drive is loaded; true means the command must stop.
bool RequireDrive(const FatVolume& volume, ui::UiPort& port);
inline constexpr const char* kNoDriveSelected =
    "No drive selected\r\rOpen an image with File > Open Image... (Ctrl+O) or by dropping it onto the window, or choose a drive in the drive bar.";

enum class LoadOutcome { Loaded, Failed, Cancelled };
struct LoadDriveResult {
    LoadOutcome outcome = LoadOutcome::Failed;
    int fatCopy = 0;
};

// `LoadDrive` (driveText such as "C:") up to and including the directory scan. `sourcePath` is
// the image or device behind the drive: a failed check names what is wrong with it, and a volume
// shorter than its boot sector says is loaded after a warning.
LoadDriveResult LoadDriveCommand(FatVolume& volume, ui::UiPort& port, const shared::FatSettings& settings,
                                 const std::string& driveText, const std::string& sourcePath = {});

// The message of a failed `CheckDrive` with its cause after it (what is wrong with the source at
// `sourcePath`, or what its first sector holds), as the window and the command line show it.
std::string LoadFailureText(int checkCode, const std::string& driveText, const std::string& sourcePath);
// The warning for a checked volume shorter than its boot sector says; empty when it is not.
std::string ShortVolumeText(FatVolume& volume, const std::string& driveText, const std::string& sourcePath);

}  // namespace tw::fat
