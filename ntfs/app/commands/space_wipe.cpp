#include "ntfs/app/commands/space_wipe.h"

#include "shared/ui/user_tips.h"
#include "shared/wipe/free_space_wipe.h"
#include "shared/wipe/wipe_dialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tw::ntfs {
namespace {

constexpr std::int64_t kRootRecord = 5;
constexpr std::uint8_t kDosNamespace = 2;

std::string DriveText(char letter) { return std::string(1, letter) + ":"; }

}  // namespace

std::string NtfsNotMountedText(char letter) {
    const std::string d = DriveText(letter);
    return "Drive " + d + " is not mounted, so its free space cannot be filled through the file system." +
           "\r\rWipe every unused cluster of drive " + d + " instead?";
}

std::string NtfsMountMismatchText(const std::string& mountPoint, char letter) {
    return "The file system mounted at " + mountPoint + " is not drive " + DriveText(letter) + ".";
}

bool NtfsMountHoldsVolume(const std::string& mountPoint, const NtfsVolume& volume, const MftModel& model) {
    const NtfsGeometry& g = volume.geometry();
    const int root = mountPoint.empty() ? -1 : ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return false;
    struct statvfs v {};
    bool same = ::fstatvfs(root, &v) == 0 &&
                std::uint64_t(v.f_blocks) * v.f_frsize == std::uint64_t(g.TotalClusters) * std::uint64_t(g.BytesPerCluster);
    // The live names of the root folder: each one there must be the same record (inode number),
    // of the same kind and, for a file, of the same size.
    int listed = 0, found = 0;
    for (const tfileinfo& e : model.FileInfoList()) {
        if (!same) break;
        if (e.Parent != kRootRecord || e.Record < 16 || e.Namespace == kDosNamespace) continue;
        const tmftrec& r = model.RecordOf(e);
        const std::string name(model.Name(e));
        if (r.Deleted || name.empty() || name.find('/') != std::string::npos) continue;
        ++listed;
        struct stat st {};
        if (::fstatat(root, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ++found;
        if (st.st_ino != ino_t(e.Record) || r.Directory != S_ISDIR(st.st_mode) ||
            (S_ISREG(st.st_mode) && st.st_size != r.Size))
            same = false;
    }
    ::close(root);
    return same && (listed == 0 || found * 2 > listed);
}

WriteOutcome NtfsWipeFreeSpace(NtfsWriteContext& ctx) {
    WriteOutcome out;
    ui::UiPort& port = ctx.base.port;
    NtfsVolume& volume = ctx.base.volume;
    if (RequireDrive(ctx.base)) return out;
    const NtfsGeometry& g = volume.geometry();
    const char letter = volume.DriveLetter();
    if (ctx.mountPoint.empty()) {
        if (!port.confirm(NtfsNotMountedText(letter))) return out;
        return NtfsClusterWipe(ctx, 0, true);
    }
    if (!NtfsMountHoldsVolume(ctx.mountPoint, volume, ctx.base.model)) {
        port.error(NtfsMountMismatchText(ctx.mountPoint, letter));
        out.failed = true;
        return out;
    }
    ui::ShowNtfsTip(port, ctx.base.settings, ui::NtfsTip::FreeWipe);
    // This wipe writes through the file system and never reads back.
    wipe::WipeMethodData method;
    method.caption = "Wipe Free Drive Space?";
    method.panel = "Drive " + std::string(1, letter);
    method.verifyEnabled = false;
    if (!port.runDialog(wipe::kWipeMethodDialog, method)) return out;
    port.processEvents();

    wipe::FreeSpaceWipeSpec spec;
    spec.mountPoint = ctx.mountPoint;
    spec.driveText = DriveText(letter);
    spec.caption = "Wipe Free Drive Space";
    spec.fileName = [](std::uint64_t) { return std::string(kFreeSpaceWipeFile); };
    spec.fileLimit = 0;
    spec.unitBytes = std::uint32_t(g.BytesPerCluster);
    spec.method = method.method;
    spec.freeBytesFallback = [&volume] { return std::uint64_t(std::max<std::int64_t>(0, FreeBytesByBitmap(volume))); };
    const wipe::FreeSpaceWipeResult r = wipe::FillFreeSpace(port, ctx.stream, spec, ctx.report);
    return wipe::FinishFreeSpaceWipe(port, ctx.report, r,
                                     r.cancelled ? std::string("Free Drive Space Wipe cancelled")
                                                 : FormatThousands(std::int64_t(r.lastPassBytes)) +
                                                       " bytes of free space wiped on drive " + DriveText(letter));
}

}  // namespace tw::ntfs
