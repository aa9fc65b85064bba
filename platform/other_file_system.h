// Marks that another file system left on a volume which loads as FAT or NTFS. A volume reformatted
// by a system that kept (or put back) the old boot sector still loads as the old file system, but
// what its old allocation calls free may be the new file system's live data: a raw write there
// would destroy it.
#pragma once

#include "platform/partition_table.h"
#include "platform/volume_source.h"

#include <string>

namespace tw::platform {

// The name of the first other file system whose superblock, backup boot sector or allocation
// group header the volume holds ("ext2", "ext3", "ext4", "XFS", "Btrfs", "UFS1", "UFS2", "exFAT",
// "FAT12/16", "FAT32", "NTFS"), beside the one in its boot sector (`loadedAs`); empty when none.
std::string OtherFileSystemOn(VolumeSource& source, FsHint loadedAs);

// "This volume also holds an ext2 file system, which may have replaced the NTFS one: its free
// clusters can hold that file system's data." `loadedName` names the file system the volume
// loads as ("NTFS", "FAT16").
std::string OtherFileSystemWarning(const std::string& other, const std::string& loadedName);

}  // namespace tw::platform
