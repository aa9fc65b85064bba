// The free drive space wipe of the NTFS module (`TNTFSForm.WipeFree1Click`): the drive's free
// space filled through its mount point (ntfs-3g) with one temporary file per pass, "$$tarnwk.tmp"
// in the mount's root, deleted after every pass. Without a mount point the drive cannot be filled
// through its file system: the unused cluster wipe of the whole drive is offered instead.
#pragma once

#include "ntfs/app/commands/file_wipe.h"
#include "ntfs/app/commands/ntfs_write.h"

#include <string>

namespace tw::ntfs {

// The temporary file's name in the mount's root.
inline constexpr const char* kFreeSpaceWipeFile = "$$tarnwk.tmp";

WriteOutcome NtfsWipeFreeSpace(NtfsWriteContext& ctx);

// "Drive C: is not mounted..." and the offer of the unused cluster wipe of the whole drive.
std::string NtfsNotMountedText(char letter);
}  // namespace tw::ntfs
