#include "fat/app/commands/space_wipe.h"

#include "fat/app/commands/cluster_range.h"
#include "fat/app/commands/load_drive.h"
#include "fat/engine/write_check.h"
#include "shared/ops/runner.h"
#include "shared/ui/user_tips.h"
#include "shared/wipe/free_space_wipe.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tw::fat {
namespace {

constexpr std::uint64_t kRunBytes = 1 << 20;           // clusters written or read in one transfer
constexpr std::uint64_t kWipeFileLimit = 4000000000u;  // below the 4 GiB size limit of a FAT file

int PercentValue(std::uint64_t done, std::uint64_t total) {
    return static_cast<int>(total == 0 ? 100 : std::min<std::uint64_t>(100, done * 100 / total));
}

// The free clusters of the loaded FAT, in bytes.
std::uint64_t FreeBytesInFat(const FatVolume& volume) {
    std::uint64_t n = 0;
    for (std::int64_t c = 2; c < volume.Geometry().ClusterLimit; ++c) n += volume.IsClusterFree(c);
    return n * volume.Geometry().BytesPerCluster;
}

}  // namespace

std::int64_t DisplayStep(std::int64_t unused) {
    if (unused < 500) return 1;
    if (unused < 4000) return 8;
    if (unused < 16000) return 32;
    if (unused < 64000) return 128;
    if (unused < 256000) return 512;
    return 2048;
}

std::string FreeSpaceText(std::uint64_t f) { return wipe::FreeSpaceText(f); }

std::string NotMountedText(const FatVolume& volume) {
    const std::string d = volume.Geometry().DriveText();
    return "Drive " + d + " is not mounted, so its free space cannot be filled through the file system." +
           "\r\rWipe every unused cluster of drive " + d + " instead?";
}

std::string WipeFileName(std::uint64_t index) { return "$$tarnwk." + std::to_string(index); }

// ---- Unused cluster wipe -------------------------------------------------------------------------

