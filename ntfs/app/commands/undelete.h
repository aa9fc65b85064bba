// Undelete and attribute copy: a deleted file's data, or one attribute's value, into a new file.
#pragma once

#include "ntfs/app/commands/ntfs_context.h"
#include "shared/ops/block_copy.h"
#include "shared/output/recovery_report.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tw::ntfs {

// The target file dialog, registered by the window.
inline constexpr const char* kTargetDialog = "NtfsTarget";

// `TTargetForm`: the target file and "Append it" (off: "Overwrite it").
struct TargetData : tw::ui::DialogData {
    std::string path;
    bool append = false;
};

// `UndeletePrecheck`: empty when the entry may go on to `CheckRecoverable`, else the error text
// (not a valid file, not deleted, a directory, compressed).
std::string PrecheckText(const MftModel& model, const tfileinfo& e);
// `CheckRecoverable`: empty when the file's unnamed data can be recovered, else the error text.
std::string CheckRecoverable(const MftModel& model, const tfileinfo& e);

// How a copy of one attribute ended.
enum class CopyStatus { Done, WriteError, ReadError, Cancelled };
struct CopyResult {
    CopyStatus status = CopyStatus::Done;
    std::int64_t written = 0;
    std::int64_t cluster = -1;  // the cluster that could not be read
};
// Reads whole clusters of the loaded volume for the block-copy loop.
ops::ClusterReader NtfsClusterReader(NtfsVolume& volume);
// `CopyAttributeToFile`: the attribute's value (resident: from `record`) into `sink`, with the
// progress window's bar and Cancel. Sparse runs are zeros (a hole in a new file). The sink is not
// finished.
CopyResult CopyAttributeToFile(NtfsContext& ctx, const tdataattr& a, std::int32_t record, ops::BlockSink& sink);
// The non-resident part of it: `size` bytes of `runs` (sparse runs: first < 0) into `sink`.
CopyResult CopyRunsToSink(NtfsContext& ctx, const std::vector<ops::ClusterRun>& runs, std::int64_t size,
                          ops::BlockSink& sink);

// How the recovery of one deleted file into a new file ended.
enum class RecoverEnd { Recovered, Partial, ReadError, WriteError, Cancelled };
struct RecoverResult {
    RecoverEnd end = RecoverEnd::Recovered;
    std::int64_t written = 0;  // bytes in the new file
    std::int64_t size = 0;     // the file's recorded size
    std::int64_t cluster = -1; // the cluster that could not be read
    std::string reason;        // the system's text for a failed write
    // With `digest`: MD5 and SHA-256 of the bytes written (empty when none were), and where on the
    // volume they came from (none for data kept inside the file record).
    std::string md5, sha256;
    std::vector<tw::output::ReportByteRun> runs;
};
// Writes the deleted file's data to `fd` (a new file at `path`): never more than its recorded size;
// `Partial` when its runs end first (the partial file stays); after a failed write (a full disk)
// the file is removed. Progress and Cancel go through the port's progress window.
// Copies a file's data (its unnamed $DATA, resident or in runs) into `sink`: never more than its
// recorded size; fewer bytes when its runs end first (the caller reports that as partial).
CopyResult CopyFileData(NtfsContext& ctx, const tfileinfo& e, ops::BlockSink& sink);
RecoverResult RecoverFileTo(NtfsContext& ctx, const tfileinfo& e, int fd, const std::string& path, bool digest = false);
// "Error recovering NAME: only W of S bytes are recorded in its runs; partial file PATH".
std::string PartialText(const std::string& name, const RecoverResult& r, const std::string& path);

// `FileUndelete1Click`: the selected entries (indexes of `FileInfoList`) in display order.
void FileUndelete(NtfsContext& ctx, const std::vector<std::int32_t>& entries);
// `AttrCopy1Click`: the attribute at `position` of `record`'s Attrs (-1 record: none shown).
void AttrCopy(NtfsContext& ctx, std::int32_t record, std::int32_t position);

}  // namespace tw::ntfs
