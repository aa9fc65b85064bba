// Attribute "Print..." (`PrintAttribute`) and Cluster "Print..." (`PrintClusters`): hexadecimal
// dumps of an attribute (cluster by cluster, sparse clusters as zeros, a resident value as one
// block) or of a range of clusters, each block on pages of its own, through the printer chosen
// in the print dialog.
#pragma once

#include "ntfs/app/commands/cluster_range.h"
#include "shared/print/page_printer.h"

#include <cstdint>
#include <span>
#include <string>

namespace tw::ntfs {

struct PrintOutcome {
    bool ran = false;       // a print job was started
    bool aborted = false;   // Cancel or a failed read
    std::int64_t bytes = 0; // bytes printed
    int pages = 0;
};

// `PrintHexBlock`: "Ofs   " + title at the top of each page, 16 bytes a line.
void PrintHexBlock(print::DumpPageWriter& pages, const std::string& title, std::span<const std::uint8_t> bytes,
                   bool ownPage);

PrintOutcome PrintAttribute(NtfsContext& ctx, std::int32_t record, std::int32_t position);
// `mapCluster`: the cluster selected in the cluster map (the range's preset first cluster).
PrintOutcome PrintClusters(NtfsContext& ctx, std::int64_t mapCluster);

}  // namespace tw::ntfs
