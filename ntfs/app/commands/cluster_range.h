// `TClusterRangeForm`, the range of clusters that the cluster copy, the cluster print, the cluster
// search and the unused-cluster wipe work on: its data, its field rules, the check of its Ok
// button, and the range check `CountRangeClusters` ("allocated" meaning inside a run of an
// attribute of a live file, as the cluster owner map knows it).
#pragma once

#include "ntfs/app/commands/ntfs_context.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tw::ntfs {

enum class RangeInclude { All = 0, Allocated = 1, Unallocated = 2 };

struct ClusterRangeData : tw::ui::DialogData {
    std::string caption = "Select Cluster Range";
    std::int64_t firstCluster = 0;
    std::int64_t lastCluster = 0;
    std::int64_t clusters = 1;
    std::string maxBytes;  // as typed: a 64-bit decimal number
    bool entireDrive = false;
    RangeInclude include = RangeInclude::All;
    bool includeEnabled = true;
    // The volume, captured when the dialog is shown.
    std::uint32_t bytesPerCluster = 0;
    std::int64_t totalClusters = 0;

    // The field rules: each change brings the others in line.
    void setFirst(std::int64_t first);
    void setLast(std::int64_t last);
    void setCount(std::int64_t count);
    // The byte limit typed (not a number counts as -1, 0 or less as 1): the count follows.
    void setMaxBytes(const std::string& text);
    void setEntireDrive(bool on);
    // The byte limit from the count (unless the user is typing in it).
    void refreshMaxBytes();
    // The byte limit as a number (not a number: 0).
    std::int64_t maxBytesValue() const;
};
inline constexpr const char* kClusterRangeDialog = "NtfsClusterRange";

// A range dialog for `ctx`'s volume with `caption` and the first cluster preset.
ClusterRangeData NewClusterRange(NtfsContext& ctx, const std::string& caption, std::int64_t firstCluster);

// What Ok says: the message that keeps the dialog open, or nothing.
std::optional<std::string> ClusterRangeProblem(const ClusterRangeData& d);

// Whether cluster `c` passes the filter.
bool RangeIncludes(const MftModel& model, RangeInclude include, std::int64_t c);
// The clusters of the range that pass the filter; 0 after its message ("There are no ...").
std::int64_t CountRangeClusters(NtfsContext& ctx, std::int64_t first, std::int64_t count, RangeInclude include);

// The range dialog captioned `caption` and the range check: the range and the number of its
// clusters that pass the filter, or nothing (cancelled, or after the check's message).
struct ChosenRange {
    ClusterRangeData range;
    std::int64_t matching = 0;
};
std::optional<ChosenRange> AskClusterRange(NtfsContext& ctx, const std::string& caption, std::int64_t mapCluster);

}  // namespace tw::ntfs
