#include "fat/app/window/fat_drive_loading.h"

#include "fat/app/commands/load_drive.h"
#include "fat/app/window/fat_file_view.h"
#include "fat/app/window/fat_lower_panels.h"
#include "platform/volume_problem.h"
#include "shared/ui/drive_bar.h"

namespace tw::fat {

FatDriveLoading::FatDriveLoading(FatVolume& volume, ui::UiPort& port, const shared::FatSettings& settings,
                                 platform::DriveTableInput input, FatFileView& files, FatLowerPanels& panels)
    : volume_(volume),
      port_(port),
      settings_(settings),
      input_(std::move(input)),
      drives_(platform::DriveTable::build(input_)),
      files_(files),
      panels_(panels) {}

std::string FatDriveLoading::loadedMountPoint() const {
    const char letter = volume_.Geometry().DriveLetter;
    return letter == '?' ? std::string() : drives_.mountPointOf(letter);
}

void FatDriveLoading::ResetWindow(bool raiseDriveButtons) {
    if (raiseDriveButtons && driveBar_) driveBar_->raiseAll();
    panels_.reset();
    // The tree lets go of the records before they go.
    files_.reset();
    volume_.Reset();
    port_.processEvents();
}

void FatDriveLoading::DriveChosen(char letter, bool down) {
    ResetWindow(false);
    if (driveBar_) driveBar_->setDown(letter, down);
    if (down) LoadDrive(std::string(1, letter) + ":");
}

void FatDriveLoading::LoadDrive(const std::string& driveText) {
    const platform::DriveEntry* drive = driveText.empty() ? nullptr : drives_.find(driveText[0]);
    const LoadDriveResult result = LoadDriveCommand(volume_, port_, settings_, driveText, drive ? platform::WholeVolumePath(*drive) : std::string());
    if (result.outcome != LoadOutcome::Loaded) {
        ResetWindow(true);
        return;
    }
    panels_.fatLoaded(result.fatCopy);
    files_.setFiles(&volume_.Files());
    files_.ShowTreeMode();
}

void FatDriveLoading::RefreshDriveList() {
    ResetWindow(true);
    volume_.Raw().CloseVolumes();
    drives_ = platform::DriveTable::build(input_);
    if (driveBar_) driveBar_->BuildDriveBar(drives_);
}

}  // namespace tw::fat
