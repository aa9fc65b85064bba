#include "ntfs/app/commands/ntfs_commands.h"

#include <chrono>
#include <exception>

namespace tw::ntfs {

bool RequireDrive(NtfsContext& ctx) {
    if (ctx.volume.DriveLetter() != '?') return false;
    ctx.port.error(kNoDriveSelected);
    return true;
}

bool LoadDriveVolume(NtfsContext& ctx, char letter) {
    const int r = ctx.volume.LoadVolume(letter);
    if (r != kLoaded) {
        ctx.port.error(NtfsVolume::LoadVolumeMessage(r, letter));
        ctx.volume.Unload();
        return false;
    }
    ctx.port.beginProgress(std::string("Drive ") + char(letter & ~0x20) + ":", "");
    ctx.port.setMainWindowEnabled(false);
    // The loader calls back once per percent; window events run at most every 50 ms so that a
    // load of a million records spends its time loading, while Cancel still answers at once.
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    try {
        ctx.model.LoadAllMftRecords([&](const std::string& message, int percent) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last >= std::chrono::milliseconds(50) || percent >= 100) {
                last = now;
                ctx.port.setProgressText(message);
                ctx.port.setProgressPosition(percent);
                ctx.port.processEvents();
            }
            return !ctx.port.cancelled();
        });
    } catch (const std::exception&) {
        // A failure inside the load keeps whatever was built.
    }
    const bool cancelled = ctx.port.cancelled();
    ctx.port.setMainWindowEnabled(true);
    ctx.port.pause(500);
    ctx.port.endProgress();
    ctx.port.processEvents();
    if (!ctx.model.LoadError().empty()) {
        ctx.port.error(ctx.model.LoadError());
        ctx.volume.Unload();
        return false;
    }
    return !cancelled;
}

}  // namespace tw::ntfs
