/*
 * Keeps two interval structures for proving raw writes. WritePlan collects byte extents with their
 * reasons and merges them lazily: the first call to runs, totalBytes or covers after an add
 * rebuilds the sorted, disjoint runs, and covers then needs one binary search. ClaimMap collects
 * unit ranges per owner that may overlap, and seal sweeps them once into disjoint pieces that
 * carry the two lowest-numbered owners. otherClaim, firstSharedUnit and claimedRuns read only
 * those pieces, so claims made after the last seal stay invisible to them until seal runs again.
 */
#include "platform/write_plan.h"

#include <algorithm>
#include <limits>
#include <map>

namespace tw::platform {

namespace {
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Shortens a length so that offset + length never passes 2^64 - 1 and cannot wrap. For example,
// offset 2^64 - 11 with length 100 becomes 10.
std::uint64_t cutLength(std::uint64_t offset, std::uint64_t length) { return std::min(length, kMax - offset); }
}  // namespace

void WritePlan::add(std::uint64_t offset, std::uint64_t length, std::string reason) {
    length = cutLength(offset, length);
    if (length == 0) return;
    items_.push_back({offset, length, std::move(reason)});
    dirty_ = true;
}

const std::vector<std::pair<std::uint64_t, std::uint64_t>>& WritePlan::runs() const {
    if (!dirty_) return merged_;
    // Rebuilds in place: copy every item, sort by offset (then length), and compact with the write
    // index `out`, which trails the read index.
    merged_.clear();
    merged_.reserve(items_.size());
    for (const auto& i : items_) merged_.emplace_back(i.offset, i.length);
    std::sort(merged_.begin(), merged_.end());
    std::size_t out = 0;
    for (std::size_t i = 0; i < merged_.size(); ++i) {
        const auto [off, len] = merged_[i];
        if (out > 0) {
            auto& last = merged_[out - 1];
            const std::uint64_t lastEnd = last.first + last.second;
            if (off <= lastEnd) {  // touching or overlapping: one run
                // Keeps the farther of the two ends, so a run lying inside the previous one adds
                // nothing. For example, (0,10),(10,5),(20,4) merge to (0,15),(20,4). off + len
                // cannot wrap because add already cut every extent.
                last.second = std::max(lastEnd, off + len) - last.first;
                continue;
            }
        }
        merged_[out++] = {off, len};
    }
    merged_.resize(out);
    dirty_ = false;
    return merged_;
}

std::uint64_t WritePlan::totalBytes() const {
    std::uint64_t total = 0;
    // The runs are disjoint and all lie below 2^64, so their sum cannot wrap.
    for (const auto& r : runs()) total += r.second;
    return total;
}

bool WritePlan::covers(std::uint64_t offset, std::uint64_t length) const {
    if (length == 0) return true;
    // An extent that would reach past 2^64 - 1 cannot lie inside any run, since no run ends later
    // than that.
    if (length > kMax - offset) return false;
    const auto& r = runs();
    // The last run that starts at or before the offset must hold the whole extent: runs are
    // disjoint and not touching, so no extent can span two of them.
    auto it = std::upper_bound(r.begin(), r.end(), offset,
                               [](std::uint64_t o, const std::pair<std::uint64_t, std::uint64_t>& run) { return o < run.first; });
    // No run starts at or before the offset. Example with runs (0,15),(20,4): covers(12,3) steps
    // back from (20,4) to (0,15) and holds, since 15 <= 15. covers(12,4) fails because 16 > 15,
    // and covers(17,1) fails because 18 > 15.
    if (it == r.begin()) return false;
    --it;
    return offset + length <= it->first + it->second;
}

void ClaimMap::claim(std::uint64_t first, std::uint64_t count, std::int64_t owner) {
    count = cutLength(first, count);
    if (count == 0) return;
    ranges_.push_back({first, first + count, owner});
    // Any claim clears the sealed flag, but queries keep answering from the pieces of the last
    // seal.
    sealed_ = false;
}

void ClaimMap::seal() {
    // A sweep over the ranges' starts and ends, keeping the owners present between two of them.
    struct Edge {
        std::uint64_t at;
        bool opens;
        std::int64_t owner;
    };
    std::vector<Edge> edges;
    edges.reserve(ranges_.size() * 2);
    for (const auto& r : ranges_) {
        edges.push_back({r.first, true, r.owner});
        edges.push_back({r.end, false, r.owner});
    }
    // Edges are ordered by position only. All edges at one position are applied together below, so
    // the order of opens and closes among them does not matter.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
    pieces_.clear();
    std::map<std::int64_t, std::size_t> present;  // owner -> ranges of it open here
    std::size_t i = 0;
    while (i < edges.size()) {
        const std::uint64_t at = edges[i].at;
        for (; i < edges.size() && edges[i].at == at; ++i) {
            if (edges[i].opens) {
                ++present[edges[i].owner];
            } else if (auto it = present.find(edges[i].owner); it != present.end() && --it->second == 0) {
                present.erase(it);
            }
        }
        // No piece is made where nothing is claimed, and none after the last edge.
        if (present.empty() || i == edges.size()) continue;
        const std::uint64_t next = edges[i].at;
        auto it = present.begin();
        const std::int64_t owner = it->first;
        // std::map keeps owners ascending, so its first two keys are the two lowest-numbered
        // owners present. Example: owner 1 on [0,10) and owner 2 on [5,8) give the pieces [0,5)
        // 1/none, [5,8) 1/2 and [8,10) 1/none.
        const std::int64_t second = ++it == present.end() ? kNoOwner : it->first;
        // A piece that continues the previous one with the same owner pair extends it instead of
        // adding another piece.
        if (!pieces_.empty() && pieces_.back().end == at && pieces_.back().owner == owner && pieces_.back().second == second)
            pieces_.back().end = next;
        else
            pieces_.push_back({at, next, owner, second});
    }
    sealed_ = true;
}

std::optional<ClaimMap::Hit> ClaimMap::otherClaim(std::uint64_t first, std::uint64_t count, std::int64_t self) const {
    count = cutLength(first, count);
    if (count == 0) return std::nullopt;
    const std::uint64_t end = first + count;
    // The first piece that ends after the query's first unit, then on while pieces start inside it.
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), first,
                               [](std::uint64_t u, const Piece& p) { return u < p.end; });
    // With the pieces above, otherClaim(3, 4, 1) skips [0,5), whose only owner is self, and
    // returns unit 5 with owner 2 from [5,8).
    for (; it != pieces_.end() && it->first < end; ++it) {
        // When self is the lowest owner, the second owner is the other one. When self is kNoOwner,
        // the lowest owner is reported.
        const std::int64_t other = it->owner != self ? it->owner : it->second;
        if (other != kNoOwner) return Hit{std::max(it->first, first), other};
    }
    return std::nullopt;
}

std::optional<ClaimMap::Hit> ClaimMap::firstSharedUnit() const {
    // Pieces are sorted, so the first piece with a second owner gives the lowest shared unit.
    for (const auto& p : pieces_)
        if (p.second != kNoOwner) return Hit{p.first, p.second};
    return std::nullopt;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ClaimMap::claimedRuns() const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& p : pieces_) {
        // Adjacent pieces join whatever their owners. For example, pieces [0,5), [5,8), [8,10) and
        // [12,14) give the runs (0,10) and (12,2).
        if (!out.empty() && out.back().first + out.back().second == p.first)
            out.back().second += p.end - p.first;
        else
            out.emplace_back(p.first, p.end - p.first);
    }
    return out;
}

}  // namespace tw::platform
