// The drive letters of this program: each letter stands for a volume source (an image file or a
// block device). Letters are given from C: upward: command-line sources first, then the configured
// ones, then block devices found under /sys/class/block whose boot sector reads as FAT or NTFS.
#pragma once

#include "platform/volume_source.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw::platform {

enum class DriveType { Fixed, Removable };
enum class FsHint { Unknown, Fat, Ntfs };

struct DriveEntry {
    char letter = '?';
    std::string path;          // image file or block device
    DriveType type = DriveType::Fixed;
    FsHint fs = FsHint::Unknown;
    std::string mountPoint;    // explicit mount point ("--mount F=/mnt/x" or settings), may be empty
    std::string label;         // display name: the source's file or device name
};

struct DriveTableInput {
    std::vector<std::string> commandLineSources;            // given in order, letters from C:
    std::vector<std::pair<char, std::string>> explicitDrives;  // --drive F=/dev/sdb1
    std::vector<std::pair<char, std::string>> configuredDrives;  // settings section "Tarnwick 5\Drives"
    std::vector<std::pair<char, std::string>> explicitMounts;  // --mount F=/mnt/x and settings
    bool scanBlockDevices = true;
    std::string sysClassBlock = "/sys/class/block";  // redirectable for tests
    std::string devDir = "/dev";
};

class DriveTable {
public:
    static DriveTable build(const DriveTableInput& input);

    const std::vector<DriveEntry>& drives() const { return drives_; }
    const DriveEntry* find(char letter) const;
    // The letter of a source path (after resolving symbolic links), or 0.
    char letterOf(const std::string& path) const;

    // Opens the source behind a letter (upper or lower case). Null when the letter is unknown or
    // the source cannot be opened.
    std::unique_ptr<VolumeSource> open(char letter, std::string* error = nullptr) const;

    // The mount point of a drive: the explicit one when given, else looked up in
    // /proc/self/mountinfo by device number (block and loop devices). Empty when not mounted.
    std::string mountPointOf(char letter) const;

private:
    std::vector<DriveEntry> drives_;
};

// Reads the first sector of a path and tells whether it holds a FAT or NTFS boot sector.
FsHint probeFileSystem(const std::string& path);

// Mount lookup in a mountinfo file. A block device matches by device number; an image matches when
// a loop device backed by it is mounted. Empty when none.
std::string findMountPoint(const std::string& sourcePath,
                           const std::string& mountinfo = "/proc/self/mountinfo");

// Parses "F=/path" into a letter and a path; false on a malformed text.
bool parseLetterAssignment(const std::string& text, char* letter, std::string* path);

}  // namespace tw::platform
