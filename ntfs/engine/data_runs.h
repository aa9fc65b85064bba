// Mapping pairs of non-resident attributes and their decoded run lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw::ntfs {

struct DataRun {
    std::int64_t Length = 0;  // clusters
    std::int64_t Lcn = 0;     // first cluster on the volume; -1 for a sparse run
    bool operator==(const DataRun&) const = default;
};
using tclusterruns = std::vector<DataRun>;

// Decodes mapping pairs into `out` (emptied first). Decoding ends at a 0 header byte, at a run whose
// bytes do not all lie inside the input, and at a header announcing a field wider than 8 bytes;
// the complete runs before it are kept.
void DecodeDataRuns(const std::uint8_t* bytes, std::size_t len, tclusterruns& out);
void DecodeDataRuns(const std::vector<std::uint8_t>& bytes, tclusterruns& out);
// The same, appending to `out` without emptying it.
void AppendDecodedRuns(const std::uint8_t* bytes, std::size_t len, tclusterruns& out);

void AppendRuns(const tclusterruns& source, tclusterruns& destination);

// Adds run lengths, which come from the disk: a sum stops at the largest count instead of wrapping.
inline void AddClusterCount(std::int64_t& total, std::int64_t more) {
    if (__builtin_add_overflow(total, more, &total)) total = more < 0 ? INT64_MIN : INT64_MAX;
}

}  // namespace tw::ntfs
