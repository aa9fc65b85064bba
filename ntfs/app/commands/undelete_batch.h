// `tarnwick-ntfs --undelete`: recovers deleted files of a loaded volume into a folder without
// asking anything, by the same checks and copy as the window's undelete.
#pragma once

#include "ntfs/app/commands/ntfs_commands.h"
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

// One line per file on `out`, then a summary. 0 when every requested file was recovered, 3
// otherwise.
int RunUndeleteBatch(NtfsContext& ctx, const UndeleteBatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tw::ntfs
