// PLACEHOLDER (uncommitted): stands in for the lead's header until it reaches main.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>
namespace tw::platform {
struct PlannedWrite { std::uint64_t offset = 0; std::uint64_t length = 0; std::string reason; };
class WritePlan {
public:
    void add(std::uint64_t offset, std::uint64_t length, std::string reason) {
        items_.push_back({offset, length, std::move(reason)});
        if (length == 0) return;
        std::uint64_t a = offset, b = offset + length;
        auto it = merged_.upper_bound(a);
        if (it != merged_.begin()) { auto p = std::prev(it); if (p->second >= a) { a = p->first; b = std::max(b, p->second); it = merged_.erase(p); } }
        while (it != merged_.end() && it->first <= b) { b = std::max(b, it->second); it = merged_.erase(it); }
        merged_[a] = b;
    }
    bool empty() const { return items_.empty(); }
    std::uint64_t totalBytes() const { std::uint64_t n = 0; for (auto& [a, b] : merged_) n += b - a; return n; }
    const std::vector<PlannedWrite>& items() const { return items_; }
    bool covers(std::uint64_t offset, std::uint64_t length) const {
        auto it = merged_.upper_bound(offset);
        if (it == merged_.begin()) return false;
        --it;
        return offset >= it->first && offset + length <= it->second;
    }
private:
    std::vector<PlannedWrite> items_;
    std::map<std::uint64_t, std::uint64_t> merged_;
};
class ClaimMap {
public:
    void claim(std::uint64_t first, std::uint64_t count, std::int64_t owner) { if (count) runs_.push_back({first, count, owner}); }
    void seal() { std::sort(runs_.begin(), runs_.end(), [](auto& x, auto& y) { return x.first < y.first; }); }
    struct Hit { std::uint64_t unit; std::int64_t owner; };
    std::optional<Hit> otherClaim(std::uint64_t first, std::uint64_t count, std::int64_t self = -1) const {
        std::optional<Hit> best;
        for (auto& r : runs_) {
            if (r.first >= first + count || r.first + r.count <= first || r.owner == self) continue;
            std::uint64_t u = std::max(first, r.first);
            if (!best || u < best->unit) best = Hit{u, r.owner};
        }
        return best;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> claimedRuns() const {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (auto& r : runs_) {
            if (!out.empty() && r.first <= out.back().first + out.back().second) out.back().second = std::max(out.back().first + out.back().second, r.first + r.count) - out.back().first;
            else out.push_back({r.first, r.count});
        }
        return out;
    }
private:
    struct Run { std::uint64_t first, count; std::int64_t owner; };
    std::vector<Run> runs_;
};
}
