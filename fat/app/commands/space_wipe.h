// The unused cluster wipe (`TForm1.ClusterWipe1Click`): every cluster of a range whose FAT entry is
// free is overwritten raw, pass by pass, inside the drive's write lock, each run of them checked
// free on disk just before every pass writes it; an optional extra pass reads them back from the
// medium. And the free drive space
// wipe (`TForm1.WipeFreeSpace1Click`): temporary files in the root of the mounted drive filled
// until the drive is full, pass by pass, and deleted after every pass.
#pragma once

#include "fat/app/commands/wipe_common.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <string>

namespace tw::fat {

// `TClusterWipeForm` ("Unused Cluster Wipe"): the range, the method and "Verify final pass". The
// dialog counts the unused clusters of the range with `countUnused` and keeps the count.
inline constexpr const char* kClusterWipeDialog = "ClusterWipe";
struct ClusterWipeData : ui::DialogData {
    std::int64_t clusterLimit = 0;
    std::function<std::int64_t(std::int64_t first, std::int64_t last)> countUnused;
    bool entireDrive = false;  // check "Use entire drive" when the dialog opens
    std::int64_t first = 0, last = 0, unused = 0;
    int method = 0;
    bool verify = false;
};

// Clusters between two updates of the progress window for `unused` clusters: 1 below 500 up to
// 2,048 from 256,000.
std::int64_t DisplayStep(std::int64_t unused);

// The free space as the progress window shows it: "1,234.56 GB", "12.50 MB", "100.00 KB".
std::string FreeSpaceText(std::uint64_t bytes);

// The unused clusters of [first, last] that the wipe may write, proven free in every source of
// allocation truth, as runs and as the write plan; the free clusters of the loaded FAT that the
// volume disagrees about, each run with its conflict ("clusters 100 to 140: cluster 100 belongs
// to C:\B.BIN"); or the reason nothing may be written on the volume at all.
struct UnusedWipePlan {
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;  // (first cluster, count)
    std::int64_t clusters = 0;
    std::shared_ptr<platform::WritePlan> plan;
    std::vector<std::string> refused;
    std::int64_t refusedClusters = 0;
    std::int64_t allocatedSince = 0;  // free in the loaded FAT, in use on the medium: skipped
    std::string volumeRefusal;
};
UnusedWipePlan PlanUnusedWipe(FatVolume& volume, std::int64_t first, std::int64_t last);

// `presetEntireDrive`: offered by the free space wipe of a drive that is not mounted.
WriteOutcome ClusterWipe(WipeContext& ctx, bool presetEntireDrive = false);
WriteOutcome WipeFreeSpace(WipeContext& ctx);

// "Drive C: is not mounted..." and the offer of the unused cluster wipe of the whole drive.
std::string NotMountedText(const FatVolume& volume);
// The temporary files' names in the mount's root, "$$tarnwk.0", "$$tarnwk.1", ...
std::string WipeFileName(std::uint64_t index);

}  // namespace tw::fat
