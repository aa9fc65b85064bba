// Walking clusters from a first one by an "Advance cluster to" rule, as cluster copy, print and
// search do: "Next in FAT" (the next number), "Next in Chain" (the FAT link) or "Next Unused" (the
// next free cluster). A walk ends at a number below 2 or not below ClusterLimit. Consecutive
// clusters of a walk are read together; the order, and where a read error is reported, stay
// those of one cluster at a time.
#pragma once

#include "fat/engine/fat_volume.h"
#include "shared/ops/block_copy.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tw::fat {

enum class AdvanceMode : int { NextInFat = 0, NextInChain = 1, NextUnused = 2 };
inline constexpr const char* kAdvanceTexts[3] = {"Next in FAT", "Next in Chain", "Next Unused"};

// The cluster after `c`; a value below 2 or not below ClusterLimit ends the walk.
std::int64_t AdvanceCluster(const FatVolume& volume, std::int64_t c, AdvanceMode mode);
bool EndsWalk(const FatVolume& volume, std::int64_t c);

// Consecutive clusters of a walk: `next(max)` gives the next run of at most `max` clusters
// (first, count) whose numbers follow each other, or count 0 when the walk has ended.
class ClusterWalk {
public:
    ClusterWalk(const FatVolume& volume, std::int64_t first, AdvanceMode mode);
    ops::ClusterRun next(std::int64_t max);
    bool ended() const { return ended_; }

private:
    const FatVolume& volume_;
    AdvanceMode mode_;
    std::int64_t current_;
    bool ended_ = false;
};

// The bytes of a walk, up to `limit` bytes: the source of cluster copy. A cluster that cannot be
// read ends it after the clusters before it were given; `failure()` names it.
class WalkSource final : public ops::BlockSource {
public:
    WalkSource(FatVolume& volume, std::int64_t first, AdvanceMode mode, std::uint64_t limit);
    std::uint64_t size() const override { return limit_; }
    bool next(std::span<std::uint8_t> buf, ops::Chunk& out) override;
    std::string failure() const override;
    std::int64_t failedCluster() const { return failed_; }

private:
    FatVolume& volume_;
    ClusterWalk walk_;
    ops::ClusterReader reader_;
    std::uint64_t limit_, given_ = 0;
    ops::ClusterRun pending_{};  // clusters taken from the walk but not given yet
    std::int64_t failed_ = -1;
};

}  // namespace tw::fat
