// "Export to file..." (`TForm1.FileExport1Click`): the selected records of the file list as a
// comma-delimited file, with the column captions as they read now as its first line.
#pragma once

#include "fat/app/commands/read_context.h"
#include "fat/app/list_export.h"

#include <vector>

namespace tw::fat {

// The file's text: the caption line, then one line per record, in the order given.
std::string FileExportText(const std::array<std::string, kFileColumnCount>& captions,
                           const std::vector<const TFileInfo*>& records);

// Returns the number of records written (0 when nothing was written).
int FileExport(FatReadContext& ctx, const std::array<std::string, kFileColumnCount>& captions,
               const std::vector<const TFileInfo*>& selection);

}  // namespace tw::fat
