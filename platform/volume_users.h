// Who else uses a volume. Linux has no volume lock that a mounted file system honours, and a FUSE
// mount of an image (fusefat, ntfs-3g) or a loop device shows no claim on the image that the
// kernel would refuse, so a raw write must first look for every such user itself.
#pragma once

#include <string>
#include <sys/stat.h>

namespace tw::platform {

enum class VolumeUse {
    None,
    Mounted,        // a mount names it as its source (by device number, or a FUSE source path)
    LoopDevice,     // a loop device is backed by it (the image, or the partition of a disk image)
    OpenElsewhere,  // another process holds it open
};

// `st` is the fstat of the volume: a block device matches by device number, an image file by
// device and inode. A whole-disk device is also in use while one of its partitions is. Processes of other users are seen only when this process may read their
// descriptors (root may).
// `path` is the path the volume was opened by. `detail` names the user (a mount point, a loop
// device, "process 1234").
VolumeUse FindVolumeUser(const struct stat& st, const std::string& path, std::string* detail = nullptr);

}  // namespace tw::platform
