// The NTFS module's commands that talk to the user, written against the UI port only, so that the
// window, the command line and the tests run the same code: drive loading, undelete, attribute
// copy and the two text reports.
#pragma once

#include "shared/output/recovery_report.h"

#include "ntfs/engine/mft_model.h"
#include "ntfs/engine/ntfs_volume.h"
#include "shared/ops/block_copy.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw::ntfs {

inline constexpr const char* kNoDriveSelected =
    "No drive selected\r\rOpen an image with File > Open Image... (Ctrl+O) or by dropping it onto the window, or choose a drive in the drive bar.";
// Named dialogs of the module, registered by the window.
inline constexpr const char* kReportDialog = "NtfsReport";
inline constexpr const char* kTargetDialog = "NtfsTarget";

// `TReportForm`: a caption and the lines of the memo.
struct ReportData : tw::ui::DialogData {
    std::string caption;
    std::string text;  // lines separated by CR LF
};

// `TTargetForm`: the target file and "Append it" (off: "Overwrite it").
struct TargetData : tw::ui::DialogData {
    std::string path;
    bool append = false;
};

// Everything a command works with.
struct NtfsContext {
    NtfsVolume& volume;
    MftModel& model;
    tw::ui::UiPort& port;
    tw::shared::NtfsSettings& settings;
    // True when a target path lies on the loaded volume (a reload would show the new file).
    std::function<bool(const std::string& path)> onLoadedDrive;
    // The image or device and where the volume starts in it, for the recovery report.
    std::string sourcePath{};
    std::uint64_t volumeOffset = 0;
};

// `RequireDrive`: shows "No drive selected" and returns true when no volume is loaded.
bool RequireDrive(NtfsContext& ctx);

// `LoadDrive` steps 3 to 6: the volume and every record under the progress window. True when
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

// A number as the reports show it: grouped in thousands, no decimals.
using NumberFormat = std::function<std::string(std::int64_t)>;
// The two reports of the report window. The statistics' sizes are written by `formatted` (the
// window: the user's locale), by default with "," between thousands.
ReportData DriveStatisticsReport(const NtfsGeometry& g, std::int64_t diskSize, std::int64_t bytesFree,
                                 const NumberFormat& formatted = {});
ReportData AttributeTableReport();
// What the load could not use, for the end of the statistics: a "Skipped" heading, then the
// damaged records, the unreadable records with their sectors and the unreadable clusters, lines
// ending in CR LF; empty when the load used everything.
std::string SkippedReportText(const MftModel& model);
// The one line that says so after a load or a --list; empty when nothing was skipped.
std::string SkippedSummary(const MftModel& model);
// A number with thousands separators and no decimals ("40,015,953,920").
std::string FormatThousands(std::int64_t value, char separator = ',');

// The free bytes of a loaded volume by its $Bitmap (unmounted volumes).
std::int64_t FreeBytesByBitmap(NtfsVolume& volume, const std::function<bool()>& keepGoing = {});

}  // namespace tw::ntfs
