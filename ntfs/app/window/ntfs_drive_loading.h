// The drive side of the NTFS window: the drive table behind the drive bar, `ClearVolumeData`,
// `LoadDrive`, "&DOS file names" and the refresh of the drive list, and the context the commands
// work in.
#pragma once

#include "ntfs/app/commands/ntfs_context.h"
#include "platform/drive_table.h"

#include <functional>
#include <string>
#include <vector>

namespace tw::ui {
class DriveBar;
}

namespace tw::ntfs {

class NtfsFileView;
class NtfsLowerPanels;

class NtfsDriveLoading {
public:
    NtfsDriveLoading(NtfsVolume& volume, MftModel& model, ui::UiPort& port, shared::NtfsSettings& settings,
                     std::function<platform::DriveTable()> buildDriveTable, NtfsFileView& files, NtfsLowerPanels& panels);
    // Lets go of the devices opened through the system's disk service.
    ~NtfsDriveLoading();
    NtfsDriveLoading(const NtfsDriveLoading&) = delete;
    NtfsDriveLoading& operator=(const NtfsDriveLoading&) = delete;

    void setDriveBar(ui::DriveBar* bar) { driveBar_ = bar; }
    const platform::DriveTable& drives() const { return drives_; }
    // What every command works with.
    NtfsContext context();

    void ClearVolumeData();
    void LoadDrive(char letter);
    // "&DOS file names" checked or not: the names to keep, and a reload of the loaded drive.
    void setDosFileNames(bool on);
    // "&Refresh drive list": the volume goes, then the drive table, bar and menu items again.
    void RefreshDriveList();
    // Images opened from the window (menu, drop, a second start): each gets a drive after the
    // others and stays in the list on a refresh; the first one is loaded.
    void OpenImages(const std::vector<std::string>& paths);
    // A mount point the user gave for a drive; kept on a refresh of the list.
    void setMountPoint(char letter, const std::string& folder);

    // Told the drive shown after a load, and null when the window has none.
    std::function<void(const platform::DriveEntry*)> onDriveShown;

private:
    NtfsVolume& volume_;
    MftModel& model_;
    ui::UiPort& port_;
    shared::NtfsSettings& settings_;
    std::function<platform::DriveTable()> buildDriveTable_;
    platform::DriveTable drives_;
    std::vector<std::string> opened_;
    std::vector<std::pair<char, std::string>> mounts_;
    NtfsFileView& files_;
    NtfsLowerPanels& panels_;
    ui::DriveBar* driveBar_ = nullptr;
};

}  // namespace tw::ntfs
