/*
 * Overwrites free space on a FAT or exFAT volume in two ways. The unused cluster wipe takes a
 * range from its dialog, and PlanUnusedWipe proves each free cluster against the volume's checks,
 * merging the writable ones into runs and a write plan. ClusterWipe then takes the drive write
 * lock with that plan and hands the runs to the raw pass engine, whose hooks re-check the FAT on
 * the medium before each run and feed the progress window. Afterwards it reports the clusters
 * wiped, skipped and refused. The free space wipe checks that the mount holds the loaded volume
 * and fills it through files with the shared filler; an unmounted drive is sent to the cluster
 * wipe with the whole drive preset.
 */
#include "fat/app/commands/space_wipe.h"

#include "fat/app/commands/cluster_range.h"
#include "fat/app/commands/load_drive.h"
#include "fat/engine/write_check.h"
#include "shared/ops/runner.h"
#include "shared/ui/user_tips.h"
#include "shared/wipe/free_space_wipe.h"
#include "shared/wipe/raw_pass_engine.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tw::fat {
namespace {

// 4,000,000,000 stays 294,967,295 bytes under the largest FAT file size of 4,294,967,295 bytes;
// each fill file is capped here.
constexpr std::uint64_t kWipeFileLimit = 4000000000u;  // below the 4 GiB size limit of a FAT file

// Integer percent, clamped to 100; a total of 0 counts as complete. For example, 3 done of 8 gives
// 300 / 8 = 37.
int PercentValue(std::uint64_t done, std::uint64_t total) {
    return static_cast<int>(total == 0 ? 100 : std::min<std::uint64_t>(100, done * 100 / total));
}

// "cluster 100" or "clusters 100 to 140".
std::string ClusterSpan(std::int64_t first, std::int64_t count) {
    // `count` must be at least 1: first 100 with count 41 gives "clusters 100 to 140".
    return count == 1 ? "cluster " + std::to_string(first)
                      : "clusters " + std::to_string(first) + " to " + std::to_string(first + count - 1);
}

// The free clusters of the loaded FAT, in bytes.
std::uint64_t FreeBytesInFat(const FatVolume& volume) {
    // Counts from cluster 2, the first data cluster, up to ClusterLimit exclusive; each free
    // cluster adds 1. The result is passed to the free space wipe as its fallback free size.
    std::uint64_t n = 0;
    for (std::int64_t c = 2; c < volume.Geometry().ClusterLimit; ++c) n += volume.IsClusterFree(c);
    return n * volume.Geometry().BytesPerCluster;
}

}  // namespace

// For example, 3,000 unused clusters give a step of 8, so the window shows clusters 1, 8, 16, ...
// and the last one.
std::int64_t DisplayStep(std::int64_t unused) {
    if (unused < 500) return 1;
    if (unused < 4000) return 8;
    if (unused < 16000) return 32;
    if (unused < 64000) return 128;
    if (unused < 256000) return 512;
    return 2048;
}

std::string FreeSpaceText(std::uint64_t f) { return wipe::FreeSpaceText(f); }

// "\r" breaks a line in the message text, so "\r\r" leaves a blank line before the offer.
std::string NotMountedText(const FatVolume& volume) {
    const std::string d = volume.Geometry().DriveText();
    return "Drive " + d + " is not mounted, so its free space cannot be filled through the file system." +
           "\r\rWipe every unused cluster of drive " + d + " instead?";
}

std::string WipeFileName(std::uint64_t index) { return "$$tarnwk." + std::to_string(index); }

// ---- Unused cluster wipe -------------------------------------------------------------------------

