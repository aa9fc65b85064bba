/*
 * Keeps the four fields of the wipe range consistent with one another. Each change handler clamps
 * its own value, pulls the other fields along, recounts the unused clusters through the counter
 * and clears "Use entire drive". FormShow must come first because it sets the limit. Until then
 * every clamp pins first and last to 0 and total to 1.
 */
#include "fat/app/commands/cluster_range.h"

#include <algorithm>
#include <string>

namespace tw::fat {

std::int64_t CountUnusedInRange(const std::function<std::int64_t(std::int64_t)>& nextCluster, std::int64_t first,
                                std::int64_t last) {
    std::int64_t n = 0;
    // Counts clusters whose next-cluster value is 0. A negative first is raised to 0, and first
    // greater than last counts nothing.
    for (std::int64_t c = std::max<std::int64_t>(first, 0); c <= last; ++c)
        if (nextCluster(c) == 0) ++n;
    return n;
}

void ClusterRangeEditor::setFirst(std::int64_t v) { first_ = std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(0, limit_ - 1)); }
void ClusterRangeEditor::setLast(std::int64_t v) { last_ = std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(0, limit_ - 1)); }
// Total stays within 1..limit, and at least 1 even when the limit is 0.
void ClusterRangeEditor::setTotal(std::int64_t v) { total_ = std::clamp<std::int64_t>(v, 1, std::max<std::int64_t>(1, limit_)); }

// Without a counter the unused count is 0.
void ClusterRangeEditor::recount() { unused_ = count_ ? count_(first_, last_) : 0; }

std::string ClusterRangeEditor::panelText() const {
    return "Unused clusters in range to wipe: " + std::to_string(unused_) + "\n(clusters " + std::to_string(first_) + " - " +
           std::to_string(last_) + ")";
}

void ClusterRangeEditor::FormShow(std::int64_t clusterLimit) {
    limit_ = clusterLimit;
    // A range kept from another drive is brought inside this one's bounds.
    setFirst(first_);
    setLast(last_);
    setTotal(total_);
    // A checked box selects the whole range of the newly shown drive again.
    if (entire_) EntireDriveClick(true);
    else recount();
}

void ClusterRangeEditor::FirstClusterChange(std::int64_t value) {
    setFirst(value);
    if (last_ < first_) setLast(first_);
    // For example, with last 5 and a new first of 10, last follows to 10 and total becomes 1.
    setTotal(last_ - first_ + 1);
    recount();
    entire_ = false;
}

void ClusterRangeEditor::LastClusterChange(std::int64_t value) {
    setLast(value);
    if (last_ < first_) setFirst(last_);
    setTotal(last_ - first_ + 1);
    recount();
    entire_ = false;
}

void ClusterRangeEditor::TotalCountChange(std::int64_t value) {
    setTotal(value);
    // For example, with limit 100, first 90 and total 20, last clamps to 99. Since 90 + 20 is not
    // 100, first becomes 99 - 20 + 1 = 80.
    setLast(first_ + total_ - 1);
    // Last held at its maximum: the range moves down instead.
    if (first_ + total_ != last_ + 1) setFirst(last_ - total_ + 1);
    recount();
    entire_ = false;
}

void ClusterRangeEditor::EntireDriveClick(bool checked) {
    entire_ = checked;
    if (!checked) return;
    setFirst(0);
    // With a limit of 0, last is clamped from -1 up to 0.
    setLast(limit_ - 1);
    setTotal(limit_);
    recount();
}

}  // namespace tw::fat
