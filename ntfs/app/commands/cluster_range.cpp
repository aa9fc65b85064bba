/*
 * Keeps the cluster range dialog's fields consistent and checks and counts the range. Each setter
 * changes one field (first, last, count, max bytes or entire drive) and recomputes the others,
 * clamping every cluster number to the dialog's field limit. AskClusterRange builds a one-cluster
 * preset at the map's cluster and runs the dialog. It then rejects a range that
 * ClusterRangeProblem flags. Finally it counts the clusters that pass RangeIncludes and returns
 * nothing when none match.
 */
#include "ntfs/app/commands/cluster_range.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace tw::ntfs {

namespace {

constexpr std::int64_t kFieldMax = INT32_MAX;  // the dialog's number fields

// Only a whole integer, optionally surrounded by spaces, is accepted. For example " 12 " reads as
// 12, while "12a", "" and "   " fail; from_chars also takes a leading minus sign.
bool ReadInt64(const std::string& text, std::int64_t* v) {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    const auto r = std::from_chars(text.data() + b, text.data() + e, *v);
    return b < e && r.ec == std::errc() && r.ptr == text.data() + e;
}

}  // namespace

void ClusterRangeData::refreshMaxBytes() {
    const std::int64_t bpc = bytesPerCluster;
    // Example: 3 clusters of 4096 bytes give "12288". A zero cluster size or a product that
    // overflows gives INT64_MAX instead.
    maxBytes = std::to_string(clusters > 0 && bpc > 0 && clusters <= INT64_MAX / bpc ? clusters * bpc : INT64_MAX);
}

void ClusterRangeData::setFirst(std::int64_t first) {
    firstCluster = std::clamp<std::int64_t>(first, 0, kFieldMax);
    // Moving first past last drags last along, so the count stays at least 1.
    if (lastCluster < firstCluster) lastCluster = firstCluster;
    clusters = lastCluster - firstCluster + 1;
    refreshMaxBytes();
}

void ClusterRangeData::setLast(std::int64_t last) {
    lastCluster = std::clamp<std::int64_t>(last, 0, kFieldMax);
    // Moving last below first drags first down the same way.
    if (lastCluster < firstCluster) firstCluster = lastCluster;
    clusters = lastCluster - firstCluster + 1;
    refreshMaxBytes();
}

void ClusterRangeData::setCount(std::int64_t count) {
    clusters = std::clamp<std::int64_t>(count, 1, kFieldMax);
    // The last cluster is capped at the field limit.
    lastCluster = std::min<std::int64_t>(firstCluster + clusters - 1, kFieldMax);
    refreshMaxBytes();
}

// The text is kept exactly as typed, not rewritten, so the byte limit stays the user's figure.
// Only the count and last cluster follow it, using ceiling division: 10000 bytes at 4096 per
// cluster gives 2 + 1 = 3 clusters. Unreadable or non-positive text counts as 1 byte, which is one
// cluster.
void ClusterRangeData::setMaxBytes(const std::string& text) {
    maxBytes = text;
    std::int64_t v = -1;
    if (!ReadInt64(text, &v)) v = -1;
    if (v <= 0) v = 1;
    const std::int64_t bpc = std::max<std::int64_t>(1, bytesPerCluster);
    clusters = std::clamp<std::int64_t>(v / bpc + (v % bpc != 0), 1, kFieldMax);
    lastCluster = std::min<std::int64_t>(firstCluster + clusters - 1, kFieldMax);
}

void ClusterRangeData::setEntireDrive(bool on) {
    entireDrive = on;
    // Turning entire drive off leaves the range as it was.
    if (!on) return;
    firstCluster = 0;
    // A drive reporting zero clusters still yields a one-cluster range, which ClusterRangeProblem
    // then rejects.
    clusters = std::clamp<std::int64_t>(totalClusters, 1, kFieldMax);
    lastCluster = clusters - 1;
    refreshMaxBytes();
}

std::int64_t ClusterRangeData::maxBytesValue() const {
    std::int64_t v = 0;
    // Unreadable text gives 0, which ClusterRangeProblem refuses.
    return ReadInt64(maxBytes, &v) ? v : 0;
}

ClusterRangeData NewClusterRange(NtfsContext& ctx, const std::string& caption, std::int64_t firstCluster) {
    ClusterRangeData d;
    d.caption = caption;
    d.bytesPerCluster = static_cast<std::uint32_t>(std::max<std::int64_t>(0, ctx.volume.geometry().BytesPerCluster));
    d.totalClusters = std::max<std::int64_t>(0, ctx.volume.geometry().TotalClusters);
    // Last is set to 0 first so that setFirst raises it to the first cluster, giving a one-cluster
    // preset range.
    d.lastCluster = 0;
    d.setFirst(std::max<std::int64_t>(0, firstCluster));
    return d;
}

std::optional<std::string> ClusterRangeProblem(const ClusterRangeData& d) {
    if (d.lastCluster >= d.totalClusters)
        return "Selected cluster range exceeds drive capacity. Last cluster available is " +
               std::to_string(d.totalClusters - 1);
    if (d.maxBytesValue() <= 0) return std::string("Max Total Bytes value must be greater than 0 bytes.");
    return std::nullopt;
}

bool RangeIncludes(const MftModel& model, RangeInclude include, std::int64_t c) {
    if (include == RangeInclude::All) return true;
    // Allocated wants a cluster owner to be found, Unallocated wants none.
    return model.FindClusterOwner(c).found == (include == RangeInclude::Allocated);
}

std::int64_t CountRangeClusters(NtfsContext& ctx, std::int64_t first, std::int64_t count, RangeInclude include) {
    // All is counted without any lookups; the other modes make one FindClusterOwner call per
    // cluster in the range.
    std::int64_t n = include == RangeInclude::All ? std::max<std::int64_t>(count, 0) : 0;
    if (include != RangeInclude::All)
        for (std::int64_t i = 0; i < count; ++i) n += RangeIncludes(ctx.model, include, first + i);
    if (n == 0)
        ctx.port.error(std::string("There are no ") +
                       (include == RangeInclude::Allocated ? "allocated " : include == RangeInclude::Unallocated ? "unallocated " : "") +
                       "clusters in selected range.");
    return n;
}

std::optional<ChosenRange> AskClusterRange(NtfsContext& ctx, const std::string& caption, std::int64_t mapCluster) {
    ChosenRange chosen{NewClusterRange(ctx, caption, mapCluster), 0};
    ClusterRangeData& range = chosen.range;
    if (!ctx.port.runDialog(kClusterRangeDialog, range)) return std::nullopt;
    if (auto problem = ClusterRangeProblem(range)) {  // a dialog that let a bad range through
        ctx.port.error(*problem);
        return std::nullopt;
    }
    // This count becomes the denominator of the cluster copy's progress bar.
    chosen.matching = CountRangeClusters(ctx, range.firstCluster, range.clusters, range.include);
    if (chosen.matching == 0) return std::nullopt;
    return chosen;
}

}  // namespace tw::ntfs