UnusedWipePlan PlanUnusedWipe(FatVolume& volume, std::int64_t first, std::int64_t last) {
    // The plan is allocated even when the whole volume is refused; it then stays empty along with
    // the runs.
    UnusedWipePlan out;
    out.plan = std::make_shared<platform::WritePlan>();
    const WriteChecker checker(volume);
    // A volume conflict takes precedence over the checker's own error; either one stops planning
    // before any cluster is looked at.
    if (!checker.volumeConflict().empty() || !checker.ok()) {
        out.volumeRefusal = checker.volumeConflict().empty() ? checker.error() : checker.volumeConflict();
        return out;
    }
    if (!checker.FreeSpaceConflict().empty()) {
        out.volumeRefusal = checker.FreeSpaceConflict();
        return out;
    }
    const FatGeometry& g = volume.Geometry();
    // The range is clamped to the valid data clusters [2, ClusterLimit - 1]; the dialog may hand
    // in 0 as the first cluster.
    first = std::max<std::int64_t>(first, 2);
    last = std::min<std::int64_t>(last, g.ClusterLimit - 1);
    // Refused neighbours with the same conflict are named once: "clusters 100 to 140: ...".
    std::int64_t refusedFirst = -1, refusedLast = -1;
    std::string refusedWhy, refusedKey;
    // Writes out the pending refused span, if any; refusedFirst of -1 means no span is pending.
    auto closeRefused = [&] {
        if (refusedFirst < 0) return;
        out.refused.push_back(ClusterSpan(refusedFirst, refusedLast - refusedFirst + 1) + ": " + refusedWhy);
        refusedFirst = -1;
    };
    for (std::int64_t c = first; c <= last; ++c) {
        // Clusters in use in the loaded FAT are not counted anywhere: not as runs, refused or
        // skipped.
        if (!volume.IsClusterFree(c)) continue;
        bool allocated = false;
        // An empty reason means the cluster may be written. `allocated` set to true means the
        // medium now holds it in use; such a cluster is counted as skipped, neither written nor
        // refused.
        const std::string why = checker.FreeCluster(c, &allocated);
        if (allocated) {
            ++out.allocatedSince;
            continue;
        }
        if (why.empty()) {
            // A writable cluster ends any refused span, so a span never reaches across a cluster
            // that will be wiped.
            closeRefused();
            // A run (100, 5) covers 100..104, so cluster 105 extends it to (100, 6); any gap
            // starts a new run.
            if (!out.runs.empty() && out.runs.back().first + out.runs.back().second == c) ++out.runs.back().second;
            else out.runs.emplace_back(c, 1);
            ++out.clusters;
            continue;
        }
        ++out.refusedClusters;
        // The conflict without the cluster's own number tells whether it is the same as the last.
        std::string key = why;
        const std::string number = std::to_string(c);
        // Every occurrence of the cluster's decimal number becomes "#", so "cluster 101 belongs to
        // X" and "cluster 102 belongs to X" both give the key "cluster # belongs to X".
        for (std::size_t at = key.find(number); at != std::string::npos; at = key.find(number, at + 1)) key.replace(at, number.size(), "#");
        // The cluster joins the pending span only when it directly follows it and has the same
        // key; otherwise the span is written out and a new one starts here.
        if (refusedFirst >= 0 && c == refusedLast + 1 && key == refusedKey) {
            refusedLast = c;
            continue;
        }
        closeRefused();
        refusedFirst = refusedLast = c;
        refusedWhy = why;
        refusedKey = key;
    }
    closeRefused();
    // Each run becomes one plan entry at its byte offset, the first sector times BytesPerSector,
    // with a length of count times BytesPerCluster. For example, sector 2048 at 512 bytes per
    // sector gives offset 1,048,576.
    for (const auto& [at, count] : out.runs)
        out.plan->add(static_cast<std::uint64_t>(volume.ClusterToSector(at)) * g.BytesPerSector,
                      static_cast<std::uint64_t>(count) * g.BytesPerCluster,
                      "unused " + ClusterSpan(at, count));
    return out;
}

