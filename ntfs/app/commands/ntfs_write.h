// The NTFS module's commands that write to the volume: the purge of deleted files' records and
// the wipes. Like every command they talk to the user only through the UI port, so the window,
// the command line and the tests run the same code.
#pragma once

#include "ntfs/app/commands/cluster_range.h"
#include "ntfs/app/commands/ntfs_commands.h"
#include "shared/ops/report.h"
#include "shared/ops/write_outcome.h"
#include "shared/wipe/wipe_stream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw::ntfs {

using ops::WriteOutcome;

struct NtfsWriteContext {
    NtfsContext& base;  // volume, records, port and settings
    wipe::WipeStream& stream;
    // The loaded drive's mount point: file-level work goes through it. Empty when not mounted.
    std::string mountPoint;
    // Item and summary lines of the run (the command line prints them); may be null.
    ops::Report* report = nullptr;
    // The window: a purged entry leaves the selection (and the tree in tree mode); records and the
    // cluster map changed.
    std::function<void(std::int32_t entry)> removeEntry;
    std::function<void()> recordsChanged;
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

// `PurgeMftRecord`: clears the entry's file record on disk (the drive must be locked) and in
// memory. Empty on success, else the error text (nothing was changed).
std::string PurgeMftRecord(NtfsWriteContext& ctx, std::int32_t entry);

// `FilePurge1Click`: the selected entries (indexes of FileInfoList) in display order.
WriteOutcome NtfsFilePurge(NtfsWriteContext& ctx, const std::vector<std::int32_t>& entries);

// The clusters `first` to `first + count - 1` that no loaded live file owns.
std::int64_t CountUnownedClusters(const MftModel& model, std::int64_t first, std::int64_t count);

// `ClusterWipe1Click`: the unused clusters of a chosen range, raw, in the drive's write lock;
// `presetFirst` is the cluster of the cluster map's current row; `entireDrive` checks "Select
// entire drive" (offered by the free space wipe of a drive that is not mounted).
WriteOutcome NtfsClusterWipe(NtfsWriteContext& ctx, std::int64_t presetFirst, bool entireDrive = false);

// `AttrWipe1Click`: the clusters that the deleted record's attribute at `position` of its Attrs
// occupied, as far as nothing live owns them now.
WriteOutcome NtfsAttrWipe(NtfsWriteContext& ctx, std::int32_t record, std::int32_t position);

}  // namespace tw::ntfs
