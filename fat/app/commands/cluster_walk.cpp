/*
 * Walks clusters by an advance rule and serves their bytes as a copy source. ClusterWalk groups
 * consecutive cluster numbers into runs so that each run can be read in one call. WalkSource takes
 * runs from the walk, reads them through FatClusterReader into the copy buffer and stops at its
 * byte limit. It also remembers the first cluster that failed to read.
 */
#include "fat/app/commands/cluster_walk.h"

#include "fat/app/commands/undelete.h"

#include <algorithm>

namespace tw::fat {

std::int64_t AdvanceCluster(const FatVolume& volume, std::int64_t c, AdvanceMode mode) {
    const std::int64_t limit = volume.Geometry().ClusterLimit;
    switch (mode) {
    // The next number in the FAT, without checking whether it is used.
    case AdvanceMode::NextInFat: return c + 1;
    case AdvanceMode::NextInChain: return volume.NextCluster(c);
    case AdvanceMode::NextUnused:
        ++c;
        while (c < limit && !volume.IsClusterFree(c)) ++c;
        return c;
    }
    // Reached by no listed mode. The value -1 ends any walk.
    return -1;
}

// Data clusters are 2..ClusterLimit-1, and anything else, end-of-chain values included, ends the
// walk.
bool EndsWalk(const FatVolume& volume, std::int64_t c) { return c < 2 || c >= volume.Geometry().ClusterLimit; }

ClusterWalk::ClusterWalk(const FatVolume& volume, std::int64_t first, AdvanceMode mode)
    : volume_(volume), mode_(mode), current_(first) {}

ops::ClusterRun ClusterWalk::next(std::int64_t max) {
    // An ended walk or a max below 1 gives an empty run at the current cluster.
    if (ended_ || max < 1) return {current_, 0};
    ops::ClusterRun run{current_, 1};
    // The first cluster is taken as given (a number outside the volume then fails to read);
    // after it the walk ends where the rule leads out of the volume.
    std::int64_t c = AdvanceCluster(volume_, current_, mode_);
    // A run grows while the next cluster is exactly one past its end. For example, the chain 5, 6,
    // 7, 12 gives the run {5, 3} and leaves current at 12.
    while (run.count < max && !EndsWalk(volume_, c) && c == run.first + run.count) {
        ++run.count;
        c = AdvanceCluster(volume_, c, mode_);
    }
    current_ = c;
    ended_ = EndsWalk(volume_, c);
    return run;
}

WalkSource::WalkSource(FatVolume& volume, std::int64_t first, AdvanceMode mode, std::uint64_t limit)
    : volume_(volume), walk_(volume, first, mode), reader_(FatClusterReader(volume)), limit_(limit) {}

bool WalkSource::next(std::span<std::uint8_t> buf, ops::Chunk& out) {
    out = {};
    const std::uint64_t bpc = volume_.Geometry().BytesPerCluster;
    // At the limit, or when the buffer holds less than one cluster, an empty chunk with true means
    // the data is done.
    if (given_ >= limit_ || bpc == 0 || buf.size() < bpc) return true;
    const std::uint64_t left = limit_ - given_;
    // Room is the number of clusters that both fit the buffer and are still needed. For example, a
    // 64 KiB buffer with 4096-byte clusters and 10000 bytes left gives min(16, 3) = 3.
    const auto room = static_cast<std::int64_t>(std::min<std::uint64_t>(buf.size() / bpc, (left + bpc - 1) / bpc));
    if (pending_.count == 0) {
        if (walk_.ended()) return true;
        // pending_ keeps the rest of a run longer than the room for the next calls.
        pending_ = walk_.next(room);
    }
    const std::int64_t n = std::min(pending_.count, room);
    std::int64_t good = n;
    if (!reader_(pending_.first, n, buf.data())) {
        // Give the clusters before the one that fails; the next call reports it.
        good = 0;
        while (good < n && reader_(pending_.first + good, 1, buf.data() + static_cast<std::uint64_t>(good) * bpc)) ++good;
        if (good == 0) {
            failed_ = pending_.first;
            return false;
        }
    }
    // The last chunk is cut to the limit. For example, 3 clusters (12288 bytes) with 10000 bytes
    // left give 10000.
    const std::uint64_t bytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(good) * bpc, left);
    pending_.first += good;
    pending_.count -= good;
    given_ += bytes;
    out.bytes = static_cast<std::size_t>(bytes);
    return true;
}

std::string WalkSource::failure() const {
    // The text is empty while no read has failed.
    return failed_ < 0 ? std::string() : "Error reading cluster " + std::to_string(failed_);
}

}  // namespace tw::fat
