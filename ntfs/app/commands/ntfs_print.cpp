/*
 * Prints hexadecimal dumps of an attribute or of a cluster range on the printer picked in the
 * print dialog. Each command checks for a volume, asks for its input, starts the job with BeginJob
 * inside a progress scope, and writes blocks through one DumpPageWriter with PrintHexBlock. It
 * then calls Finish before reading the page count. Cancel or a failed read sets aborted and stops
 * the loop, but the job is still ended and the final message reports the bytes printed.
 */
#include "ntfs/app/commands/ntfs_print.h"

#include "shared/ops/runner.h"
#include "shared/views/hex_row.h"

#include <algorithm>

namespace tw::ntfs {

// Offsets restart at zero for each block, so a cluster's rows read 0, 16, 32 and so on. A 20-byte
// block gives a full row at 0 and a 4-byte row at 16, and only full rows pass true as line's
// second argument.
void PrintHexBlock(print::DumpPageWriter& pages, const std::string& title, std::span<const std::uint8_t> bytes,
                   bool ownPage) {
    pages.section("Ofs   " + title, ownPage);
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, bytes.size() - at);
        pages.line(views::FormatHexRow({4, false}, at, std::nullopt, bytes.subspan(at, n), views::kHexRowBytes).text,
                   n == 16);
    }
}

namespace {

// Starts the job ("Tarnwick") with the progress at 0; false after its message.
bool BeginJob(NtfsContext& ctx, print::PagePrinter& device, PrintOutcome& out) {
    ctx.port.setProgressPosition(0);
    if (!device.begin("Tarnwick")) {
        ctx.port.error("Error printing");
        return false;
    }
    // Set only after the job has begun, so a failed begin leaves ran false.
    out.ran = true;
    return true;
}

// Ends the job; a job that failed counts as aborted.
void Finish(NtfsContext& ctx, print::PagePrinter& device, PrintOutcome& out) {
    // Called even after an abort, so a job that has begun is always ended.
    if (!device.end()) {
        ctx.port.error("Error printing");
        out.aborted = true;
    }
}

}  // namespace

PrintOutcome PrintAttribute(NtfsContext& ctx, std::int32_t record, std::int32_t position) {
    PrintOutcome out;
    if (RequireDrive(ctx)) return out;
    const tdataattr* a = record < 0 ? nullptr : ctx.model.Attr(record, position);
    if (!a) {
        ctx.port.error("No file attribute selected");
        return out;
    }
    print::PrinterDialogData printer;
    if (!ctx.port.runDialog(print::kPrinterDialog, printer) || !printer.printer) return out;
    print::PagePrinter& device = *printer.printer;
    // A negative recorded size counts as zero.
    const std::int64_t size = std::max<std::int64_t>(a->Size, 0);
    std::int64_t remaining = size;
    {
        ops::ProgressScope progress(ctx.port, {"Attribute Print", ctx.model.Title(*a)});
        if (!BeginJob(ctx, device, out)) return out;
        print::DumpPageWriter pages(device);
        bool first = true;
        if (a->ValueOffset > 0) {
            tbytearray value;
            // The read length is capped at INT32_MAX because the call takes a 32-bit count.
            if (!ctx.volume.ReadMftRecordPart(a->ValueOffset, static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX)),
                                              value, record)) {
                ctx.port.error("Error reading MFT record " + std::to_string(record));
                out.aborted = true;
            } else {
                progress.text("Resident data");
                PrintHexBlock(pages, "Resident data", value, false);
                // A resident value prints as one block, so the whole size counts as printed. After
                // a failed read, remaining stays at size and 0 bytes are reported.
                remaining = 0;
                ctx.port.setProgressPosition(100);
            }
        } else {
            const std::int64_t bpc = std::max(1, ctx.volume.geometry().BytesPerCluster);
            tbytearray cluster;
            for (const DataRun& run : ctx.model.Runs(*a)) {
                // Stops at the attribute's size, not at the end of its clusters. With size 5000
                // and 4096-byte clusters, the first block has 4096 bytes and the second 904, and
                // any further clusters are left out.
                for (std::int64_t i = 0; i < run.Length && remaining > 0 && !out.aborted; ++i) {
                    std::string title;
                    if (run.Lcn < 0) {
                        // A sparse cluster is not read; a cluster's worth of zeros is printed in
                        // its place.
                        cluster.assign(std::size_t(bpc), 0);
                        title = "Cluster <sparse>";
                    } else {
                        title = "Cluster " + std::to_string(run.Lcn + i);
                        // A short read counts as a failure, since up to bpc bytes of the buffer
                        // are printed.
                        if (!ctx.volume.ReadCluster(run.Lcn + i, cluster) || std::int64_t(cluster.size()) < bpc) {
                            ctx.port.error("Error reading cluster " + std::to_string(run.Lcn + i));
                            out.aborted = true;
                            break;
                        }
                    }
                    const std::size_t n = std::size_t(std::min(bpc, remaining));
                    progress.text(title);
                    // ownPage is false only for the first block; each later block asks for a page
                    // of its own.
                    PrintHexBlock(pages, title, std::span<const std::uint8_t>(cluster.data(), n), !first);
                    first = false;
                    remaining -= std::int64_t(n);
                    // Share of the size printed: size 10000 with remaining 6000 gives 40.
                    if (size > 0) ctx.port.setProgressPosition(static_cast<int>((size - remaining) * 100 / size));
                    if (!progress.keepGoing()) out.aborted = true;
                }
                // Leaves the run loop too once the size is reached or the job is aborted.
                if (remaining <= 0 || out.aborted) break;
            }
        }
        Finish(ctx, device, out);
        out.pages = pages.pages();
    }
    // Counted after the scope closes; an aborted job reports only the blocks written.
    out.bytes = size - remaining;
    ctx.port.information(std::string(out.aborted ? "Attribute print aborted.\r\r" : "") + std::to_string(out.bytes) +
                         " bytes printed.");
    return out;
}

