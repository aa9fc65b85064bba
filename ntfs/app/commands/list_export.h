// List "Export to file..." (`ExportFileList`): the selected entries of the file list, in the order
// of the view, as comma-separated values under the line of column captions.
#pragma once

#include "ntfs/app/commands/ntfs_context.h"

#include <string>
#include <vector>

namespace tw::ntfs {

// The file's text: the caption line (the name column's caption as the tree shows it), then one
// line per entry (CR LF line ends).
std::string FileListExportText(const MftModel& model, const std::vector<std::int32_t>& entries,
                               const std::string& nameCaption = "Name");

// Returns the number of entries written (0 when nothing was written).
int ExportFileList(NtfsContext& ctx, const std::vector<std::int32_t>& entries, const std::string& nameCaption = "Name");

}  // namespace tw::ntfs
