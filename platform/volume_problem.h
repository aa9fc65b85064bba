// Sentences for a person about a volume source that does not load: why the path cannot serve as a
// volume at all, and a volume shorter than its boot sector says. The modules add them after the
// load failure messages of their own.
#pragma once

#include "platform/drive_table.h"
#include "platform/volume_source.h"

#include <cstdint>
#include <string>

namespace tw::platform {

// The size of the smallest boot sector.
inline constexpr std::uint64_t kBootSectorBytes = 512;

// Why `path` cannot serve as a volume, as one sentence that names it: it does not exist, is a
// folder, is neither an image file nor a block device, may not be opened, cannot be read, or holds
// fewer bytes than a boot sector. Empty when it opens, reads and is large enough.
std::string VolumeSourceProblem(const std::string& path);

// How to get the rights to read `path` (or to write to it), as one sentence, when opening it failed
// with `error` because it is a block device the user may not open so (EACCES or EPERM): join the
// group that owns it, or run as root. Empty for any other path or error.
std::string DeviceAccessAdvice(const std::string& path, int error, bool forWriting = false);

// The cause for a volume whose first sector is not of the `wanted` file system: what it holds
// instead ("... holds an NTFS volume.") or that it is no such boot sector.
std::string OtherFileSystemCause(const std::string& path, FsHint wanted);

// `message`, then the cause after a blank line (the message boxes' subject and explanation);
// `message` alone when there is no cause.
std::string WithCause(const std::string& message, const std::string& cause);

// The path whose bytes from the first on are the drive's volume: the image file or device of a
// drive that is a whole source, empty for a partition of a whole disk (the disk's own path would
// name the wrong first sector and size).
inline std::string WholeVolumePath(const DriveEntry& drive) { return drive.partition ? std::string() : drive.path; }
// The same for an opened source: its path, empty for a partition or no source.
std::string WholeVolumePath(const VolumeSource* source);

// The warning for a volume shorter than its boot sector says (a cut image), naming both sizes;
// empty when `sourceBytes` is not below `bootBytes`. An empty `path` (a partition) is called
// "the partition".
std::string ShortVolumeWarning(const std::string& driveText, const std::string& path, std::uint64_t bootBytes,
                               std::uint64_t sourceBytes);

}  // namespace tw::platform