PrintOutcome PrintClusters(NtfsContext& ctx, std::int64_t mapCluster) {
    PrintOutcome out;
    if (RequireDrive(ctx)) return out;
    // Besides the range, the answer carries how many of its clusters pass the filter, which the
    // progress uses.
    const auto chosen = AskClusterRange(ctx, "Print: Select Cluster Range", mapCluster);
    if (!chosen) return out;
    const ClusterRangeData& range = chosen->range;
    print::PrinterDialogData printer;
    if (!ctx.port.runDialog(print::kPrinterDialog, printer) || !printer.printer) return out;
    print::PagePrinter& device = *printer.printer;
    {
        ops::ProgressScope progress(ctx.port, {"Cluster Print", ""});
        if (!BeginJob(ctx, device, out)) return out;
        print::DumpPageWriter pages(device);
        const std::int64_t bpc = std::max(1, ctx.volume.geometry().BytesPerCluster);
        // The range's byte cap; the last cluster printed may be cut short to fit it.
        std::int64_t remaining = range.maxBytesValue();
        std::int64_t printed = 0;
        tbytearray cluster;
        // Clusters left out by the filter are skipped but still give Cancel a chance, since
        // keepGoing runs for every cluster.
        for (std::int64_t i = 0; i < range.clusters && remaining > 0; ++i) {
            const std::int64_t c = range.firstCluster + i;
            if (RangeIncludes(ctx.model, range.include, c)) {
                const std::string title = "Cluster " + std::to_string(c);
                progress.text(title);
                if (!ctx.volume.ReadCluster(c, cluster) || std::int64_t(cluster.size()) < bpc) {
                    ctx.port.error("Error reading cluster " + std::to_string(c));
                    out.aborted = true;
                    break;
                }
                const std::size_t n = std::size_t(std::min(bpc, remaining));
                // Only the first printed block goes without a page of its own.
                PrintHexBlock(pages, title, std::span<const std::uint8_t>(cluster.data(), n), printed > 0);
                ++printed;
                out.bytes += std::int64_t(n);
                remaining -= std::int64_t(n);
                // Progress as a share of the matching clusters: 3 printed of 12 gives 25.
                ctx.port.setProgressPosition(static_cast<int>(printed * 100 / chosen->matching));
            }
            if (!progress.keepGoing()) {
                out.aborted = true;
                break;
            }
        }
        Finish(ctx, device, out);
        out.pages = pages.pages();
    }
    ctx.port.information(std::string(out.aborted ? "Cluster printing aborted.\r\r" : "") + std::to_string(out.bytes) +
                         " bytes printed.");
    return out;
}

}  // namespace tw::ntfs
