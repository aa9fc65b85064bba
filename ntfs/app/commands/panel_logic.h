// The arithmetic of the lower panels, apart from any widget: virtual to logical clusters, the rows
// of the chain, map and data grids, the data heading and the " Jump:" box commands.
#pragma once

#include "ntfs/engine/data_runs.h"
#include "ntfs/engine/mft_model.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw::ntfs {

inline constexpr std::int64_t kVcnSparse = -1;
inline constexpr std::int64_t kVcnBeyond = -2;
// The data grid never has more lines than this (one row of the grid is its heading).
inline constexpr std::int64_t kMaxDataLines = 0x7FFFFFFE;

// `VcnToLcn`: the cluster of virtual cluster `vcn`, kVcnSparse inside a sparse run, kVcnBeyond
// past the last run (and for a negative vcn). Lengths and clusters are used in full 64 bits.
std::int64_t VcnToLcn(std::int64_t vcn, std::span<const DataRun> runs);
// Sum of the run lengths (negative lengths count 0).
std::int64_t RunClusterCount(std::span<const DataRun> runs);
// `ChainSelectCluster`: the chain row (from 0) holding cluster `c`, or nothing.
std::optional<std::int64_t> ChainRowOfCluster(std::int64_t c, std::span<const DataRun> runs);

// Chain grid row text for a value of VcnToLcn.
std::string ChainCellText(std::int64_t lcn);
// Map grid row text: the cluster and a blank padded to 10 characters, then the owner or "<none>".
std::string MapCellText(std::int64_t cluster, std::int32_t owner);
// "Cluster: 100  (Sectors: 800 - 807)" / "Cluster: 7  (Sector: 7)".
std::string ClusterHeading(std::int64_t cluster, std::int64_t sectorsPerCluster);

inline constexpr const char* kDataHeading =
    "Attr Ofs    COfs  Hex data                                         Text data";

// One line of the data grid. `bytes` holds the line's bytes that exist (up to 16); `resident`
// leaves the cluster offset column blank. `size` is the attribute's size, for the slack split.
struct DataLine {
    std::string text;
    // Characters [0, normalEnd) of the offsets and hex part and [textStart, textStart + textNormal)
    // are file bytes; the rest of the hex and text parts is slack.
    int normalEnd = 0;
    int textStart = 0;
    int textNormal = 0;
};
DataLine FormatDataLine(std::int64_t offset, std::int64_t bytesPerCluster, bool resident,
                        std::span<const std::uint8_t> bytes, std::int64_t size);
// " Decimal offsets, File = 4096  Cluster = 0".
std::string DataStatusText(std::int64_t offset, std::int64_t bytesPerCluster);

// The " Jump:" box.
inline constexpr const char* kJumpInstructions =
    "Jump Instructions\r\rEnter a cluster number or one of these commands:\r+n  jump forward n clusters\r"
    "-n  jump backward n clusters\ra   jump to next allocated cluster\ra-  jump to previous allocated "
    "cluster\ru   jump to next unallocated cluster\ru-  jump to previous unallocated cluster";
inline constexpr const char* kStartOfDrive = "Start of drive reached";
inline constexpr const char* kEndOfDrive = "End of drive reached";

struct JumpResult {
    enum Kind { Nothing, Target, StartReached, EndReached, Instructions } kind = Nothing;
    std::int64_t target = -1;
    // The message to show for the kinds other than Nothing and Target.
    const char* message() const;
};
// Owned and free clusters as the cluster owner map sees them (`FindClusterOwner`: a cluster is
// owned when the run with the greatest start at or below it covers it). The searches step from run
// to run, so that a jump across millions of free or owned clusters costs a few binary searches.
class ClusterOwnership {
public:
    explicit ClusterOwnership(std::span<const ClusterMapEntry> map) : map_(map) {}
    bool owned(std::int64_t c) const;
    // The first owned / free cluster at or after `c` (before `end`, else `end`) and the last one at
    // or before `c` (else -1).
    std::int64_t nextOwned(std::int64_t c, std::int64_t end) const;
    std::int64_t prevOwned(std::int64_t c) const;
    std::int64_t nextFree(std::int64_t c, std::int64_t end) const;
    std::int64_t prevFree(std::int64_t c) const;

private:
    // The run with the greatest start at or below c, or null.
    const ClusterMapEntry* runAtOrBelow(std::int64_t c) const;
    std::span<const ClusterMapEntry> map_;
};

// `text` as typed; `current` the map cluster m; `last` the last row index L (the volume's total
// clusters).
JumpResult ResolveJump(std::string_view text, std::int64_t current, std::int64_t last, const ClusterOwnership& owners);

}  // namespace tw::ntfs
