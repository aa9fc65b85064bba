// The NTFS module's commands that write to the volume: the purge of deleted files' records and
// the wipes. Like every command they talk to the user only through the UI port, so the window,
// the command line and the tests run the same code.
#pragma once

#include "ntfs/app/commands/cluster_range.h"
#include "ntfs/app/commands/ntfs_context.h"
#include "ntfs/engine/ntfs_claims.h"
#include "shared/ops/report.h"
#include "shared/ops/write_outcome.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw::ntfs {

using ops::WriteOutcome;

struct NtfsWriteContext {
    NtfsContext& base;  // volume, records, port and settings
    wipe::WipeStream& stream;
    // The loaded drive's mount point: file-level work goes through it. Empty when not mounted.
    std::string mountPoint;
    // Item and summary lines of the run (the command line prints them, the window keeps them in
    // the erasure record).
    ops::Report& report = ops::Report::Null();
    // The window: a purged entry leaves the selection (and the tree in tree mode); records and the
    // cluster map changed.
    std::function<void(std::int32_t entry)> removeEntry;
    std::function<void()> recordsChanged;
    // Asks for the folder where the unmounted drive is mounted and keeps it as the drive's mount
    // point (the window); nothing on Cancel. Null: the drive's mount point cannot be given now.
    std::function<std::optional<std::string>()> chooseMountPoint;
};

// The write lock of the loaded drive for the life of a command. On refusal the lock message has
// been shown. `release` flushes, then unlocks, and tells whether the flush put every written byte
// on the medium.
class NtfsWriteLock {
public:
    NtfsWriteLock(NtfsVolume& volume, ui::UiPort& port);
    ~NtfsWriteLock() { release(); }
    NtfsWriteLock(const NtfsWriteLock&) = delete;
    NtfsWriteLock& operator=(const NtfsWriteLock&) = delete;
    bool held() const { return held_; }
    // Every write from now on must lie inside `plan`; false when the lock is not held.
    bool confine(std::shared_ptr<const platform::WritePlan> plan);
    bool flush();
    bool release();

private:
    NtfsVolume& volume_;
    char letter_;
    bool held_ = false;
};

// "Unable to lock volume. The drive is mounted or in use." (or the reason the lock was refused).
std::string LockRefusedText(const std::string& why);

// An entry's path and name as the messages show it ("C:\docs\a.txt").
std::string FullName(const MftModel& model, const tfileinfo& e);

// What the volume says against itself, as the messages name it ("cluster 8710 belongs to
// C:\B.bin").
std::string ConflictText(const MftModel& model, const ClaimConflict& conflict);

// The order the purge takes the selected entries in (children before their folders; entries
// that keep children are skipped), for the command and its --dry-run alike.
struct PurgeOrder {
    std::vector<std::int32_t> order;
    std::vector<std::int32_t> skipped;
};
PurgeOrder OrderPurge(const MftModel& model, const std::vector<std::int32_t>& chosen);

// Reads the entry's record, its attribute list and extension records from the volume and checks
// them: on success the byte extents of every record the purge clears go into `plan` (their numbers
// into `records`) and the result is empty; else the reason the purge of this entry is refused.
std::string PlanPurge(NtfsVolume& volume, const MftModel& model, const NtfsClaims& claims, std::int32_t entry,
                      platform::WritePlan& plan, std::vector<std::int64_t>* records = nullptr);

// `FilePurge1Click`: the selected entries (indexes of FileInfoList) in display order.
WriteOutcome NtfsFilePurge(NtfsWriteContext& ctx, const std::vector<std::int32_t>& entries);

// The clusters `first` to `first + count - 1` that no loaded live file owns.
std::int64_t CountUnownedClusters(const NtfsClaims& claims, std::int64_t first, std::int64_t count);

// The clusters a raw cluster wipe writes, proven free against the loaded records and $Bitmap as
// the volume holds it now, and the clusters it refuses because the volume disagrees about them.
// The command and its --dry-run both come from it.
struct ClusterWipePlan {
    FreeClusters free;
    std::uint32_t lastBytes = 0;  // a byte limit ends inside the last cluster: only these bytes of it
    std::int64_t sparse = 0;      // the attribute wipe: clusters of sparse runs
    std::shared_ptr<platform::WritePlan> writes;
};
ClusterWipePlan PlanUnusedClusterWipe(NtfsVolume& volume, const NtfsClaims& claims, std::int64_t first, std::int64_t count,
                                      std::int64_t maxBytes);
ClusterWipePlan PlanAttributeWipe(NtfsVolume& volume, const MftModel& model, const NtfsClaims& claims,
                                  const tdataattr& attribute);

// The method dialog, then the drive's write lock with the bitmap read afresh; false, and nothing
// written, on Cancel or a refused lock (`out` says which, and that the work started).
bool ChooseMethodAndLock(NtfsWriteContext& ctx, wipe::WipeMethodData& method, std::optional<NtfsWriteLock>& lock,
                         WriteOutcome& out);

// `ClusterWipe1Click`: the unused clusters of a chosen range, raw, in the drive's write lock;
// `presetFirst` is the cluster of the cluster map's current row; `entireDrive` checks "Select
// entire drive" (offered by the free space wipe of a drive that is not mounted).
WriteOutcome NtfsClusterWipe(NtfsWriteContext& ctx, std::int64_t presetFirst, bool entireDrive = false);

// `AttrWipe1Click`: the clusters that the deleted record's attribute at `position` of its Attrs
// occupied, as far as nothing live owns them now.
WriteOutcome NtfsAttrWipe(NtfsWriteContext& ctx, std::int32_t record, std::int32_t position);

}  // namespace tw::ntfs
