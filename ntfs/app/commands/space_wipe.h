// The free drive space wipe of the NTFS module (`TNTFSForm.WipeFree1Click`): the drive's free
// space filled through its mount point (ntfs-3g) with one temporary file per pass, "$$tarnwk.tmp"
// in the mount's root, deleted after every pass. Without a mount point the drive cannot be filled
// through its file system: the unused cluster wipe of the whole drive is offered instead.
#pragma once

#include "ntfs/app/commands/ntfs_write.h"

#include <string>

namespace tw::ntfs {

// The temporary file's name in the mount's root.
inline constexpr const char* kFreeSpaceWipeFile = "$$tarnwk.tmp";

WriteOutcome NtfsWipeFreeSpace(NtfsWriteContext& ctx);

// "Drive C: is not mounted..." and the offer of the unused cluster wipe of the whole drive.
std::string NtfsNotMountedText(char letter);
// "The file system mounted at /mnt/x is not drive C:."
std::string NtfsMountMismatchText(const std::string& mountPoint, char letter);

// Whether the file system mounted at `mountPoint` is the loaded volume: the same size, and the
// live entries of its root folder found there with their record numbers (ntfs-3g gives a file
// its record number as inode number), kinds and sizes. A mount point given for the wrong drive
// must not be filled in this drive's name.
bool NtfsMountHoldsVolume(const std::string& mountPoint, const NtfsVolume& volume, const MftModel& model);

}  // namespace tw::ntfs
