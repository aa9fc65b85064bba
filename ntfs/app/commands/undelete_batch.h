// `tarnwick-ntfs --undelete`: recovers deleted files of a loaded volume into a folder without
// asking anything, by the same checks and copy as the window's undelete.
#pragma once

#include "ntfs/app/commands/undelete.h"
#include "shared/cli/command_line.h"
#include "shared/output/recovery_report.h"

#include <ostream>
#include <string>
#include <vector>

namespace tw::ntfs {

struct UndeleteBatchOptions {
    std::string outDir;
    // `Path` + `Name` of the files ("C:\docs\a.txt", "\docs\a.txt" or "/docs/a.txt"). Empty:
    // every deleted file.
    std::vector<std::string> paths;
    // --report FILE: the recovery report (DFXML for .xml, else JSON), filled with `reportHeader`'s
    // image and volume fields and the program's name; empty: none.
    std::string reportPath;
    output::RecoveryReport reportHeader;
};

// The report's parts, shared by the command line and the window so that both file the same report:
// the image and volume, a file's entry before its copy, and what its copy left.
output::RecoveryReport NtfsReportHeader(const NtfsVolume& volume, const std::string& sourcePath, std::uint64_t offset);
output::RecoveredFileEntry NtfsReportEntry(const MftModel& model, const tfileinfo& e);
void NoteRecovered(output::RecoveredFileEntry& f, const RecoverResult& res, const std::string& target);

// One line per file on `out`, then a summary. 0 when every requested file was recovered, 3
// otherwise.
int RunUndeleteBatch(NtfsContext& ctx, const UndeleteBatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tw::ntfs
