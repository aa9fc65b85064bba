// Purge (`TForm1.FilePurge1Click`): the directory slots of selected deleted entries become 0xE5
// followed by zeros, inside the drive's write lock. Entries below a selected deleted directory go
// first; the directory follows in a later pass once nothing is listed below it any more.
#pragma once

#include "fat/app/commands/wipe_common.h"
#include "fat/engine/write_check.h"

#include <memory>
#include <string>

#include <cstdint>
#include <vector>

namespace tw::fat {

// `selection`: the selected records in tree order (indexes into the file list).
WriteOutcome FilePurge(WipeContext& ctx, const std::vector<std::int32_t>& selection);

// Adds the slots of one deleted record to `plan` after proving that they lie in its directory's
// own clusters; returns why they may not be written (nothing added), empty when planned.
std::string PlanPurge(FatVolume& volume, const WriteChecker& checker, const TFileInfo& record, platform::WritePlan& plan);
// The plan of a purge: a refusal (or empty) per chosen record, or the volume's own refusal.
struct PurgePlan {
    std::shared_ptr<platform::WritePlan> plan = std::make_shared<platform::WritePlan>();
    std::vector<std::string> refusals;
    std::string volumeRefusal;
};
PurgePlan PlanPurges(FatVolume& volume, const std::vector<TFileInfo*>& chosen);

// Purges one record's slots and updates it and its parent as a purge does. Empty on success.
std::string PurgeRecord(FatVolume& volume, TFileInfo& record);

}  // namespace tw::fat
