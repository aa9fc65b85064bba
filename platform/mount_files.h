// Files of a mounted drive by their volume path: "C:\DOCS\A.TXT" is <mount point>/DOCS/A.TXT.
// Names come from the volume and are not trusted: a component that is empty, "." or "..", or
// holds a "/", names no file, and the walk below the mount point follows no symbolic link, so a
// name can never lead outside the mounted drive.
#pragma once

#include <string>
#include <vector>

namespace tw::platform {

// The components after the drive ("C:\DOCS\A.TXT" -> DOCS, A.TXT); false when one is unusable.
bool VolumePathComponents(const std::string& volumePath, std::vector<std::string>* components);

// <mount point>/DOCS/A.TXT, or empty when the path has an unusable component.
std::string PathBelowMountPoint(const std::string& mountPoint, const std::string& volumePath);

// Opens the regular file for reading; -1 with the reason in `error`.
int OpenBelowMountPoint(const std::string& mountPoint, const std::string& volumePath, std::string* error);

}  // namespace tw::platform
