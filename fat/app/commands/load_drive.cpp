/*
 * Loads a drive in order: close the open handles, check the drive, show its warnings, choose a FAT
 * copy, load the FAT, then scan the directory tree with a throttled progress observer. Every
 * message and progress window goes through the UiPort. The outcome stays Failed unless the scan
 * completes (Loaded) or it is cancelled (Cancelled). LoadFailureText and ShortVolumeText build the
 * texts for a failed check and for a volume shorter than its boot sector says.
 */
#include "fat/app/commands/load_drive.h"

#include "fat/app/commands/drive_stats.h"
#include "platform/volume_problem.h"

#include <cctype>
#include <chrono>
#include <cstdint>

namespace tw::fat {

bool RequireDrive(const FatVolume& volume, ui::UiPort& port) {
    // A drive letter of '?' means no drive is loaded.
    if (volume.Geometry().DriveLetter != '?') return false;
    port.error(kNoDriveSelected);
    return true;
}

std::string LoadFailureText(int checkCode, const std::string& driveText, const std::string& sourcePath) {
    std::string cause;
    if (!sourcePath.empty()) {
        cause = platform::VolumeSourceProblem(sourcePath);
        // Another file system is looked for only when the source itself shows no problem and the
        // check found the drive not FAT.
        if (cause.empty() && checkCode == kDriveNotFat) cause = platform::OtherFileSystemCause(sourcePath, platform::FsHint::Fat);
    }
    return platform::WithCause(CheckDriveMessage(checkCode, driveText), cause);
}

std::string ShortVolumeText(FatVolume& volume, const std::string& driveText, const std::string& sourcePath) {
    const FatGeometry& g = volume.Geometry();
    const platform::VolumeSource* source = volume.Raw().Source(g.DriveLetter);
    // No warning without a source, with a zero sector size, or when the volume's byte size would
    // overflow 64 bits.
    if (!source || g.BytesPerSector == 0 || g.TotalSectors > UINT64_MAX / g.BytesPerSector) return {};
    return platform::ShortVolumeWarning(driveText, sourcePath.empty() ? platform::WholeVolumePath(source) : sourcePath,
                                        g.TotalSectors * g.BytesPerSector, source->size());
}

LoadDriveResult LoadDriveCommand(FatVolume& volume, ui::UiPort& port, const shared::FatSettings& settings,
                                 const std::string& driveText, const std::string& sourcePath) {
    LoadDriveResult result;
    // An empty drive text gives a Failed result with no message.
    if (driveText.empty()) return result;
    // Only the first character of the drive text picks the drive, upper-cased.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(driveText[0])));
    // Handles are reopened for each load, so that an image rewritten since the last load is
    // read afresh.
    volume.Raw().CloseVolumes();

    if (const int code = volume.CheckDrive(letter); code != kDriveOk) {
        port.error(LoadFailureText(code, driveText, sourcePath));
        return result;
    }
    if (const std::string warning = ShortVolumeText(volume, driveText, sourcePath); !warning.empty())
        port.warning(warning);
    if (!volume.OtherFileSystem().empty()) port.warning(volume.OtherFileSystemWarning());
    if (!volume.BootWarning().empty()) port.warning(volume.BootWarning());

    // The copy from the geometry is used unless the settings ask for a choice and the volume has
    // more than one copy.
    int copy = volume.Geometry().ActiveFatCopy();
    if (settings.FATSelect == 1 && volume.Geometry().NumberOfFats > 1) {
        FatPickData pick;
        pick.count = volume.Geometry().NumberOfFats;
        if (!port.runDialog(kFatPickDialog, pick)) {
            result.outcome = LoadOutcome::Cancelled;
            return result;
        }
        // A choice outside 1 to count falls back to copy 1.
        copy = pick.chosen < 1 || pick.chosen > pick.count ? 1 : pick.chosen;
    }

    port.setMainWindowEnabled(false);
    port.beginProgress("File Allocation Table", "Loading FAT For Drive " + driveText);
    bool loaded = false;
    try {
        loaded = volume.LoadFat(copy);
    } catch (const std::bad_alloc&) {
        loaded = false;
    }
    port.setMainWindowEnabled(true);
    port.pause(500);
    port.endProgress();
    port.processEvents();
    if (!loaded) {
        port.error(kLoadFatFailedMessage);
        return result;
    }
    // The copy is recorded only once the FAT has loaded.
    result.fatCopy = copy;

    port.setMainWindowEnabled(false);
    port.beginProgress("Directory Tree", "Loading Directory Tree For Drive " + driveText);
    port.setProgressValue("Files:", "0");
    port.setProgressValue("Directories:", "0");
    ScanObserver observer;
    // The counts and window events at most every 50 ms: the scan spends its time scanning, and
    // Cancel still answers at once.
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    observer.progress = [&port, &last](std::uint64_t files, std::uint64_t dirs) {
        const auto now = std::chrono::steady_clock::now();
        // Within 50 ms of the last update only Cancel is checked; returning false asks the scan to
        // stop.
        if (now - last < std::chrono::milliseconds(50)) return !port.cancelled();
        last = now;
        port.setProgressValue("Files:", std::to_string(files));
        port.setProgressValue("Directories:", std::to_string(dirs));
        port.processEvents();
        return !port.cancelled();
    };
    observer.message = [&port](const std::string& text) { port.error(text); };
    bool scanned = false;
    try {
        scanned = volume.LoadDirectoryTree(driveText, observer);
    } catch (const std::bad_alloc&) {
        // The progress window is closed and the main window enabled again before the error, and
        // the outcome stays Failed.
        port.endProgress();
        port.setMainWindowEnabled(true);
        port.error(kLoadFatFailedMessage);
        return result;
    }
    // A scan that returns false counts as cancelled even when Cancel was not pressed.
    const bool cancelled = port.cancelled() || !scanned;
    port.endProgress();
    port.setMainWindowEnabled(true);
    // The summary of skipped entries is shown only after a scan that ran to its end.
    if (const std::string skipped = SkippedSummary(volume); !cancelled && !skipped.empty()) port.warning(skipped);
    result.outcome = cancelled ? LoadOutcome::Cancelled : LoadOutcome::Loaded;
    return result;
}

}  // namespace tw::fat
