// Purge (`TForm1.FilePurge1Click`): the directory slots of selected deleted entries become 0xE5
// followed by zeros, inside the drive's write lock. Entries below a selected deleted directory go
// first; the directory follows in a later pass once nothing is listed below it any more.
#pragma once

#include "fat/app/commands/wipe_common.h"

#include <cstdint>
#include <vector>

namespace tw::fat {

// `selection`: the selected records in tree order (indexes into the file list).
WriteOutcome FilePurge(WipeContext& ctx, const std::vector<std::int32_t>& selection);

// Purges one record's slots and updates it and its parent as a purge does. Empty on success.
std::string PurgeRecord(FatVolume& volume, TFileInfo& record);

}  // namespace tw::fat
