/*
 * Ties the drive table to the volume, file view and lower panels. Picking a drive clears the old
 * volume, loads the new one through `LoadDriveVolume`, then fills the panels and the tree. On a
 * refresh the table is rebuilt from `buildDriveTable_`, then the images in `opened_` and the mount
 * points in `mounts_` are replayed into it, so both survive. `onDriveShown` is told the loaded
 * drive after each load, and null after each clear.
 */
#include "ntfs/app/window/ntfs_drive_loading.h"

#include "ntfs/app/window/ntfs_file_view.h"
#include "ntfs/app/window/ntfs_lower_panels.h"
#include "ntfs/app/commands/load_drive.h"
#include "platform/device_grants.h"
#include "platform/volume_problem.h"
#include "shared/desktop/disk_service.h"
#include "shared/desktop/image_opening.h"
#include "shared/ui/drive_bar.h"

#include <QFileInfo>

namespace tw::ntfs {

NtfsDriveLoading::NtfsDriveLoading(NtfsVolume& volume, MftModel& model, ui::UiPort& port, shared::NtfsSettings& settings,
                                   std::function<platform::DriveTable()> buildDriveTable, NtfsFileView& files,
                                   NtfsLowerPanels& panels)
    : volume_(volume),
      model_(model),
      port_(port),
      settings_(settings),
      buildDriveTable_(std::move(buildDriveTable)),
      files_(files),
      panels_(panels) {
    // Without a builder, the table stays default-constructed.
    if (buildDriveTable_) drives_ = buildDriveTable_();
}

NtfsContext NtfsDriveLoading::context() {
    NtfsContext ctx{volume_, model_, port_, settings_, {}};
    ctx.onLoadedDrive = [this](const std::string& path) {
        const std::string mount = drives_.mountPointOf(volume_.DriveLetter());
        // No mount point, or no loaded drive ('?'), means the path cannot be on the loaded volume.
        if (mount.empty() || volume_.DriveLetter() == '?') return false;
        const QString a = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
        const QString m = QFileInfo(QString::fromStdString(mount)).absoluteFilePath();
        // Compares absolute paths and requires a separator after the mount point. For example,
        // with mount "/mnt/vol", "/mnt/vol/x" matches but "/mnt/volume" does not.
        return a == m || a.startsWith(m.endsWith('/') ? m : m + '/');
    };
    return ctx;
}

void NtfsDriveLoading::ClearVolumeData() {
    volume_.Unload();
    // The tree lets go of the entries before the lists are emptied.
    files_.clear();
    model_.Clear();
    panels_.clear();
    // Cached reads of the old volume are dropped, so the next volume reads its own sectors.
    volume_.raw().InvalidateReadCache();
    if (onDriveShown) onDriveShown(nullptr);
}

NtfsDriveLoading::~NtfsDriveLoading() { platform::ForgetGrantedDevices(); }

void NtfsDriveLoading::LoadDrive(char letter) {
    // When the disk-service offer returns true, no volume is loaded here. The list is rebuilt, and
    // the device is loaded again under the letter its path now has, if it has one.
    if (const platform::DriveEntry* drive = drives_.find(letter); drive && desktop::OfferDiskServiceOpening(port_, drive->path)) {
        // A device read for the first time: its partitions may become drives of their own.
        const std::string path = drive->path;
        RefreshDriveList();
        if (const char opened = drives_.letterOf(path)) {
            if (driveBar_) driveBar_->setDown(opened, true);
            LoadDrive(opened);
        }
        return;
    }
    ClearVolumeData();
    NtfsContext ctx = context();
    // Clearing bit 0x20 upper-cases an ASCII letter: 'c' becomes 'C'.
    files_.setDriveLetter(char(letter & ~0x20));
    const platform::DriveEntry* drive = drives_.find(letter);
    // On failure the half-loaded state is cleared again, and every drive-bar button is raised.
    if (!LoadDriveVolume(ctx, letter, drive ? platform::WholeVolumePath(*drive) : std::string())) {
        ClearVolumeData();
        if (driveBar_) driveBar_->raiseAll();
        return;
    }
    panels_.volumeLoaded();
    files_.BuildTreeView();
    if (onDriveShown) onDriveShown(drive);
}

void NtfsDriveLoading::setDosFileNames(bool on) {
    model_.DosFileNames = on;
    // Reloads only when a drive is loaded, so the model's name choice takes effect at once.
    if (volume_.DriveLetter() != '?') LoadDrive(volume_.DriveLetter());
}

void NtfsDriveLoading::RefreshDriveList() {
    ClearVolumeData();
    if (buildDriveTable_) drives_ = buildDriveTable_();
    for (const std::string& path : opened_) drives_.addOpenedSource(path, platform::FsHint::Ntfs);
    for (const auto& [letter, folder] : mounts_) drives_.setMountPoint(letter, folder);
    if (driveBar_) driveBar_->BuildDriveBar(drives_);
}

void NtfsDriveLoading::setMountPoint(char letter, const std::string& folder) {
    drives_.setMountPoint(letter, folder);
    // Each call is appended and replayed, in order, on every refresh.
    mounts_.emplace_back(letter, folder);
}

void NtfsDriveLoading::OpenImages(const std::vector<std::string>& paths) {
    // A zero letter means no image was added, and nothing changes.
    const char letter = desktop::AddOpenedImages(drives_, paths, platform::FsHint::Ntfs, port_, opened_);
    if (!letter) return;
    ClearVolumeData();
    if (driveBar_) {
        driveBar_->BuildDriveBar(drives_);
        driveBar_->setDown(letter, true);
    }
    LoadDrive(letter);
}

}  // namespace tw::ntfs
