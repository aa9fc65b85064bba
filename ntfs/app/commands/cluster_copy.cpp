/*
 * Copies a chosen range of raw clusters into a target file, either a new file or appended to an
 * existing one. AskClusterRange first supplies the range and the number of clusters that match its
 * include rule. The target dialog then picks the file. A loop reads each matching cluster from the
 * volume and writes it through a FileSink, cutting the last block to the byte limit. A closing
 * message reports how many bytes were written and whether the copy was aborted.
 */
#include "ntfs/app/commands/cluster_copy.h"
#include "ntfs/app/commands/undelete.h"

#include "shared/ops/block_copy.h"
#include "shared/ops/runner.h"
#include "shared/output/recovered_file.h"

#include <algorithm>

namespace tw::ntfs {

ClusterCopyResult ClusterCopy(NtfsContext& ctx, std::int64_t mapCluster) {
    ClusterCopyResult out;
    // When RequireDrive returns true, the command ends here with ran still false.
    if (RequireDrive(ctx)) return out;
    const auto chosen = AskClusterRange(ctx, "Copy: Select Cluster Range", mapCluster);
    if (!chosen) return out;
    const ClusterRangeData& range = chosen->range;
    const std::int64_t first = range.firstCluster, count = range.clusters, matching = chosen->matching;

    TargetData target;
    target.path = ctx.settings.NTFSTargetFile;
    if (!ctx.port.runDialog(kTargetDialog, target)) return out;
    // The resolved path is stored back in the settings, so the next copy's dialog starts from it.
    target.path = output::TargetInFolder(target.path, ctx.settings.NTFSTargetFile);
    ctx.settings.NTFSTargetFile = target.path;
    ctx.port.processEvents();
    const std::string& path = target.path;
    std::string folder, file;
    output::SplitTargetPath(path, &folder, &file);
    // Appending happens only when it was asked for and the entry already exists; otherwise a new
    // file is created.
    const bool append = target.append && output::EntryExists(folder, file);
    int fd = -1;
    if (!append) {
        // A file name that SafeFileName would change is refused: fd stays -1 and the creation
        // error is shown.
        fd = output::SafeFileName(file) == file ? output::CreateRecoveredFile(folder, file, true) : -1;
        if (fd < 0) {
            ctx.port.error(output::FileErrorText("Error creating", path, errno));
            return out;
        }
    } else {
        fd = output::OpenForAppend(path);
        if (fd < 0) {
            ctx.port.error(output::FileErrorText("Error opening/appending", path, errno));
            return out;
        }
    }
    out.ran = true;
    {
        ops::ProgressScope progress(ctx.port, {"Cluster Copy", path});
        ctx.port.setProgressPosition(0);
        ctx.port.processEvents();
        ops::FileSink sink(fd, path, append);
        // The floor of 1 keeps block from being zero when the geometry reports no cluster size.
        const std::size_t bpc = std::size_t(std::max(1, ctx.volume.geometry().BytesPerCluster));
        std::size_t block = bpc;
        // Example: with 4096-byte clusters and a limit of 10000, the blocks are 4096, 4096 and
        // then 1808, after which remaining reaches 0 and the loop stops.
        std::int64_t remaining = range.maxBytesValue();
        std::int64_t copied = 0;
        tbytearray cluster;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t c = first + i;
            if (RangeIncludes(ctx.model, range.include, c)) {
                ++copied;
                if (!ctx.volume.ReadCluster(c, cluster) || cluster.size() < bpc) {
                    ctx.port.error("Error reading cluster " + std::to_string(c));
                    out.aborted = true;
                    break;
                }
                // Once cut to the bytes still allowed, the block stays cut.
                block = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(block), remaining));
                if (!sink.write(std::span<const std::uint8_t>(cluster.data(), block))) {
                    ctx.port.error("Error writing to " + path);
                    out.aborted = true;
                    break;
                }
                out.written += std::int64_t(block);
                remaining -= std::int64_t(block);
                // matching was counted with the same include rule, so the bar reaches 100 at the
                // last matching cluster; AskClusterRange never returns a zero count, so the
                // division is safe.
                ctx.port.setProgressPosition(static_cast<int>(copied * 100 / matching));
            }
            // Cancel is checked on every cluster, matching or not, so long stretches of skipped
            // clusters still respond to it.
            if (!progress.keepGoing()) {
                out.aborted = true;
                break;
            }
            if (remaining <= 0) break;
        }
        // A failed finish is reported only when nothing was reported before, so the user sees one
        // error.
        if (!sink.finish() && !out.aborted) {
            ctx.port.error("Error writing to " + path);
            out.aborted = true;
        }
    }
    std::string text = out.aborted ? "Cluster copy aborted.\r\r" : "";
    text += std::to_string(out.written) + " bytes " + (append ? "appended" : "saved") + " to " + path;
    ctx.port.information(text);
    return out;
}

}  // namespace tw::ntfs
