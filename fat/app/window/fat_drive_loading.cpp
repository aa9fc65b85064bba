/*
 * Keeps the drive table that the FAT window's drive bar shows, and moves the window between having
 * no drive and having one loaded. ResetWindow empties the lower panels, the file view and the
 * volume, in that order. LoadDrive either hands a device to the disk service, refreshes the list
 * and loads the drive its path now maps to, or it runs LoadDriveCommand and fills the panels and
 * file view on success. RefreshDriveList rebuilds the table from the stored input plus every image
 * opened so far.
 */
#include "fat/app/window/fat_drive_loading.h"

#include "fat/app/commands/load_drive.h"
#include "fat/app/window/fat_file_view.h"
#include "fat/app/window/fat_lower_panels.h"
#include "platform/device_grants.h"
#include "platform/volume_problem.h"
#include "shared/desktop/disk_service.h"
#include "shared/desktop/image_opening.h"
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
    // A letter of '?' marks a volume that has no drive letter, and so no mount point.
    return letter == '?' ? std::string() : drives_.mountPointOf(letter);
}

void FatDriveLoading::ResetWindow(bool raiseDriveButtons) {
    if (raiseDriveButtons && driveBar_) driveBar_->raiseAll();
    panels_.reset();
    // The tree lets go of the records before they go.
    files_.reset();
    volume_.Reset();
    // A null drive tells listeners the window has none. processEvents lets the emptied views
    // update at once.
    if (onDriveShown) onDriveShown(nullptr);
    port_.processEvents();
}

void FatDriveLoading::DriveChosen(char letter, bool down) {
    ResetWindow(false);
    if (driveBar_) driveBar_->setDown(letter, down);
    if (down) LoadDrive(std::string(1, letter) + ":");
}

FatDriveLoading::~FatDriveLoading() { platform::ForgetGrantedDevices(); }

void FatDriveLoading::LoadDrive(const std::string& driveText) {
    const platform::DriveEntry* drive = driveText.empty() ? nullptr : drives_.find(driveText[0]);
    if (drive && desktop::OfferDiskServiceOpening(port_, drive->path)) {
        // A device read for the first time: its partitions may become drives of their own.
        const std::string path = drive->path;
        RefreshDriveList();
        // letterOf gives 0 when the path has no drive after the refresh, and then nothing is
        // loaded.
        if (const char letter = drives_.letterOf(path)) DriveChosen(letter, true);
        return;
    }
    // Without a matching drive entry, the command gets an empty whole-volume path.
    const LoadDriveResult result = LoadDriveCommand(volume_, port_, settings_, driveText, drive ? platform::WholeVolumePath(*drive) : std::string());
    // Any outcome other than Loaded puts the window back to no drive, with every drive button
    // raised.
    if (result.outcome != LoadOutcome::Loaded) {
        ResetWindow(true);
        return;
    }
    panels_.fatLoaded(result.fatCopy);
    files_.setFiles(&volume_.Files());
    files_.ShowTreeMode();
    if (onDriveShown) onDriveShown(drive);
}

void FatDriveLoading::RefreshDriveList() {
    ResetWindow(true);
    // Open volumes are closed before the table is rebuilt; opened_ then adds back each image
    // opened so far.
    volume_.Raw().CloseVolumes();
    drives_ = platform::DriveTable::build(input_);
    for (const std::string& path : opened_) drives_.addOpenedSource(path, platform::FsHint::Fat);
    if (driveBar_) driveBar_->BuildDriveBar(drives_);
}

void FatDriveLoading::OpenImages(const std::vector<std::string>& paths) {
    const char letter = desktop::AddOpenedImages(drives_, paths, platform::FsHint::Fat, port_, opened_);
    // A letter of 0 means no image was added, and the window stays as it was.
    if (!letter) return;
    ResetWindow(true);
    if (driveBar_) driveBar_->BuildDriveBar(drives_);
    DriveChosen(letter, true);
}

}  // namespace tw::fat
