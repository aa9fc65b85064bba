// The cluster chains behind the lower panels: the chain of a live file as the FAT links it, the
// chain that recovery would use for a deleted file (its first cluster, then the following free
// clusters), the head of the chain that holds a cluster, and the FAT grid's jump box.
// Plain functions over the decoded FAT so that they are tested without a volume.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::fat {

// Decoded FAT entries as `NextCluster` / `PrevCluster` give them.
using FatLookup = std::function<std::int64_t(std::int64_t cluster)>;

class FatVolume;
// The loaded volume's links for the chain panel, where a cluster the engine does not hold free
// reads as taken whatever its FAT entry (on exFAT a contiguous file's entries are 0).
FatLookup PanelLookup(const FatVolume& volume);

struct PanelChain {
    std::vector<std::int64_t> clusters;  // `ChainList`
    bool guessed = false;                // built from free clusters, not from FAT links
    bool reused = false;                 // deleted subject whose first cluster is in use
};

// `BuildChain`: for a live subject the FAT links from `first`; for a deleted one whose first
// cluster is free, that cluster and the free ones after it (wrapping to 2 at `clusterLimit`)
// until `size` bytes are covered. A linked chain ends before any cluster it would visit twice.
PanelChain BuildPanelChain(const FatLookup& next, std::int64_t clusterLimit, std::uint32_t bytesPerCluster,
                           std::int64_t first, bool deleted, std::uint64_t size);

// `FindChainHead`: the first cluster of the chain that holds `c` (0 when c < 2), following the
// reverse links; a loop of reverse links ends at the last cluster not yet visited.
std::int64_t FindChainHead(const FatLookup& prev, std::int64_t clusterLimit, std::int64_t c);

// The FAT grid's cell text: the cluster padded to 10 characters, then its decoded entry.
inline constexpr const char* kFatGridHeading = "Cluster   Next";
std::string FatEntryText(std::int64_t cluster, std::int64_t next);

// The jump box. `selected` is the cluster of the FAT row that has the selection.
struct JumpResult {
    enum Kind { Nothing, Cluster, StartReached, EndReached, Invalid } kind = Nothing;
    std::int64_t cluster = 0;
};
JumpResult FindJumpTarget(std::string_view text, std::int64_t selected, std::int64_t clusterLimit,
                          const FatLookup& next);
std::string JumpErrorText(std::int64_t clusterLimit);

}  // namespace tw::fat
