// The directory slack wipe: in the chosen directories (every live one, the root included, when
// none is chosen) the slots past the end-of-directory marker and the erased slots no deleted entry
// of the list holds any more are overwritten raw, pass after pass, inside the drive's write lock,
// and left cleared: their first byte as it was (0xE5 or 0), 31 zero bytes behind it. A directory
// whose clusters anything else claims, or whose slots the volume disagrees about, is refused with
// the conflict named and nothing of it is written.
#pragma once

#include "fat/app/commands/wipe_common.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw::fat {

// One run of slack slots: neighbouring slots of one directory inside one cluster (or one
// cluster-sized piece of the FAT12/16 root area), all keeping the same first byte.
struct DirSlackRun {
    std::size_t dir = 0;          // index into DirSlackPlan::dirs
    std::uint64_t offset = 0;     // on the volume
    std::size_t slots = 0;
    std::uint8_t mark = 0;
    std::vector<std::uint8_t> firstBytes;  // each slot's first byte when planned
};

struct DirSlackDirectory {
    std::int32_t record = 0;
    std::string name;             // "C:\DOCS"
    std::size_t slots = 0;        // slack slots planned
    std::string refusal;          // why nothing of it is written, or empty
};

struct DirSlackPlan {
    std::vector<DirSlackDirectory> dirs;
    std::vector<DirSlackRun> runs;
    std::shared_ptr<platform::WritePlan> plan = std::make_shared<platform::WritePlan>();
    std::string volumeRefusal;
};

// The live directories of `records` (record indexes; the root is record 0), or every live
// directory when it is empty, each with its slack runs or its refusal.
DirSlackPlan PlanDirectorySlack(FatVolume& volume, const std::vector<std::int32_t>& records);

// `records`: the directories to work on (none: all of them).
WriteOutcome WipeDirectorySlack(WipeContext& ctx, const std::vector<std::int32_t>& records);

// The live directories among the selected records (none when no directory is selected: the
// wipe then takes every directory).
std::vector<std::int32_t> SelectedDirectories(const FatVolume& volume, const std::vector<std::int32_t>& selection);
// The live directories that hold the given records.
std::vector<std::int32_t> DirectoriesHolding(const FatVolume& volume, const std::vector<std::int32_t>& records);

// After a purge that purged something: offers the slack wipe of the directories that held the
// purged entries (`dirs`, found before the purge) and runs it when the user agrees.
WriteOutcome OfferDirectorySlackAfterPurge(WipeContext& ctx, const std::vector<std::int32_t>& dirs, const WriteOutcome& purge);

}  // namespace tw::fat
