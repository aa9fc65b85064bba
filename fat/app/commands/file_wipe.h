// The file data wipe (`TForm1.WipeFileData1Click`) and the file slack wipe
// (`TForm1.WipeFileSlack1Click`). On a mounted drive each file is overwritten through the file
// system under the mount point, pass by pass, then cut back and (data wipe) deleted. Without a
// mount point the clusters are overwritten raw inside the drive's write lock and the entry is
// deleted as the file system would delete it; the slack is written raw as well. Both re-check on
// disk, inside the lock, that the file is still the one listed and that its clusters are its own.
#pragma once

#include "fat/app/commands/wipe_common.h"
#include "fat/engine/write_check.h"
#include "shared/ops/runner.h"
#include "shared/wipe/file_wipe_workers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tw::fat {

using wipe::FileWipeResult;
using wipe::WipeMethodChoice;

// `WipeFileContents` through the mount point: overwritten unit by unit with every pass, verified,
// cut back to its size, its times set back, deleted.
FileWipeResult WipeFileContents(WipeContext& ctx, TFileInfo& record, WipeMethodChoice how, ops::ProgressScope* progress);
// The same without a mount point, inside the held write lock: `chain` is overwritten raw, then the
// entry is deleted on disk (slots, every FAT copy, the FAT32 free count).
FileWipeResult WipeFileContentsRaw(WipeContext& ctx, TFileInfo& record, const std::vector<std::int64_t>& chain,
                                   WipeMethodChoice how, ops::ProgressScope* progress);
// `WipeFileSlackArea` through the mount point, and raw inside the held write lock.
FileWipeResult WipeFileSlackArea(WipeContext& ctx, const TFileInfo& record, WipeMethodChoice how);
FileWipeResult WipeFileSlackAreaRaw(WipeContext& ctx, const TFileInfo& record, const std::vector<std::int64_t>& chain,
                                    WipeMethodChoice how);

// The two commands. `selection`: the selected records in tree order.
WriteOutcome WipeFileData(WipeContext& ctx, const std::vector<std::int32_t>& selection);
WriteOutcome WipeFileSlack(WipeContext& ctx, const std::vector<std::int32_t>& selection);

// What a raw file command writes for each file: its slack alone, or its data and deletion, with
// the attribute byte cleared first (a read-only file the user allowed) and the slots purged after.
struct RawFileWork {
    bool slack = false;
    bool clearAttributes = false;
    bool purge = false;
};
// Adds one file's raw writes to `plan` after proving them with `checker`; returns why the file
// may not be written (nothing is added then), empty when planned.
std::string PlanRawFile(FatVolume& volume, const WriteChecker& checker, const TFileInfo& record,
                        const std::vector<std::int64_t>& chain, const RawFileWork& work, platform::WritePlan& plan);

// The clusters a live file's raw wipe writes: its FAT chain; on exFAT as many clusters of its
// chain or range as its data length needs (a shorter chain is refused by the checker).
std::vector<std::int64_t> FileChainOf(const FatVolume& volume, const TFileInfo& record);

// "Entries cannot be purged while drive C: is mounted. ..." (OK wipes without purging).
std::string MountedPurgeText(const FatVolume& volume);

}  // namespace tw::fat
