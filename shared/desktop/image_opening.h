// Opening volume images from a running window: the File menu's file choice, a drop onto the
// window, and the images a second start hands over. Each image becomes a drive after those the
// window already shows.
#pragma once

#include "platform/drive_table.h"
#include "shared/ui/user_interface_port.h"

#include <QStringList>

#include <string>
#include <vector>

class QMimeData;

namespace tw::desktop {

// The file choice of "Open Image...": raw images, whole-disk images and Expert Witness images.
ui::FileChoice OpenImageChoice(const std::string& folder);

// Adds each path to `drives` (as an absolute path; one that cannot be opened is refused with the
// system's reason) and to `opened` when it is new there. The letter of the first image added or
// found, 0 when none.
char AddOpenedImages(platform::DriveTable& drives, const std::vector<std::string>& paths, platform::FsHint fs,
                     ui::UiPort& port, std::vector<std::string>& opened);

// The local files of a drop (URLs of other schemes are not images this program can read).
std::vector<std::string> DroppedFiles(const QMimeData* data);

std::vector<std::string> ToStdPaths(const QStringList& paths);

}  // namespace tw::desktop
