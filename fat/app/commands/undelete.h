// Undelete of deleted FAT files (`TForm1.FileUndelete1Click`): a deleted file's data is taken
// from its recorded first cluster and the following free clusters, as many as its size needs,
// and written to a new file. The volume is never written. The same pieces serve the window and
// `tarnwick-fat --undelete`.
#pragma once

#include "fat/engine/fat_volume.h"
#include "platform/write_plan.h"
#include "shared/ops/block_copy.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw::fat {

// `TClusterStartForm` ("Select Starting Cluster"). `showCluster` is applied to the listed cluster
// when the dialog opens and whenever the choice changes.
struct ClusterStartData : ui::DialogData {
    std::string fileName;
    std::vector<std::int64_t> candidates;
    std::size_t chosen = 0;
    std::function<void(std::int64_t)> showCluster;
};
inline constexpr const char* kClusterStartDialog = "ClusterStart";
inline constexpr const char* kClusterStartText =
    "Windows NT and later (2000, XP and on) zero the upper 16 bits of the 32-bit cluster number in the "
    "directory entry when they delete a file, so for a file deleted there the cluster number displayed is "
    "likely to be incorrect. The "
    "selection box above contains all the possible starting cluster numbers that match the lower 16 bits "
    "of the saved value. Selecting a cluster here will also cause the same cluster to be selected in the "
    "FAT table so you can examine them manually. The correct cluster will be marked as <unused> in the FAT "
    "table unless it has already been overwritten by newer data.";

std::string FullName(const TFileInfo& r);
// The proposed target name: the record's name with every "?" (a lost first character) as "x".
std::string TargetNameFor(const TFileInfo& r);

// The pre-check message of a record, or nothing when it may be undeleted.
struct UndeleteProblem {
    std::string text;
    ui::MessageIcon icon = ui::MessageIcon::Error;
};
// `startClusterRule`: deleted FAT32 entries lost the high word of their first cluster.
std::optional<UndeleteProblem> UndeletePrecheck(const TFileInfo& r, bool startClusterRule, std::int64_t clusterLimit);
std::string StartClusterInUseText(const TFileInfo& r, std::int64_t cluster);
// Whether the starting cluster must be chosen among `StartClusterCandidates`.
bool NeedsStartClusterChoice(std::uint32_t recorded, bool startClusterRule, std::int64_t clusterLimit);
std::vector<std::int64_t> StartClusterCandidates(std::int64_t recorded, std::int64_t clusterLimit);

// Reads whole clusters of the loaded volume for the block-copy loop. Clusters outside 2 ..
// ClusterLimit - 1 cannot be read.
ops::ClusterReader FatClusterReader(FatVolume& volume);

// Where a deleted file's data is taken from: its first cluster and the following free clusters
// (allocated, bad, reserved and end-of-chain entries are passed over), as many as `size` needs.
// `reachedEnd` when the FAT ended before that many were found. On exFAT a `contiguous` file is
// exactly its cluster range, and a fragmented one follows its old FAT chain while every cluster
// of it is still free, else the free clusters as above.
struct DeletedFileRuns {
    std::vector<ops::ClusterRun> runs;
    bool reachedEnd = false;
};
DeletedFileRuns DeletedFileClusters(const FatVolume& volume, std::int64_t start, std::uint64_t size,
                                    bool contiguous = false);

// Why the bytes taken for a deleted file may not be its own. Taking the following free clusters is
// right for a file that was stored in one piece; where the walk had to pass over a cluster that a
// live file owns, or takes the cluster where another deleted entry starts, the file was fragmented
// or overwritten and the copy may hold another file's bytes. The recovery rule stays; only its
// report names the first such cluster. The live chains are walked once, on the first question.
class RecoveryDoubts {
public:
    explicit RecoveryDoubts(const FatVolume& volume) : volume_(volume) {}
    // "cluster 1234 belongs to C:\X", or empty when the walk from `start` met no such cluster.
    std::string For(const TFileInfo& r, std::int64_t start);

private:
    void build();
    std::string nameOf(std::int64_t index) const;

    const FatVolume& volume_;
    bool built_ = false;
    platform::ClaimMap live_;
    std::vector<std::pair<std::int64_t, std::int32_t>> deletedStarts_;  // sorted by cluster
};

// How the copy of one deleted file ended.
enum class RecoverStatus { Done, ReadError, WriteError, EndOfFat, Cancelled };
struct RecoverResult {
    RecoverStatus status = RecoverStatus::Done;
    std::int64_t cluster = 0;  // the cluster that could not be read
    std::uint64_t bytes = 0;   // bytes given to the sink
};
// Copies `size` bytes from `start` and the following free clusters into `sink`. `keepGoing` runs
// before each cluster (pending events) and answers false to cancel. The sink is not finished.
RecoverResult RecoverDeletedFile(FatVolume& volume, std::int64_t start, std::uint64_t size, ops::BlockSink& sink,
                                 const std::function<bool()>& keepGoing, bool contiguous = false);

struct UndeleteContext {
    FatVolume& volume;
    ui::UiPort& port;
    shared::FatSettings& settings;  // UnDeleteDir, DisableUneraseTip, NtFamilyStartCluster
    std::string mountPoint;          // of the loaded drive: recovering below it changes the drive
    std::function<void(std::int64_t)> jumpToCluster;
    // Selects the run's records again with `focus` focused (after the starting-cluster dialog moved it).
    std::function<void(const TFileInfo* focus)> restoreSelection;
    std::function<void()> clusterBufferReleased;
    // The image or device and where the volume starts in it, for the recovery report.
    std::string sourcePath{};
    std::uint64_t volumeOffset = 0;
};

struct UndeleteOutcome {
    int selected = 0, recovered = 0, skipped = 0;
    std::vector<std::string> doubtful;  // "C:\A.TXT: cluster 1234 belongs to C:\X", one per file recovered so
    bool summaryShown = false;
};

// The whole command. `selection` is the selected records in tree order; `subjectFullName` the
// lower panels' subject (empty when none).
UndeleteOutcome FileUndelete(UndeleteContext& ctx, const std::vector<const TFileInfo*>& selection,
                             const std::string& subjectFullName);

}  // namespace tw::fat
