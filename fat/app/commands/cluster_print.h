// Cluster print (`TForm1.ClusterPrint1Click`): a hexadecimal and text dump of a walk of clusters,
// one page (or more) per cluster, through the printer the user chooses.
#pragma once

#include "fat/app/commands/cluster_copy.h"
#include "shared/print/page_printer.h"

#include <span>
#include <string>

namespace tw::fat {

// The dump lines of the first `bytes` bytes of one cluster, with the heading "Ofs   Cluster n".
void PrintClusterDump(print::DumpPageWriter& pages, std::int64_t cluster, std::span<const std::uint8_t> bytes,
                      bool ownPage);

struct ClusterPrintOutcome {
    bool printed = false;
    int pages = 0;
    int clusters = 0;
};
ClusterPrintOutcome ClusterPrint(FatReadContext& ctx, const PanelState& panel);

}  // namespace tw::fat
