#include "fat/app/commands/space_wipe.h"

#include "fat/app/commands/cluster_range.h"
#include "fat/app/commands/load_drive.h"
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
    for (std::int64_t c = 2; c < volume.Geometry().ClusterLimit; ++c) n += volume.NextCluster(c) == 0;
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
    const std::uint64_t bps = g.BytesPerSector;

    DriveWriteLock lock(volume, port);
    if (!lock.held()) {
        out.lockRefused = true;
        return out;
    }
    out.ran = true;
    const std::int64_t U = std::max<std::int64_t>(0, data.unused);
    const std::uint64_t W = static_cast<std::uint64_t>(U) * static_cast<std::uint64_t>(passes);
    const std::int64_t S = DisplayStep(U);
    volume.ResetDiskFatCache();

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
        const char letter = g.DriveLetter;
        for (int p = 1; p <= passes && !cancelled && error.empty(); ++p) {
            wiped = skipped = 0;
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

            // Neighbouring free clusters go out (or are read back) together; `prepared` units at
            // the start of `run` already hold a constant pass's bytes.
            std::int64_t runFirst = 0, runCount = 0, prepared = 0;
            auto flushRun = [&]() {
                if (runCount == 0) return true;
                const std::uint64_t at = static_cast<std::uint64_t>(volume.ClusterToSector(runFirst)) * bps;
                const std::size_t bytes = static_cast<std::size_t>(runCount) * bpc;
                if (!verifying) {
                    if (!RawTransfer(volume, true, at, run.data(), bytes)) {
                        error = "Error writing to cluster " + std::to_string(runFirst);
                        return false;
                    }
                    wiped += runCount;
                } else {
                    const bool read = RawTransfer(volume, false, at, back.data(), bytes);
                    for (std::int64_t k = 0; k < runCount; ++k) {
                        const std::size_t off = static_cast<std::size_t>(k) * bpc;
                        if (!read || std::memcmp(run.data() + off, back.data() + off, bpc) != 0) {
                            error = "Error verifying cluster " + std::to_string(runFirst + k);
                            return false;
                        }
                        ++wiped;
                    }
                }
                runCount = 0;
                return true;
            };
            std::int64_t seen = 0;
            for (std::int64_t c = first; c <= last; ++c) {
                if (volume.NextCluster(c) != 0) continue;
                const std::int64_t n = ++seen;
                if (n == 1 || n == U || n % S == 0) {
                    port.setProgressValue("Current cluster:", std::to_string(c));
                    port.setProgressValue("Sequence:", std::to_string(n) + " of " + std::to_string(U));
                    port.setProgressBar("Pass progress:", PercentValue(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(U)));
                    port.setProgressBar("Total progress:",
                                        PercentValue(static_cast<std::uint64_t>(p - 1) * static_cast<std::uint64_t>(U) + static_cast<std::uint64_t>(n), W));
                    port.processEvents();
                }
                if (port.cancelled()) {
                    cancelled = true;
                    cancelledPass = p;
                    break;
                }
                // Allocated on disk since the drive was loaded: not written, and counted.
                if (!volume.IsClusterFreeOnDisk(letter, c)) {
                    ++skipped;
                    continue;
                }
                if (runCount > 0 && (c != runFirst + runCount || runCount == maxRun) && !flushRun()) break;
                if (runCount == 0) runFirst = c;
                if (units.random() || runCount >= prepared) {
                    units.take(std::span<std::uint8_t>(run.data() + static_cast<std::size_t>(runCount) * bpc, bpc));
                    if (!units.random()) prepared = runCount + 1;
                }
                ++runCount;
            }
            if (!cancelled && error.empty()) flushRun();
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
    out.items = static_cast<int>(std::min<std::int64_t>(wiped, INT32_MAX));
    FinishCommand(ctx, out, error, lines, cancelled,
                  wiped > 0 ? "\r\rYou may need to reload drive to see if any erased directories were affected by wipe." : "");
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