UnusedWipePlan PlanUnusedWipe(FatVolume& volume, std::int64_t first, std::int64_t last) {
    UnusedWipePlan out;
    out.plan = std::make_shared<platform::WritePlan>();
    const WriteChecker checker(volume);
    if (!checker.volumeConflict().empty() || !checker.ok()) {
        out.volumeRefusal = checker.volumeConflict().empty() ? checker.error() : checker.volumeConflict();
        return out;
    }
    const FatGeometry& g = volume.Geometry();
    first = std::max<std::int64_t>(first, 2);
    last = std::min<std::int64_t>(last, g.ClusterLimit - 1);
    // Refused neighbours with the same conflict are named once: "clusters 100 to 140: ...".
    std::int64_t refusedFirst = -1, refusedLast = -1;
    std::string refusedWhy, refusedKey;
    auto closeRefused = [&] {
        if (refusedFirst < 0) return;
        const std::string which = refusedFirst == refusedLast ? "cluster " + std::to_string(refusedFirst)
                                                              : "clusters " + std::to_string(refusedFirst) + " to " + std::to_string(refusedLast);
        out.refused.push_back(which + ": " + refusedWhy);
        refusedFirst = -1;
    };
    for (std::int64_t c = first; c <= last; ++c) {
        if (!volume.IsClusterFree(c)) continue;
        bool allocated = false;
        const std::string why = checker.FreeCluster(c, &allocated);
        if (allocated) {
            ++out.allocatedSince;
            continue;
        }
        if (why.empty()) {
            closeRefused();
            if (!out.runs.empty() && out.runs.back().first + out.runs.back().second == c) ++out.runs.back().second;
            else out.runs.emplace_back(c, 1);
            ++out.clusters;
            continue;
        }
        ++out.refusedClusters;
        // The conflict without the cluster's own number tells whether it is the same as the last.
        std::string key = why;
        const std::string number = std::to_string(c);
        for (std::size_t at = key.find(number); at != std::string::npos; at = key.find(number, at + 1)) key.replace(at, number.size(), "#");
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
    for (const auto& [at, count] : out.runs)
        out.plan->add(static_cast<std::uint64_t>(volume.ClusterToSector(at)) * g.BytesPerSector,
                      static_cast<std::uint64_t>(count) * g.BytesPerCluster,
                      count == 1 ? "unused cluster " + std::to_string(at)
                                 : "unused clusters " + std::to_string(at) + " to " + std::to_string(at + count - 1));
    return out;
}

WriteOutcome ClusterWipe(WipeContext& ctx, bool presetEntireDrive) {
    WriteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    if (RequireDrive(volume, port)) return out;
    ui::ShowFatTip(port, ctx.settings, ui::FatTip::ClusterWipe);
    const FatGeometry& g = volume.Geometry();
    ClusterWipeData data;
    data.clusterLimit = g.ClusterLimit;
    data.countUnused = [&volume](std::int64_t first, std::int64_t last) {
        return CountUnusedInRange([&volume](std::int64_t c) { return volume.NextCluster(c); }, first, last);
    };
    data.entireDrive = presetEntireDrive;
    if (!port.runDialog(kClusterWipeDialog, data)) return out;
    const std::int64_t first = std::max<std::int64_t>(0, data.first);
    const std::int64_t last = std::min<std::int64_t>(g.ClusterLimit - 1, data.last);
    const int method = data.method;
    const bool verify = data.verify;
    const int passes = wipe::WipePassCount(method) + (verify ? 1 : 0);
    const std::uint32_t bpc = g.BytesPerCluster;

    // Every cluster to be written is proven free before the lock is taken, and again on the
    // medium just before each run of them is written.
    const UnusedWipePlan planned = PlanUnusedWipe(volume, first, last);
    if (!planned.volumeRefusal.empty()) {
        if (ctx.report) ctx.report->refused("not wiped: " + planned.volumeRefusal);
        FinishCommand(ctx, out, planned.volumeRefusal, {"Number of clusters wiped: 0"}, false);
        return out;
    }
    DriveWriteLock lock(volume, port, planned.plan);
    if (!lock.held()) {
        out.lockRefused = true;
        return out;
    }
    out.ran = true;
    const std::int64_t U = planned.clusters;
    const std::uint64_t W = static_cast<std::uint64_t>(U) * static_cast<std::uint64_t>(passes);
    const std::int64_t S = DisplayStep(U);
    volume.ResetDiskFatCache();
    if (ctx.report)
        for (const std::string& r : planned.refused) ctx.report->refused("not wiped: " + r);

    std::string error;
    bool cancelled = false;
    int cancelledPass = 0;
    std::int64_t wiped = 0, skipped = 0;
    {
        ops::ProgressScope progress(port, {"Unused Cluster Wipe", ""});
        port.setProgressPanelVisible(false);
        port.setProgressValue("Wipe method:", std::string(wipe::WipeMethodName(method)) + (verify ? " (verify on)" : ""));
        port.setProgressValue("Pass:", "");
        port.setProgressValue("Current cluster:", "");
        port.setProgressValue("Sequence:", "");
        port.setProgressBar("Pass progress:", 0);
        port.setProgressBar("Total progress:", 0);

        const std::int64_t maxRun = std::max<std::int64_t>(1, static_cast<std::int64_t>(kRunBytes / bpc));
        std::vector<std::uint8_t> run(static_cast<std::size_t>(maxRun) * bpc), back(run.size());
        std::vector<char> freeNow;
        const char letter = g.DriveLetter;
        for (int p = 1; p <= passes && !cancelled && error.empty(); ++p) {
            wiped = 0;
            skipped = planned.allocatedSince;
            const bool verifying = verify && p == passes;
            if (verify && p == passes - 1) ctx.stream.SaveWipeState();
            if (verifying) {
                ctx.stream.RestoreWipeState();
                // Compare with what the medium holds, not with the pages this process wrote.
                if (platform::VolumeSource* src = volume.Raw().Source(letter)) src->dropCache();
            }
            wipe::PassUnits units(ctx.stream, method, p, bpc);
            port.setProgressValue("Pass:", std::to_string(p) + " of " + std::to_string(passes));
            port.setProgressBar("Pass progress:", 0);

            // `prepared` units at the start of `run` already hold a constant pass's bytes.
            std::int64_t prepared = 0, seen = 0;
            // Writes (or reads back) `count` clusters from `at`, whose bytes are at the start of `run`.
            auto transfer = [&](std::int64_t at, std::int64_t count) {
                const std::uint64_t offset = static_cast<std::uint64_t>(volume.ClusterToSector(at)) * g.BytesPerSector;
                const std::size_t bytes = static_cast<std::size_t>(count) * bpc;
                if (!verifying) {
                    if (!RawTransfer(volume, true, offset, run.data(), bytes)) {
                        error = "Error writing to cluster " + std::to_string(at);
                        return false;
                    }
                    wiped += count;
                    return true;
                }
                const bool read = RawTransfer(volume, false, offset, back.data(), bytes);
                for (std::int64_t k = 0; k < count; ++k) {
                    const std::size_t off = static_cast<std::size_t>(k) * bpc;
                    if (!read || std::memcmp(run.data() + off, back.data() + off, bpc) != 0) {
                        error = "Error verifying cluster " + std::to_string(at + k);
                        return false;
                    }
                    ++wiped;
                }
                return true;
            };
            for (const auto& [runAt, runCount] : planned.runs) {
                for (std::int64_t chunk = runAt; chunk < runAt + runCount && !cancelled && error.empty(); chunk += maxRun) {
                    const std::int64_t n = std::min<std::int64_t>(maxRun, runAt + runCount - chunk);
                    // The window shows every S-th cluster of the sequence, as it did cluster by cluster.
                    for (std::int64_t k = 0; k < n; ++k) {
                        const std::int64_t at = ++seen;
                        if (at != 1 && at != U && at % S != 0) continue;
                        port.setProgressValue("Current cluster:", std::to_string(chunk + k));
                        port.setProgressValue("Sequence:", std::to_string(at) + " of " + std::to_string(U));
                        port.setProgressBar("Pass progress:", PercentValue(static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(U)));
                        port.setProgressBar("Total progress:",
                                            PercentValue(static_cast<std::uint64_t>(p - 1) * static_cast<std::uint64_t>(U) + static_cast<std::uint64_t>(at), W));
                    }
                    port.processEvents();
                    if (port.cancelled()) {
                        cancelled = true;
                        cancelledPass = p;
                        break;
                    }
                    // Allocated on disk since the drive was loaded: not written, and counted.
                    if (!StillFreeOnDisk(volume, chunk, n, &freeNow)) {
                        error = "Error reading the FAT of drive " + g.DriveText();
                        break;
                    }
                    std::int64_t subAt = 0, subCount = 0;
                    for (std::int64_t k = 0; k <= n && error.empty(); ++k) {
                        if (k < n && freeNow[static_cast<std::size_t>(k)]) {
                            if (subCount == 0) subAt = chunk + k;
                            if (units.random() || subCount >= prepared) {
                                units.take(std::span<std::uint8_t>(run.data() + static_cast<std::size_t>(subCount) * bpc, bpc));
                                if (!units.random()) prepared = subCount + 1;
                            }
                            ++subCount;
                            continue;
                        }
                        if (k < n) ++skipped;
                        if (subCount > 0 && !transfer(subAt, subCount)) break;
                        subCount = 0;
                    }
                }
                if (cancelled || !error.empty()) break;
            }
            // Every pass reaches the medium before the next one starts: passes are not merged in
            // a cache, and the read-back sees what was stored.
            if (!verifying && error.empty() && !lock.flush()) error = FlushFailedText(volume);
            if (ctx.report && error.empty() && !cancelled)
                ctx.report->done("pass " + std::to_string(p) + " of " + std::to_string(passes) + ": " +
                                 std::to_string(wiped) + (verifying ? " clusters verified" : " clusters written") +
                                 (skipped ? ", " + std::to_string(skipped) + " skipped" : ""));
        }
        if (!lock.release() && error.empty()) error = FlushFailedText(volume);
        progress.close();
    }
    if (ctx.clusterBufferReleased) ctx.clusterBufferReleased();
    if (!error.empty() && ctx.report) ctx.report->failed(error);
    std::vector<std::string> lines{"Number of clusters wiped: " + std::to_string(wiped)};
    if (cancelled) lines.insert(lines.begin(), {ops::CancelledPassText(cancelledPass, passes), ""});
    if (skipped > 0) lines.push_back("Number of clusters skipped: " + std::to_string(skipped) + "  (FAT table needs refreshing)");
    if (planned.refusedClusters > 0)
        lines.push_back("Number of clusters refused: " + std::to_string(planned.refusedClusters) +
                        "  (the drive disagrees with itself about them)");
    out.items = static_cast<int>(std::min<std::int64_t>(wiped, INT32_MAX));
    FinishCommand(ctx, out, error, lines, cancelled,
                  wiped > 0 ? "\r\rYou may need to reload drive to see if any erased directories were affected by wipe." : "");
    if (planned.refusedClusters > 0) out.failed = true;
    return out;
}

// ---- Free drive space wipe ------------------------------------------------------------------------

WriteOutcome WipeFreeSpace(WipeContext& ctx) {
    WriteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    if (RequireDrive(volume, port)) return out;
    const FatGeometry& g = volume.Geometry();
    if (ctx.mountPoint.empty()) {
        if (!port.confirm(NotMountedText(volume))) return out;
        return ClusterWipe(ctx, true);
    }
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
    spec.unitBytes = g.BytesPerCluster;
    spec.method = data.method;
    spec.freeBytesFallback = [&volume] { return FreeBytesInFat(volume); };
    const wipe::FreeSpaceWipeResult r = wipe::FillFreeSpace(port, ctx.stream, spec, ctx.report);
    return wipe::FinishFreeSpaceWipe(port, ctx.report, r,
                                     std::to_string(r.lastPassBytes) + " bytes of free space wiped on drive " + g.DriveText());
}

}  // namespace tw::fat
