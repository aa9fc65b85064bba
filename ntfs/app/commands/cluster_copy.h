// Cluster copy (`TNTFSForm.ClusterCopy1Click`): a range of raw clusters, all of them or only the
// allocated or the unallocated ones, up to a byte limit, into a new file or appended to one. The
// volume is only read.
#pragma once

#include "ntfs/app/commands/cluster_range.h"

#include <cstdint>

namespace tw::ntfs {

struct ClusterCopyResult {
    bool ran = false;        // the copy began (past its dialogs and the target file)
    bool aborted = false;    // Cancel, a failed read or a failed write
    std::int64_t written = 0;
};

// `mapCluster`: the cluster selected in the cluster map (the range's preset first cluster).
ClusterCopyResult ClusterCopy(NtfsContext& ctx, std::int64_t mapCluster);

}  // namespace tw::ntfs
