// The drive side of the FAT window: the drive table behind the drive bar, the reset to the state
// without a drive (`ResetWindow`), drive selection and `LoadDrive`, and the refresh of the drive
// list.
#pragma once

#include "fat/engine/fat_volume.h"
#include "platform/drive_table.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <functional>
#include <string>
#include <vector>

namespace tw::ui {
class DriveBar;
}

namespace tw::fat {

class FatFileView;
class FatLowerPanels;

class FatDriveLoading {
public:
    FatDriveLoading(FatVolume& volume, ui::UiPort& port, const shared::FatSettings& settings,
                    platform::DriveTableInput input, FatFileView& files, FatLowerPanels& panels);
    // Lets go of the devices opened through the system's disk service.
    ~FatDriveLoading();
    FatDriveLoading(const FatDriveLoading&) = delete;
    FatDriveLoading& operator=(const FatDriveLoading&) = delete;

    // The drive bar that shows the table; set once it exists.
    void setDriveBar(ui::DriveBar* bar) { driveBar_ = bar; }
    const platform::DriveTable& drives() const { return drives_; }
    // The mount point of the loaded drive, empty when none.
    std::string loadedMountPoint() const;

    // `ResetWindow` (raiseDriveButtons).
    void ResetWindow(bool raiseDriveButtons);
    // A drive button or drive menu item: reset, then load the drive when it is now down.
    void DriveChosen(char letter, bool down);
    // `LoadDrive` (driveText such as "C:").
    void LoadDrive(const std::string& driveText);
    // "&Refresh drive list": reset, then the drive table, bar and menu items again.
    void RefreshDriveList();
    // Images opened from the window (menu, drop, a second start): each gets a drive after the
    // others and stays in the list on a refresh; the first one is loaded.
    void OpenImages(const std::vector<std::string>& paths);

    // Told the drive shown after a load, and null when the window has none.
    std::function<void(const platform::DriveEntry*)> onDriveShown;

private:
    FatVolume& volume_;
    ui::UiPort& port_;
    const shared::FatSettings& settings_;
    platform::DriveTableInput input_;
    platform::DriveTable drives_;
    std::vector<std::string> opened_;
    FatFileView& files_;
    FatLowerPanels& panels_;
    ui::DriveBar* driveBar_ = nullptr;
};

}  // namespace tw::fat
