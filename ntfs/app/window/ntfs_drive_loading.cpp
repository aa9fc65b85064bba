#include "ntfs/app/window/ntfs_drive_loading.h"

#include "ntfs/app/window/ntfs_file_view.h"
#include "ntfs/app/window/ntfs_lower_panels.h"
#include "platform/volume_problem.h"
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
    if (buildDriveTable_) drives_ = buildDriveTable_();
}

NtfsContext NtfsDriveLoading::context() {
    NtfsContext ctx{volume_, model_, port_, settings_, {}};
    ctx.onLoadedDrive = [this](const std::string& path) {
        const std::string mount = drives_.mountPointOf(volume_.DriveLetter());
        if (mount.empty() || volume_.DriveLetter() == '?') return false;
        const QString a = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
        const QString m = QFileInfo(QString::fromStdString(mount)).absoluteFilePath();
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
    volume_.raw().InvalidateReadCache();
}

void NtfsDriveLoading::LoadDrive(char letter) {
    ClearVolumeData();
    NtfsContext ctx = context();
    files_.setDriveLetter(char(letter & ~0x20));
    const platform::DriveEntry* drive = drives_.find(letter);
    if (!LoadDriveVolume(ctx, letter, drive ? platform::WholeVolumePath(*drive) : std::string())) {
        ClearVolumeData();
        if (driveBar_) driveBar_->raiseAll();
        return;
    }
    panels_.volumeLoaded();
    files_.BuildTreeView();
}

void NtfsDriveLoading::setDosFileNames(bool on) {
    model_.DosFileNames = on;
    if (volume_.DriveLetter() != '?') LoadDrive(volume_.DriveLetter());
}

void NtfsDriveLoading::RefreshDriveList() {
    ClearVolumeData();
    if (buildDriveTable_) drives_ = buildDriveTable_();
    if (driveBar_) driveBar_->BuildDriveBar(drives_);
}

}  // namespace tw::ntfs
