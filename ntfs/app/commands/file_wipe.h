// The file data wipe (`WipeFiles1Click`) and the file slack wipe (`WipeSlack1Click`) of the NTFS
// module. Files are overwritten through the file system mounted at the drive's mount point
// (ntfs-3g) by the workers both modules share; data inside a file record is overwritten in its
// exact size. Without a mount point the data wipe is refused and the slack of a file whose data
// lies in clusters is written raw inside the drive's write lock, after the file's record and runs
// have been read again from the volume and found as listed.
#pragma once

#include "ntfs/app/commands/ntfs_write.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tw::ntfs {

// `entries`: the selected entries (indexes of FileInfoList) in display order.
WriteOutcome NtfsWipeFiles(NtfsWriteContext& ctx, const std::vector<std::int32_t>& entries);
WriteOutcome NtfsWipeSlack(NtfsWriteContext& ctx, const std::vector<std::int32_t>& entries);

// The slack a raw slack wipe writes for a live file: its record and runs read again from the
// volume and found as loaded, its last cluster claimed by it alone. `problem` says why it is
// refused; `cluster` is -1 when there is nothing to write (no slack, or the data ends in a sparse
// run). The bytes written are [offset, offset + length): the slack from the sector the data ends in.
struct SlackTarget {
    std::string problem;
    std::int64_t cluster = -1;
    std::uint32_t dataBytes = 0;
    std::uint64_t offset = 0, length = 0;
};
SlackTarget FindSlack(NtfsVolume& volume, const MftModel& model, const NtfsClaims& claims, std::int32_t record);

// Whether the record's unnamed data lies inside the record.
bool ResidentData(const MftModel& model, std::int32_t record);
// Whether the file system mounted at `mountPoint` is the loaded volume: the same size, and the
// live entries of its root folder found there with their record numbers, kinds and sizes.
bool NtfsMountHoldsVolume(const std::string& mountPoint, const NtfsVolume& volume, const MftModel& model);
// "Drive C: is not mounted, so its files cannot be wiped through the file system."
std::string FilesNotMountedText(char letter);
// What to do about it: mount the volume with ntfs-3g and tell the program the folder, on the
// command line (`window` false) or by choosing it now (`window` true, then a question).
std::string MountHowText(char letter, bool window);
// "File records cannot be purged while drive C: is mounted. ..." (OK wipes without purging).
std::string NtfsMountedPurgeText(char letter);

}  // namespace tw::ntfs
