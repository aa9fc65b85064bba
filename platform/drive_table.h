// The drive letters of this program: each letter stands for a volume source (an image file, a
// block device, or an Expert Witness image). Letters are given from C: upward: command-line
// sources first, then the configured ones, then block devices found under /sys/class/block whose
// boot sector reads as FAT or NTFS. A source that is a whole disk (a partition table, then the
// volumes) gives one drive to each of its partitions that holds a volume of the module, in table
// order.
#pragma once

#include "platform/partition_table.h"
#include "platform/volume_source.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw::platform {

enum class DriveType { Fixed, Removable };

struct DriveEntry {
    char letter = '?';
    std::string path;          // image file or block device
    DriveType type = DriveType::Fixed;
    FsHint fs = FsHint::Unknown;
    std::string mountPoint;    // explicit mount point ("--mount F=/mnt/x" or settings), may be empty
    std::string label;         // display name: the source's file or device name
                               // ("disk.img, partition 2" for a partition)
    unsigned partition = 0;    // 0: the source is the volume; else its partition number
    std::uint64_t offset = 0;  // the partition's place in the source, in bytes
    std::uint64_t length = 0;
    std::string partitionType;
};

struct DriveTableInput {
    std::vector<std::string> commandLineSources;            // given in order, letters from C:
    std::vector<std::pair<char, std::string>> explicitDrives;  // --drive F=/dev/sdb1
    std::vector<std::pair<char, std::string>> configuredDrives;  // settings section "Tarnwick 5\Drives"
    std::vector<std::pair<char, std::string>> explicitMounts;  // --mount F=/mnt/x and settings
    bool scanBlockDevices = true;
    std::string sysClassBlock = "/sys/class/block";  // redirectable for tests
    std::string devDir = "/dev";
    // The file system whose partitions become drives: Fat or Ntfs for one module, Unknown for both.
    FsHint partitionsFor = FsHint::Unknown;
    // A whole-disk source named here gives a drive to this one partition only (command line
    // --partition N).
    std::vector<std::pair<std::string, unsigned>> chosenPartitions;
};

// What a source holds: a volume of its own, or a whole disk with a partition table whose
// partitions are probed for their file systems.
struct SourceContents {
    std::string error;            // the source cannot be opened; nothing else holds then
    FsHint fs = FsHint::Unknown;  // the source's own boot sector
    PartitionTable table;         // scheme None: not a disk
    std::vector<FsHint> partitionFs;  // the file system of each entry of table.partitions

    bool isDisk() const { return table.scheme != TableScheme::None; }
};
SourceContents ExamineSource(const std::string& path);

class DriveTable {
public:
    static DriveTable build(const DriveTableInput& input);

    const std::vector<DriveEntry>& drives() const { return drives_; }
    const DriveEntry* find(char letter) const;
    // The letter of a source path (after resolving symbolic links), or 0. For a whole disk, the
    // letter of its first drive.
    char letterOf(const std::string& path) const;
    // Adds a source opened while the program runs on the first free letters; every drive the
    // table holds keeps its letter. A whole disk gives its partitions of `partitionsFor` as at
    // start-up. The letter of the source (its first partition's), the one it had when already in
    // the table, or 0 when no letter is left.
    char addOpenedSource(const std::string& path, FsHint partitionsFor);
    // Gives a drive its mount point, as --mount does (a FUSE mount the lookup cannot find).
    void setMountPoint(char letter, const std::string& folder);
    // What went wrong while reading the sources' partition tables, one sentence each.
    const std::vector<std::string>& problems() const { return problems_; }

    // Opens the source behind a letter (upper or lower case). Null when the letter is unknown or
    // the source cannot be opened.
    std::unique_ptr<VolumeSource> open(char letter, std::string* error = nullptr) const;

    // The mount point of a drive: the explicit one when given, else looked up in
    // /proc/self/mountinfo by device number (block and loop devices). Empty when not mounted.
    std::string mountPointOf(char letter) const;

private:
    std::vector<DriveEntry> drives_;
    std::vector<std::string> problems_;
};

// The source behind a drive for the user: its full path, with ", partition N" for a partition.
std::string SourceText(const DriveEntry& drive);

// Reads the first sector of a path and tells whether it holds a FAT or NTFS boot sector.
FsHint probeFileSystem(const std::string& path);

// Mount lookup in a mountinfo file. A block device matches by device number; an image matches when
// a loop device backed by it is mounted. Empty when none.
std::string findMountPoint(const std::string& sourcePath,
                           const std::string& mountinfo = "/proc/self/mountinfo");

// The mount point of the partition at [offset, offset + length) of a whole-disk source: a kernel
// partition of a disk device, or a loop device (or loop partition) over that part of an image.
std::string findPartitionMountPoint(const std::string& source, std::uint64_t offset, std::uint64_t length,
                                    const std::string& mountinfo = "/proc/self/mountinfo");

// Parses "F=/path" into a letter and a path; false on a malformed text.
bool parseLetterAssignment(const std::string& text, char* letter, std::string* path);

}  // namespace tw::platform
