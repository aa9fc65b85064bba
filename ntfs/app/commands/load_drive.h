// Loading a drive: the volume and every record under the progress window, and the messages of a
// load that fails or finds the volume cut short.
#pragma once

#include "ntfs/app/commands/ntfs_context.h"

#include <string>

namespace tw::ntfs {

// `LoadDrive`: the volume and every record under the progress window. True when
// the volume is loaded; false after a load message or a cancel (the caller then clears).
// `sourcePath` is the image or device behind the letter: a failed load names what is wrong with
// it, and a volume shorter than its boot record says is loaded after a warning.
bool LoadDriveVolume(NtfsContext& ctx, char letter, const std::string& sourcePath = {});

// The message of a failed `LoadVolume` (codes 1 to 4) with its cause after it, as the window and
// the command line show it.
std::string LoadFailureText(NtfsVolume& volume, int code, char letter, const std::string& sourcePath);
// The warning for a loaded volume shorter than its boot record says, or whose boot record gives a
// total of sectors that cannot be (the volume is then taken to end where its source ends); empty
// when neither.
std::string ShortVolumeText(NtfsVolume& volume, char letter, const std::string& sourcePath);

}  // namespace tw::ntfs
