// What a writing command may write, and who claims what on the volume.
//
// A command that writes raw bytes first lists the byte extents it will write, each with its reason,
// and hands that plan to its write session: from then on every write that does not lie wholly inside
// a planned extent is refused before it reaches the medium. A checker proves the plan against the
// volume's sources of allocation truth, collected as claims: a cluster is free only when nothing
// claims it, and a file's cluster may be written only when no other owner claims it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::platform {

// One byte extent a command will write, with its reason ("slack of C:\A.TXT", "free cluster 812").
struct PlannedWrite {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string reason;
};

// The byte extents one command may write on one volume.
class WritePlan {
public:
    // Extents of length 0 are ignored; an extent whose end would pass 2^64 is cut there.
    void add(std::uint64_t offset, std::uint64_t length, std::string reason);
    bool empty() const { return items_.empty(); }
    // Bytes of the union of the extents (overlapping items counted once).
    std::uint64_t totalBytes() const;
    // The extents as added, with their reasons.
    const std::vector<PlannedWrite>& items() const { return items_; }
    // Whether all of [offset, offset + length) lies inside the union of the extents. O(log n).
    bool covers(std::uint64_t offset, std::uint64_t length) const;
    // The union of the extents as sorted, disjoint (offset, length) runs.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs() const;

private:
    std::vector<PlannedWrite> items_;
    // Merged on first use after a change.
    mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> merged_;
    mutable bool dirty_ = false;
};

// Which owners claim which ranges of units (clusters). Ranges may overlap, as they do on a damaged
// volume, and every overlap is found: a query looks at every range that reaches into it, not only at
// the one with the largest start below it.
class ClaimMap {
public:
    // A range past 2^64 is cut there; a count of 0 claims nothing.
    void claim(std::uint64_t first, std::uint64_t count, std::int64_t owner);
    // Call after the last claim and before the queries.
    void seal();
    bool sealed() const { return sealed_; }
    std::size_t size() const { return ranges_.size(); }

    struct Hit {
        std::uint64_t unit;   // the first unit of the query that the owner claims
        std::int64_t owner;
    };
    // The lowest unit of [first, first + count) that an owner other than `self` claims (any owner when
    // `self` is kNoOwner), with that owner (the lowest-numbered one at that unit). O(log n + overlaps).
    static constexpr std::int64_t kNoOwner = INT64_MIN;
    std::optional<Hit> otherClaim(std::uint64_t first, std::uint64_t count, std::int64_t self = kNoOwner) const;
    // The lowest unit that two different owners claim (a cross-link), with the second owner there.
    std::optional<Hit> firstSharedUnit() const;
    // The claimed units as sorted, disjoint (first, count) runs.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> claimedRuns() const;

private:
    struct Range {
        std::uint64_t first;
        std::uint64_t end;  // one past the last unit
        std::int64_t owner;
    };
    // Disjoint, sorted pieces of the claimed units, each with its two lowest-numbered owners (the
    // second kNoOwner when one owner alone claims it): enough to answer "another owner than this".
    struct Piece {
        std::uint64_t first;
        std::uint64_t end;
        std::int64_t owner;
        std::int64_t second;
    };
    std::vector<Range> ranges_;
    std::vector<Piece> pieces_;
    bool sealed_ = false;
};

}  // namespace tw::platform
