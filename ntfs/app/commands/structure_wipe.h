// The wipes of the unused bytes inside NTFS's own structures: the slack of file records and the
// records not in use, and the unused part of folder index nodes. Each structure is read, checked,
// and written back whole through the pass engine, its used bytes and sector-end words as they are.
#pragma once

#include "ntfs/app/commands/ntfs_write.h"
#include "ntfs/engine/structure_slack.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw::ntfs {

// One structure a wipe rewrites: where it lies, what it held when planned, and its window.
struct SlackItem {
    std::uint64_t offset = 0;
    tbytearray original;     // raw, as read when planned
    RecordSlack shape;       // the image kept outside the window, and the window
    std::int64_t unit = 0;   // the record number, or the index node's first cluster
    std::string reason;
    // Where its bytes lie when not in one piece from `offset` (an index node whose clusters lie in
    // two runs of the folder's index): (offset, length) places in turn. Empty: one piece.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
};

// What a structure wipe writes, proven before the lock and again under it; the command and its
// --dry-run both come from it.
struct StructureWipePlan {
    std::vector<SlackItem> items;
    std::vector<std::string> refused;  // the structures the volume disagrees about, named
    std::int64_t skipped = 0;          // left alone: nothing to wipe there
    std::uint64_t windowBytes = 0;     // bytes of wipe data per pass
    std::uint32_t unitBytes = 0;       // the largest structure
    std::shared_ptr<platform::WritePlan> writes;
    std::string failure;               // the volume cannot be planned at all
};

// Every record of $MFT past the ones $MFTMirr copies: the slack of those in use and the whole of
// those not in use (by $MFT's bitmap), except the free ones of the 24 the file system reserves.
StructureWipePlan PlanMftSlackWipe(NtfsVolume& volume, const MftModel& model);

// `--wipe-mft-slack`: the method dialog, the lock, the plan proven again, then the passes.
WriteOutcome NtfsWipeMftSlack(NtfsWriteContext& ctx);

// The index nodes of the folders `folders` (record numbers; every live folder when empty): the
// unused part of each $INDEX_ROOT and of each node of $INDEX_ALLOCATION in use, and the whole of
// the nodes not in use, which keep a node header with the end entry alone.
StructureWipePlan PlanIndexSlackWipe(NtfsVolume& volume, const MftModel& model, const std::vector<std::int64_t>& folders);

// `--wipe-index-slack`, and the Wipe menu's index slack wipe of the chosen folders (all when none).
WriteOutcome NtfsWipeIndexSlack(NtfsWriteContext& ctx, const std::vector<std::int64_t>& folders);

// The live folders that hold the entries (indexes of FileInfoList), for the index slack wipe.
std::vector<std::int64_t> FoldersOf(const MftModel& model, const std::vector<std::int32_t>& entries);

// After a purge that purged something: offers the index slack wipe of the folders that held the
// purged names (`folders`, found before the purge), and runs it when the user agrees.
WriteOutcome OfferIndexSlackAfterPurge(NtfsWriteContext& ctx, const std::vector<std::int64_t>& folders,
                                       const WriteOutcome& purge);

// The folders among the selected entries, or none (meaning every folder) when no folder is
// selected: what the Wipe menu's index slack wipe works on.
std::vector<std::int64_t> SelectedFolders(const MftModel& model, const std::vector<std::int32_t>& entries);

// `--wipe-journal`: on a volume closed cleanly, $LogFile reset as the file system's own tools
// leave it (every byte 0xFF), written raw in the drive's write lock and read back; refused with
// the reason, nothing written, on a volume that was not closed cleanly.
WriteOutcome NtfsWipeJournal(NtfsWriteContext& ctx);

// A folder's name as the messages show it ("C:\docs", "C:\" for the root).
std::string FolderText(const MftModel& model, std::int64_t record);

}  // namespace tw::ntfs
