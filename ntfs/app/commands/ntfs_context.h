// What every command of the NTFS module works with: the loaded volume and its records, the UI port
// (the window, the command line and the tests each give their own) and the settings.
#pragma once

#include "ntfs/engine/mft_model.h"
#include "ntfs/engine/ntfs_volume.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tw::ntfs {

inline constexpr const char* kNoDriveSelected =
    "No drive selected\r\rOpen an image with File > Open Image... (Ctrl+O) or by dropping it onto the window, or choose a drive in the drive bar.";

// Everything a command works with.
struct NtfsContext {
    NtfsVolume& volume;
    MftModel& model;
    tw::ui::UiPort& port;
    tw::shared::NtfsSettings& settings;
    // True when a target path lies on the loaded volume (a reload would show the new file).
    std::function<bool(const std::string& path)> onLoadedDrive;
    // The image or device and where the volume starts in it, for the recovery report.
    std::string sourcePath{};
    std::uint64_t volumeOffset = 0;
};

// `RequireDrive`: shows "No drive selected" and returns true when no volume is loaded.
bool RequireDrive(NtfsContext& ctx);

}  // namespace tw::ntfs
