// A file of a loaded volume reached through the volume's mount point, and the check that the file
// system mounted there is that volume. Both modules' file-level wipes open files this way: names
// come from the volume, so they are walked one component at a time, never following a link and
// never leaving the mounted file system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw::wipe {

// One component of a path taken from a volume: never empty, ".", "..", or holding "/", "\" or NUL.
bool SafeComponent(const std::string& name);

class MountedFile {
public:
    MountedFile() = default;
    ~MountedFile();
    MountedFile(const MountedFile&) = delete;
    MountedFile& operator=(const MountedFile&) = delete;

    // Opens the folder `folders` (from the root down) under `mountPoint` for the file `leaf`;
    // false when a component is unsafe, missing, a link, or on another file system.
    bool openFolder(const std::string& mountPoint, const std::vector<std::string>& folders, const std::string& leaf);
    int dirFd() const { return dir_; }
    const std::string& leaf() const { return leaf_; }
    // Opens the file itself (O_RDWR, O_RDONLY, ...) without following a link; -1 unless it is a
    // regular file on the same file system.
    int open(int flags) const;
    bool unlink() const;

private:
    int dir_ = -1;
    std::string leaf_;
};

// An entry of the volume's root folder as the loaded list shows it.
struct RootEntry {
    std::string name;
    bool directory = false;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;  // the number the driver gives it (ntfs-3g: its record); 0: not known
};

enum class MountCheck {
    SizeOrEntries,   // the size where the driver reports one, else the root's entries
    SizeAndEntries,  // both
};

// Whether the file system mounted at `mountPoint` is the loaded volume: the same size
// (`volumeBytes`, whole clusters) and/or the same entries in its root (`root` gives the live
// entries the loaded list shows there: each one found there must be of the same kind, a file of
// the same size, and of the same inode number where one is given; most of them must be found). A
// mount point given for the wrong drive must not have its files wiped in this drive's name.
bool MountHoldsVolume(const std::string& mountPoint, std::uint64_t volumeBytes,
                      const std::function<std::vector<RootEntry>()>& root, MountCheck check = MountCheck::SizeOrEntries);
// "The file system mounted at /mnt/x is not drive C:."
std::string MountMismatchText(const std::string& mountPoint, const std::string& driveText);
// "... cannot be purged while drive C: is mounted." and the offer to wipe without purging:
// `what` names the structure ("Directory entries"), `their` the same in the offer ("entries").
std::string MountedPurgeText(const std::string& driveText, const std::string& what, const std::string& their);

}  // namespace tw::wipe
