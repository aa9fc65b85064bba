// The loaded FAT volume's boot-sector values and the layout derived from them.
#pragma once

#include "fat/engine/boot_sector_layout.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tw::fat {

// exFAT volumes use 32-bit FAT entries laid out as FAT32's; `FatGeometry::IsExFat` tells them apart.
enum class FatKind { Fat12, Fat16, Fat32 };

struct FatGeometry {
    // Bytes 3..89 of the boot sector laid out as a FAT32 boot sector (index 0 = boot offset 3).
    std::array<std::uint8_t, boot::kCopySize> BootCopy{};

    // Fields of the copy, decoded.
    std::string OemName;
    std::uint16_t BytesPerSector = 0;
    std::uint32_t SectorsPerCluster = 0;  // exFAT clusters may hold far more than 255 sectors
    std::uint32_t ReservedSectors = 0;    // exFAT: the sector offset of the first FAT
    std::uint8_t NumberOfFats = 0;
    std::uint16_t RootEntries = 0;
    std::uint16_t TotalSectors16 = 0;
    std::uint8_t MediaDescriptor = 0;
    std::uint16_t SectorsPerFat16 = 0;
    std::uint16_t SectorsPerTrack = 0;
    std::uint16_t NumberOfHeads = 0;
    std::uint32_t HiddenSectors = 0;
    std::uint32_t TotalSectors32 = 0;
    std::uint32_t SectorsPerFat32 = 0;
    std::uint16_t ExtendedFlags = 0;
    std::uint16_t FatVersion = 0;
    std::uint32_t RootDirectoryCluster = 0;
    std::uint16_t FsInfoSector = 0;
    std::uint16_t BackupBootSector = 0;
    std::uint8_t LogicalDriveNumber = 0;
    std::uint8_t ExtendedBootSignature = 0;
    std::uint32_t VolumeSerialNumber = 0;
    std::string VolumeLabel;     // 11 bytes as stored
    std::string FileSystemType;  // 8 bytes as stored

    // Derived values.
    char DriveLetter = '?';
    bool IsFat32 = false;
    bool IsFat16 = false;             // only when not FAT32; neither flag means FAT12
    bool IsExFat = false;             // neither FAT16 nor FAT32 is set then
    std::uint32_t SectorsPerFat = 0;
    std::int64_t ClusterLimit = 0;    // data clusters + 2, capped to the entries of one FAT copy
    std::uint32_t BytesPerCluster = 0;
    std::int64_t RootStart = 0;       // FAT12/16: first sector of the root directory area
    std::int64_t DataStart = 0;       // first sector of cluster 2
    std::uint64_t TotalSectors = 0;   // TotalSectors16, or TotalSectors32 when that is 0
    std::uint64_t TotalBytes = 0;     // data clusters * BytesPerCluster (the volume's reported size)

    // exFAT values: the volume flags, the file system revision, the share of clusters in use and
    // the boot region the geometry came from (0 the main one, 12 its backup).
    std::uint16_t ExFatVolumeFlags = 0;
    std::uint16_t ExFatRevision = 0;
    std::uint8_t ExFatPercentInUse = 0;
    std::uint32_t ExFatBootRegion = 0;
    std::uint64_t ExFatPartitionOffset = 0;

    FatKind Kind() const { return IsFat32 || IsExFat ? FatKind::Fat32 : IsFat16 ? FatKind::Fat16 : FatKind::Fat12; }
    unsigned EntryBits() const { return IsFat32 || IsExFat ? 32 : IsFat16 ? 16 : 12; }
    // "FAT12", "FAT16", "FAT32" or "exFAT".
    const char* TypeName() const { return IsExFat ? "exFAT" : IsFat32 ? "FAT32" : IsFat16 ? "FAT16" : "FAT12"; }
    // The FAT copy (1-based) the volume itself uses: exFAT names its active one in the flags.
    int ActiveFatCopy() const { return IsExFat && (ExFatVolumeFlags & 1) && NumberOfFats > 1 ? 2 : 1; }
    std::string DriveText() const { return std::string(1, DriveLetter) + ":"; }
};

// The file-system name a boot sector stands for: "FAT32" for a sound FAT32 parameter block,
// "FAT" for a sound FAT12/16 one, empty for anything else (NTFS, exFAT, garbage, or a FAT block
// whose numbers cannot describe a volume: no sectors per cluster, no FAT, a sector size that is
// not a power of two from 512 to 4096, a data area beyond the end of the volume, ...).
std::string FileSystemNameOf(std::span<const std::uint8_t> bootSector);

// Fills the boot-sector copy, its decoded fields and the derived layout from a boot sector that
// `FileSystemNameOf` accepted. `DriveLetter` is left as it is.
void FillGeometry(std::span<const std::uint8_t> bootSector, bool isFat32, FatGeometry& g);

}  // namespace tw::fat
