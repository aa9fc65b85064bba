/*
 * Implements the free drive space wipe for a loaded NTFS drive. When a mount point is known and
 * holds the same volume, the user chooses a method and the shared free space filler writes
 * temporary files through the mount. Without a mount point the user is offered the unused cluster
 * wipe of the whole drive. A mount point that holds a different volume ends the command as a
 * failure before anything is written.
 */
#include "ntfs/app/commands/space_wipe.h"
#include "ntfs/app/commands/reports.h"

#include "shared/ui/user_tips.h"
#include "shared/wipe/free_space_wipe.h"
#include "shared/wipe/mounted_file.h"
#include "shared/wipe/wipe_dialogs.h"

namespace tw::ntfs {
namespace {

// The drive as shown in messages, e.g. 'D' gives "D:".
std::string DriveText(char letter) { return std::string(1, letter) + ":"; }

}  // namespace

std::string NtfsNotMountedText(char letter) {
    const std::string d = DriveText(letter);
    return "Drive " + d + " is not mounted, so its free space cannot be filled through the file system." +
           "\r\rWipe every unused cluster of drive " + d + " instead?";
}

WriteOutcome NtfsWipeFreeSpace(NtfsWriteContext& ctx) {
    WriteOutcome out;
    ui::UiPort& port = ctx.base.port;
    NtfsVolume& volume = ctx.base.volume;
    // When RequireDrive reports true, the command ends with the default outcome.
    if (RequireDrive(ctx.base)) return out;
    const NtfsGeometry& g = volume.geometry();
    const char letter = volume.DriveLetter();
    if (ctx.mountPoint.empty()) {
        // Declining the offer ends the command with the default outcome; accepting passes straight
        // to the cluster wipe.
        if (!port.wipeUnusedInstead(NtfsNotMountedText(letter))) return out;
        return NtfsClusterWipe(ctx, 0, true);
    }
    // Checked before any dialog, so a mount point holding another volume never receives the fill
    // files.
    if (!NtfsMountHoldsVolume(ctx.mountPoint, volume, ctx.base.model)) {
        port.error(wipe::MountMismatchText(ctx.mountPoint, DriveText(letter)));
        out.failed = true;
        return out;
    }
    ui::ShowNtfsTip(port, ctx.base.settings, ui::NtfsTip::FreeWipe);
    // This wipe writes through the file system and never reads back.
    wipe::WipeMethodData method;
    method.caption = "Wipe Free Drive Space?";
    method.panel = "Drive " + std::string(1, letter);
    method.verifyEnabled = false;
    // A cancelled method dialog leaves the outcome untouched.
    if (!port.runDialog(wipe::kWipeMethodDialog, method)) return out;
    // Events are processed once so the closed dialog is gone from the screen before the long fill
    // starts.
    port.processEvents();

    wipe::FreeSpaceWipeSpec spec;
    spec.mountPoint = ctx.mountPoint;
    spec.driveText = DriveText(letter);
    spec.caption = "Wipe Free Drive Space";
    // Every pass gets the same file name whatever the pass index passed in, and fileLimit is 0.
    spec.fileName = [](std::uint64_t) { return std::string(kFreeSpaceWipeFile); };
    spec.fileLimit = 0;
    // The filler works in units of the drive's cluster size.
    spec.unitBytes = std::uint32_t(g.BytesPerCluster);
    spec.method = method.method;
    // The $Bitmap count is passed as a fallback size, with any negative result clamped to 0. It
    // captures the volume by reference, so the volume must outlive the fill.
    spec.freeBytesFallback = [&volume] { return std::uint64_t(std::max<std::int64_t>(0, FreeBytesByBitmap(volume))); };
    const wipe::FreeSpaceWipeResult r = wipe::FillFreeSpace(port, ctx.stream, spec, ctx.report);
    // The closing message is either the cancel text or the byte count of the last pass, grouped
    // with commas.
    return wipe::FinishFreeSpaceWipe(port, ctx.report, r,
                                     r.cancelled ? std::string("Free Drive Space Wipe cancelled")
                                                 : FormatThousands(std::int64_t(r.lastPassBytes)) +
                                                       " bytes of free space wiped on drive " + DriveText(letter));
}

}  // namespace tw::ntfs
