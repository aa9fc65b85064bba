// Where scripts/make-disk-fixtures.sh puts each fixture volume in its disks, for the tests of
// both modules' command lines on whole disks and Expert Witness images.
#pragma once

#include <cstdint>

namespace tw::platform::test {

struct FixturePartition {
    const char* disk;           // in the disk fixture folder
    unsigned number;            // 0: the disk image is the volume itself (an E01 of a volume)
    std::uint64_t firstSector;  // 512-byte sectors
    const char* volume;         // the same volume as an image of its own, under the fixture root
    const char* type;           // as the partition listing gives it
};

inline constexpr FixturePartition kFatPartitions[] = {
    {"mbr-disk.img", 1, 2048, "fat/fat12.img", "FAT12 (0x01)"},
    {"mbr-disk.img", 5, 59392, "fat/fat16.img", "FAT16 (0x06)"},
    {"mbr-disk.img", 6, 94208, "fat/fat32.img", "FAT32 LBA (0x0C)"},
    {"gpt-disk.img", 1, 2048, "fat/fat16.img", "Basic data"},
    {"gpt-disk.img", 4, 86016, "fat/fat12.img", "Basic data"},
    {"gpt-disk.E01", 4, 86016, "fat/fat12.img", "Basic data"},
    {"fat16.E01", 0, 0, "fat/fat16.img", ""},
};

inline constexpr FixturePartition kNtfsPartitions[] = {
    {"mbr-disk.img", 2, 6144, "ntfs/ntfs-small.img", "NTFS or exFAT (0x07)"},
    {"gpt-disk.img", 2, 34816, "ntfs/ntfs-small.img", "Basic data"},
    {"gpt-disk.E01", 2, 34816, "ntfs/ntfs-small.img", "Basic data"},
    {"ntfs-small.E01", 0, 0, "ntfs/ntfs-small.img", ""},
};

}  // namespace tw::platform::test