WriteOutcome ClusterWipe(WipeContext& ctx, bool presetEntireDrive) {
    WriteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    // With no drive loaded, the default outcome is returned and `ran` stays false.
    if (RequireDrive(volume, port)) return out;
    ui::ShowFatTip(port, ctx.settings, ui::FatTip::ClusterWipe);
    const FatGeometry& g = volume.Geometry();
    ClusterWipeData data;
    data.clusterLimit = g.ClusterLimit;
    // Counted by the one free test: on exFAT a FAT entry of 0 proves nothing.
    data.countUnused = [&volume](std::int64_t first, std::int64_t last) {
        return CountUnusedInRange([&volume](std::int64_t c) { return volume.IsClusterFree(c) ? kClusterFree : kClusterReserved; },
                                  first, last);
    };
    data.entireDrive = presetEntireDrive;
    // Cancelling the dialog returns before anything is planned or locked.
    if (!port.runDialog(kClusterWipeDialog, data)) return out;
    // Clamped to the volume here; PlanUnusedWipe then raises the first cluster to 2.
    const std::int64_t first = std::max<std::int64_t>(0, data.first);
    const std::int64_t last = std::min<std::int64_t>(g.ClusterLimit - 1, data.last);
    const int method = data.method;
    const bool verify = data.verify;
    // The method's write passes plus one read-back pass when verify is on. For example, a 3-pass
    // method with verify gives 4, which is used for "Pass: n of 4" and for total progress.
    const int passes = wipe::WipePassCount(method) + (verify ? 1 : 0);
    const std::uint32_t bpc = g.BytesPerCluster;

    // Every cluster to be written is proven free before the lock is taken, and again on the
    // medium just before each run of them is written.
    const UnusedWipePlan planned = PlanUnusedWipe(volume, first, last);
    // A refusal of the whole volume is reported before the lock is taken; nothing is written and
    // the summary shows 0.
    if (!planned.volumeRefusal.empty()) {
        ctx.report.refused("not wiped: " + planned.volumeRefusal);
        FinishCommand(ctx, out, planned.volumeRefusal, {"Number of clusters wiped: 0"}, false);
        return out;
    }
    DriveWriteLock lock(volume, port, planned.plan, true);
    // Without the lock nothing runs; the outcome only marks lockRefused.
    if (!lock.held()) {
        out.lockRefused = true;
        return out;
    }
    out.ran = true;
    // U is the number of clusters to write, W the cluster writes over all passes, and S the
    // display step. For example, U = 3,000 with 4 passes gives W = 12,000 and S = 8.
    const std::int64_t U = planned.clusters;
    const std::uint64_t W = static_cast<std::uint64_t>(U) * static_cast<std::uint64_t>(passes);
    const std::int64_t S = DisplayStep(U);
    // Called after the lock is taken and before the per-run checks read the FAT from the medium.
    volume.ResetDiskFatCache();
    for (const std::string& r : planned.refused) ctx.report.refused("not wiped: " + r);

    wipe::RawPassJob job;
    // Converts the cluster runs into byte-addressed runs of bpc-sized units, using the same offset
    // formula as the write plan.
    job.runs = wipe::UnitRuns(planned.runs, bpc, [&volume, &g](std::int64_t c) {
        return static_cast<std::uint64_t>(volume.ClusterToSector(c)) * g.BytesPerSector;
    });
    job.unitBytes = bpc;
    job.method = method;
    job.verify = verify;
    job.flushFailedText = FlushFailedText(volume);
    std::string error;
    int cancelledPass = 0;
    wipe::RawPassResult result;
    {
        // The scope ends at the closing brace below; the lock is released inside it, before the
        // window closes.
        ops::ProgressScope progress(port, {"Unused Cluster Wipe", ""});
        port.setProgressPanelVisible(false);
        port.setProgressValue("Wipe method:", std::string(wipe::WipeMethodName(method)) + (verify ? " (verify on)" : ""));
        port.setProgressValue("Pass:", "");
        port.setProgressValue("Current cluster:", "");
        port.setProgressValue("Sequence:", "");
        port.setProgressBar("Pass progress:", 0);
        port.setProgressBar("Total progress:", 0);

        wipe::RawVolumeAccess access;
        // If raw access cannot be opened, no pass runs and `result` keeps its default state, so
        // the counts below come out as zero.
        if (!RawPassAccess(volume, &access)) {
            error = FlushFailedText(volume);
        } else {
            wipe::RawPassHooks hooks;
            std::vector<char> freeNow;
            // Under the lock, right before each run in every pass: still free in every trusted
            // FAT copy as the medium holds it now.
            hooks.check = [&](std::size_t, const wipe::RawRun& r) -> std::string {
                // `freeNow` gets one flag per cluster of the run; a 0 marks a cluster now in use.
                // For example, for a run from 500 with freeNow[3] == 0, the text names cluster
                // 503. Non-empty text refuses the whole run; empty text lets it be written.
                const auto count = static_cast<std::int64_t>(r.bytes / bpc);
                if (!StillFreeOnDisk(volume, r.firstUnit, count, &freeNow)) return "Error reading the FAT of drive " + g.DriveText();
                const auto used = std::find(freeNow.begin(), freeNow.end(), 0);
                if (used == freeNow.end()) return {};
                return "cluster " + std::to_string(r.firstUnit + (used - freeNow.begin())) + " was allocated since the drive was loaded";
            };
            // The window shows every S-th cluster of the sequence, as it did cluster by cluster.
            int shownPass = 0;
            std::uint64_t shown = 0;
            // unitsDone counts the clusters done in the current pass, and at.unit is the last one
            // written. A new pass resets the shown count and the pass bar.
            hooks.progress = [&](const wipe::RawPassProgress& at) {
                if (at.pass != shownPass) {
                    shownPass = at.pass;
                    shown = 0;
                    port.setProgressValue("Pass:", std::to_string(at.pass) + " of " + std::to_string(passes));
                    port.setProgressBar("Pass progress:", 0);
                    if (at.unitsDone == 0) return true;
                }
                const auto u = static_cast<std::uint64_t>(U), s = static_cast<std::uint64_t>(S);
                // Visits only the sequence numbers due for display between the last shown and
                // unitsDone. For example, with U = 3,001 and S = 8 it visits 1, 8, 16, ..., 3,000,
                // and then 3,001, because the next multiple, 3,008, lies past U.
                for (std::uint64_t seq = shown + 1; seq <= at.unitsDone;) {
                    if (seq == 1 || seq == u || seq % s == 0) {
                        // Steps back from the last written unit by how far seq lags behind it:
                        // unit 700 with unitsDone 50 and seq 48 shows 698.
                        port.setProgressValue("Current cluster:", std::to_string(at.unit - static_cast<std::int64_t>(at.unitsDone - seq)));
                        port.setProgressValue("Sequence:", std::to_string(seq) + " of " + std::to_string(U));
                        port.setProgressBar("Pass progress:", PercentValue(seq, u));
                        // Progress over all passes. For example, pass 2 at seq 1,500 with U =
                        // 3,000 and W = 12,000 gives 4,500 / 12,000 = 37%.
                        port.setProgressBar("Total progress:", PercentValue(static_cast<std::uint64_t>(at.pass - 1) * u + seq, W));
                    }
                    // The next shown number: 1, every multiple of S, and the last.
                    std::uint64_t next = (seq / s + 1) * s;
                    if (seq < u && u < next) next = u;
                    seq = std::max(seq + 1, next);
                }
                shown = at.unitsDone;
                port.processEvents();
                // Returning false stops the engine; cancelledPass keeps the pass number for the
                // cancel message.
                if (!port.cancelled()) return true;
                cancelledPass = at.pass;
                return false;
            };
            result = wipe::RunRawPasses(job, access, ctx.stream, hooks);
            // Only a failed status sets the error; a cancelled run is reported through `cancelled`
            // below.
            if (result.status == wipe::RawPassResult::Failed) error = result.error;
        }
        // A failed release is reported only when no earlier error would be shown.
        if (!lock.release() && error.empty()) error = FlushFailedText(volume);
        progress.close();
    }
    // The raw writes may have overwritten the cluster the data panel holds in its buffer, so the
    // panel is told to drop it.
    if (ctx.clusterBufferReleased) ctx.clusterBufferReleased();
    // Runs refused under the lock: the drive changed since the plan was proven.
    std::int64_t skipped = planned.allocatedSince;
    for (const auto& [i, why] : result.refused) {
        const wipe::RawRun& r = job.runs[i];
        const auto count = static_cast<std::int64_t>(r.bytes / bpc);
        skipped += count;
        ctx.report.failed("not wiped: " + ClusterSpan(r.firstUnit, count) + ": " + why);
    }
    // The suffix ", N skipped" is added to the pass lines only when planning found clusters
    // allocated since load.
    for (const std::string& line :
         wipe::CompletedPassLines(result, verify, planned.allocatedSince ? ", " + std::to_string(planned.allocatedSince) + " skipped" : ""))
        ctx.report.done(line);
    if (!error.empty()) ctx.report.failed(error);
    const bool cancelled = result.status == wipe::RawPassResult::Cancelled;
    const auto wiped = static_cast<std::int64_t>(result.unitsWipedAndVerified());
    std::vector<std::string> lines{"Number of clusters wiped: " + std::to_string(wiped)};
    // The cancel text goes first, followed by an empty line, ahead of the counts.
    if (cancelled) lines.insert(lines.begin(), {ops::CancelledPassText(cancelledPass, passes), ""});
    if (skipped > 0) lines.push_back("Number of clusters skipped: " + std::to_string(skipped) + "  (FAT table needs refreshing)");
    if (planned.refusedClusters > 0)
        lines.push_back("Number of clusters refused: " + std::to_string(planned.refusedClusters) +
                        "  (the drive disagrees with itself about them)");
    // Clamped so that the int item count cannot overflow on very large volumes.
    out.items = static_cast<int>(std::min<std::int64_t>(wiped, INT32_MAX));
    FinishCommand(ctx, out, error, lines, cancelled,
                  wiped > 0 ? "\r\rYou may need to reload drive to see if any erased directories were affected by wipe." : "");
    // Refused clusters mark the outcome as failed even when no error text was produced.
    if (planned.refusedClusters > 0 || !result.refused.empty()) out.failed = true;
    return out;
}

