// `tarnwick-fat --undelete`: recovers deleted files of a loaded volume into a folder without
// asking anything, by the same rule and code as the window's undelete.
#pragma once

#include "fat/app/commands/undelete.h"
#include "fat/engine/fat_volume.h"
#include "shared/cli/command_line.h"
#include "shared/output/recovery_report.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tw::fat {

struct UndeleteBatchOptions {
    std::string outDir;
    // `Path` + `Name` of the files to recover, with or without the drive ("C:\DOCS\?ELME.TXT" or
    // "\DOCS\?ELME.TXT"; "/" may stand for "\"). Empty: every deleted file.
    std::vector<std::string> paths;
    // Deleted FAT32 entries lost the high word of their first cluster: the first free candidate
    // cluster is taken.
    bool startClusterRule = true;
    // --report FILE: the recovery report (DFXML for .xml, else JSON), filled with `reportHeader`'s
    // image and volume fields and the program's name; empty: none.
    std::string reportPath;
    output::RecoveryReport reportHeader;
};

// Where the batch takes a deleted file's data from: its recorded first cluster, or (when the
// starting-cluster rule applies) the first free candidate. -1 with the problem's text (without
// the "failed: ") when the file cannot be recovered; `skipped` when that is because it has no data.
std::int64_t BatchStartCluster(const FatVolume& volume, const TFileInfo& r, bool startClusterRule, std::string* problem,
                               bool* skipped = nullptr);

// "YYYY-MM-DD  HH:MM:SS[.hh]" as the list shows a time, in ISO 8601 without a zone (FAT keeps local
// times); empty for a date the entry does not hold.
std::string IsoTime(const std::string& shown);

// The report's parts, shared by the command line and the window so that both file the same report:
// the image and volume, a file's entry before its copy, and what its copy left (bytes, digests of the
// bytes written, the clusters they came from, the status).
output::RecoveryReport FatReportHeader(const FatVolume& volume, const std::string& sourcePath, std::uint64_t offset);
output::RecoveredFileEntry FatReportEntry(const TFileInfo& r);
void NoteCopied(output::RecoveredFileEntry& e, const FatVolume& volume, const TFileInfo& r, std::int64_t start,
                output::DigestingSink& sink, RecoverStatus status, bool closed, const std::string& target);

// One line per file on `out`, then a summary. 0 when every requested file was recovered (or had
// no data) from clusters no other file claims, 3 otherwise (and when the report could not be
// written): a copy that may hold another file's bytes is not a clean recovery to a script.
int RunUndeleteBatch(FatVolume& volume, const UndeleteBatchOptions& options, std::FILE* out, std::FILE* err);

}  // namespace tw::fat
