/*
 * Prints a hexadecimal dump of a walk of clusters. ClusterPrint shares the range dialog with the
 * cluster copy, then asks for a printer. It reads one cluster at a time and hands the bytes to
 * PrintClusterDump, which writes them as rows onto the pages. AdvanceCluster and EndsWalk choose
 * the next cluster until the byte count is used up or the walk leaves the volume.
 */
#include "fat/app/commands/cluster_print.h"

#include "fat/app/commands/drive_stats.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/undelete.h"
#include "shared/ops/runner.h"

#include <algorithm>

namespace tw::fat {

void PrintClusterDump(print::DumpPageWriter& pages, std::int64_t cluster, std::span<const std::uint8_t> bytes,
                      bool ownPage) {
    pages.section("Ofs   Cluster " + std::to_string(cluster), ownPage);
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, bytes.size() - at);
        // The flag is false only for a final row shorter than 16 bytes.
        pages.line(SectorDataRowText(static_cast<std::uint32_t>(at), bytes.subspan(at, n)), n == 16);
    }
}

ClusterPrintOutcome ClusterPrint(FatReadContext& ctx, const PanelState& panel) {
    ClusterPrintOutcome out;
    ui::UiPort& port = ctx.port;
    const auto range = AskClusterRange(ctx, panel, "Print Clusters", "Print");
    if (!range) return out;
    const ClusterSaveData& d = *range;
    const FatGeometry& g = ctx.volume.Geometry();
    print::PrinterDialogData printer;
    if (!port.runDialog(print::kPrinterDialog, printer) || !printer.printer) return out;

    print::PagePrinter& device = *printer.printer;
    {
        ops::ProgressScope progress(port, {"Printing Cluster Data", ""});
        // This return leaves the scope with out.printed still false, which closes the progress
        // window.
        if (!device.begin("Tarnwick")) {
            port.error("Error printing");
            return out;
        }
        print::DumpPageWriter pages(device);
        const ops::ClusterReader read = FatClusterReader(ctx.volume);
        std::vector<std::uint8_t> buffer(g.BytesPerCluster);
        std::int64_t n = d.firstCluster;
        // At least 1 byte is printed, whatever the dialog holds.
        std::uint64_t remaining = static_cast<std::uint64_t>(std::max<std::int64_t>(1, d.maxBytes));
        std::uint64_t b = g.BytesPerCluster;
        while (remaining > 0) {
            progress.text("Printing cluster " + std::to_string(n));
            if (!progress.keepGoing()) break;
            if (!read(n, 1, buffer.data())) {
                port.error("Error reading cluster " + std::to_string(n));
                break;
            }
            // Only the last cluster is cut short. For example, with 1000 bytes at 512 per cluster,
            // the dump prints 512 bytes and then 488.
            b = std::min(b, remaining);
            PrintClusterDump(pages, n, std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(b)),
                             out.clusters > 0);
            ++out.clusters;
            remaining -= b;
            // The loop ends once the next number falls outside 2..ClusterLimit-1.
            n = AdvanceCluster(ctx.volume, n, d.advance);
            if (EndsWalk(ctx.volume, n)) break;
        }
        out.printed = device.end();
        out.pages = pages.pages();
        if (ctx.clusterBufferReleased) ctx.clusterBufferReleased();
    }
    return out;
}

}  // namespace tw::fat