// ---- Free drive space wipe ------------------------------------------------------------------------

WriteOutcome WipeFreeSpace(WipeContext& ctx) {
    WriteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    if (RequireDrive(volume, port)) return out;
    const FatGeometry& g = volume.Geometry();
    // An unmounted drive cannot be filled through files; declining the offer returns a default
    // outcome.
    if (ctx.mountPoint.empty()) {
        if (!port.wipeUnusedInstead(NotMountedText(volume))) return out;
        return ClusterWipe(ctx, true);
    }
    // The mount point must hold this very volume; otherwise the error is shown and the outcome
    // fails.
    if (!MountHoldsVolume(ctx.mountPoint, volume)) {
        port.error(MountMismatchText(ctx.mountPoint, g));
        out.failed = true;
        return out;
    }
    ui::ShowFatTip(port, ctx.settings, ui::FatTip::FreeSpaceWipe);
    wipe::FreeSpaceMethodData data;
    if (!port.runDialog(wipe::kFreeSpaceMethodDialog, data)) return out;

    wipe::FreeSpaceWipeSpec spec;
    spec.mountPoint = ctx.mountPoint;
    spec.driveText = g.DriveText();
    spec.caption = "Wipe Free Space";
    spec.fileName = WipeFileName;
    spec.fileLimit = kWipeFileLimit;
    // The cluster size is passed as the filler's unit size.
    spec.unitBytes = g.BytesPerCluster;
    spec.method = data.method;
    // Captures the volume by reference; it is used only while FillFreeSpace runs.
    spec.freeBytesFallback = [&volume] { return FreeBytesInFat(volume); };
    const wipe::FreeSpaceWipeResult r = wipe::FillFreeSpace(port, ctx.stream, spec, ctx.report);
    // The closing text reports the bytes written by the last pass.
    return wipe::FinishFreeSpaceWipe(port, ctx.report, r,
                                     std::to_string(r.lastPassBytes) + " bytes of free space wiped on drive " + g.DriveText());
}

}  // namespace tw::fat
