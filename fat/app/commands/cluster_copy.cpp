/*
 * Copies raw clusters of the loaded volume into a file. ClusterCopy first asks for the range
 * through AskClusterRange, whose presets come from ClusterSavePresets, and then for the target
 * through ChooseTargetFile. It streams a WalkSource into a FileSink with CopyBlocks, one cluster
 * per step, under a progress window, and ends with a summary message. BytesForClusters and
 * ClustersForBytes couple the dialog's byte and cluster fields.
 */
#include "fat/app/commands/cluster_copy.h"

#include "fat/app/commands/load_drive.h"
#include "shared/ops/runner.h"
#include "shared/output/recovered_file.h"

#include <algorithm>
#include <sys/stat.h>

namespace tw::fat {

// The mount point gets a trailing slash before the prefix test, so "/mnt/ab/x" does not count as
// lying on "/mnt/a". An empty path or an empty mount point never matches.
bool LiesOnDrive(const std::string& path, const std::string& mountPoint) {
    if (mountPoint.empty() || path.empty()) return false;
    std::string m = mountPoint;
    if (m.back() != '/') m += '/';
    return path.compare(0, m.size(), m) == 0;
}

std::int64_t BytesForClusters(std::int64_t clusters, std::uint32_t bpc) {
    // Clamped to 1..kMaxTotalBytes. For example, 0 clusters gives 1 byte, and 2,000,000 clusters
    // of 4096 bytes give 4294967295.
    return std::clamp<std::int64_t>(clusters * std::int64_t{bpc}, 1, kMaxTotalBytes);
}

std::int64_t ClustersForBytes(std::int64_t bytes, std::uint32_t bpc) {
    if (bpc == 0) return 1;
    // Rounds up. For example, 1025 bytes at 512 per cluster gives (1025 + 511) / 512 = 3. Zero
    // bytes and a zero cluster size both give 1.
    return std::max<std::int64_t>(1, (bytes + bpc - 1) / bpc);
}

ClusterSaveData ClusterSavePresets(const FatGeometry& g, const PanelState& panel) {
    ClusterSaveData d;
    d.bytesPerCluster = g.BytesPerCluster;
    // Stays at least 2 even when ClusterLimit is 3 or less, so the clamps below have a valid
    // range.
    d.lastCluster = std::max<std::int64_t>(2, g.ClusterLimit - 1);
    if (!panel.chain || panel.chain->clusters.empty()) {
        // With no chain shown, the preset is the FAT grid row's cluster, held inside
        // 2..lastCluster.
        d.firstCluster = std::clamp<std::int64_t>(panel.fatRowCluster, 2, d.lastCluster);
        d.clusters = 1;
        d.maxBytes = BytesForClusters(1, g.BytesPerCluster);
        d.advance = AdvanceMode::NextInFat;
    } else {
        d.firstCluster = std::clamp<std::int64_t>(panel.chain->clusters.front(), 2, d.lastCluster);
        d.clusters = static_cast<std::int64_t>(panel.chain->clusters.size());
        // The byte count comes last, so the number of clusters ends up as its rounded-up value.
        d.maxBytes = std::clamp<std::int64_t>(panel.subjectSize, 1, kMaxTotalBytes);
        d.clusters = ClustersForBytes(d.maxBytes, g.BytesPerCluster);
        // A deleted file's chain is no longer in the FAT, so its data is looked for in the
        // following unused clusters.
        d.advance = panel.subjectDeleted ? AdvanceMode::NextUnused : AdvanceMode::NextInChain;
    }
    return d;
}

std::optional<ClusterSaveData> AskClusterRange(FatReadContext& ctx, const PanelState& panel, const std::string& caption,
                                               const std::string& okText) {
    // A true return from RequireDrive ends the command before any dialog.
    if (RequireDrive(ctx.volume, ctx.port)) return std::nullopt;
    ClusterSaveData d = ClusterSavePresets(ctx.volume.Geometry(), panel);
    d.caption = caption;
    d.okText = okText;
    if (!ctx.port.runDialog(kClusterSaveDialog, d)) return std::nullopt;
    return d;
}

std::optional<TargetFile> ChooseTargetFile(ui::UiPort& port, const std::string& title) {
    ui::FileChoice choice;
    choice.title = title;
    choice.filter = "All files (*.*)|*.*";
    // The save dialog's own prompt is off because an existing file gets the overwrite-or-append
    // dialog below instead.
    choice.overwritePrompt = false;
    const auto path = port.chooseSaveFile(choice);
    if (!path) return std::nullopt;
    TargetFile t;
    t.path = *path;
    std::string folder;
    output::SplitTargetPath(t.path, &folder, &t.name);
    struct stat st {};
    // lstat finds any existing entry, including a symbolic link itself. Cancelling that dialog
    // ends the choice, and option 1 means append.
    if (::lstat(t.path.c_str(), &st) == 0) {
        FileOverwriteData ask;
        ask.fileName = t.name;
        if (!port.runDialog(kFileOverwriteDialog, ask)) return std::nullopt;
        t.appending = ask.option == 1;
    }
    t.fd = t.appending ? output::OpenForAppend(t.path) : output::CreateRecoveredFile(folder, t.name, true);
    if (t.fd < 0) {
        // errno is read straight after the failed open, before any other call can change it.
        port.error(output::FileErrorText("Error opening", t.path, errno));
        return std::nullopt;
    }
    return t;
}

ClusterCopyOutcome ClusterCopy(FatReadContext& ctx, const PanelState& panel) {
    ClusterCopyOutcome out;
    ui::UiPort& port = ctx.port;
    const auto range = AskClusterRange(ctx, panel, "Copy Cluster Data", "Select target file");
    if (!range) return out;
    const ClusterSaveData& d = *range;
    const FatGeometry& g = ctx.volume.Geometry();

    const auto target = ChooseTargetFile(port, "Select Target File");
    if (!target) return out;
    const std::string* path = &target->path;
    // From here on the outcome counts as run, even if no byte gets copied.
    out.ran = true;
    out.target = *path;
    {
        ops::ProgressScope progress(port, {"Cluster Copy", "Saving to " + target->name});
        // The byte limit is at least 1, so one cluster is always attempted.
        WalkSource source(ctx.volume, d.firstCluster, d.advance, static_cast<std::uint64_t>(std::max<std::int64_t>(1, d.maxBytes)));
        ops::FileSink sink(target->fd, *path, target->appending);
        // One cluster per step: the Cancel button is looked at between clusters.
        const ops::CopyOutcome copy = ops::CopyBlocks(source, sink, g.BytesPerCluster, [&](std::uint64_t done) {
            return progress.step(done, source.size());
        });
        out.saved = copy.bytes;
        // After a read error the sink is still finished, so the bytes already written stay in the
        // file.
        if (copy.status == ops::CopyStatus::ReadError) port.error(source.failure());
        const bool closed = sink.finish();
        if (copy.status == ops::CopyStatus::WriteError || !closed) port.error("Error writing to " + *path);
        if (ctx.clusterBufferReleased) ctx.clusterBufferReleased();
    }
    std::string summary = std::to_string(out.saved) + " bytes saved to " + *path;
    // The reload hint is added only when the target lies under the loaded volume's mount point.
    if (LiesOnDrive(*path, ctx.mountPoint)) summary += "\r\rReload drive to see updated file";
    port.information(summary);
    return out;
}

}  // namespace tw::fat
