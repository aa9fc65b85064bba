// The cluster range of `TClusterWipeForm`: "First cluster", "Last cluster", "Total count" and "Use
// entire drive", kept consistent with one another as the user edits any of them, and the count of
// unused clusters in the range. Plain values: the form mirrors them into its spin edits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tw::fat {

// Clusters c from `first` to `last` whose FAT entry is free (entries 0 and 1 never are).
std::int64_t CountUnusedInRange(const std::function<std::int64_t(std::int64_t)>& nextCluster, std::int64_t first,
                                std::int64_t last);

class ClusterRangeEditor {
public:
    using Counter = std::function<std::int64_t(std::int64_t first, std::int64_t last)>;
    explicit ClusterRangeEditor(Counter count = {}) : count_(std::move(count)) {}
    void setCounter(Counter count) { count_ = std::move(count); }

    // `FormShow`: the maxima from N (`ClusterLimit`); then "Use entire drive" is applied when
    // checked, else the range is counted.
    void FormShow(std::int64_t clusterLimit);
    void FirstClusterChange(std::int64_t value);
    void LastClusterChange(std::int64_t value);
    void TotalCountChange(std::int64_t value);
    // A click that checks the box selects clusters 0 to N - 1; unchecking does nothing else.
    void EntireDriveClick(bool checked);

    std::int64_t first() const { return first_; }
    std::int64_t last() const { return last_; }
    std::int64_t total() const { return total_; }
    bool entireDrive() const { return entire_; }
    std::int64_t unused() const { return unused_; }
    std::int64_t clusterLimit() const { return limit_; }
    // "Unused clusters in range to wipe: N", then "(clusters F - L)" on a line of its own
    std::string panelText() const;

private:
    // The spin edits keep their values inside their bounds, as the form's do.
    void setFirst(std::int64_t v);
    void setLast(std::int64_t v);
    void setTotal(std::int64_t v);
    void recount();

    Counter count_;
    std::int64_t limit_ = 0;
    std::int64_t first_ = 0, last_ = 0, total_ = 1;
    bool entire_ = false;
    std::int64_t unused_ = 0;
};

}  // namespace tw::fat
