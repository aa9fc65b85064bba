// Field offsets of a FAT boot sector. FAT12/16 and FAT32 share the BIOS parameter block up to
// offset 36; after it FAT12/16 keep their extended boot record at 36..61, FAT32 its own fields
// at 36..63 and the extended boot record at 64..89.
#pragma once

#include <cstddef>

namespace tw::fat::boot {

// Common BIOS parameter block.
inline constexpr std::size_t kOemName = 3;            // 8 bytes
inline constexpr std::size_t kBytesPerSector = 11;    // uint16
inline constexpr std::size_t kSectorsPerCluster = 13; // uint8
inline constexpr std::size_t kReservedSectors = 14;   // uint16
inline constexpr std::size_t kNumberOfFats = 16;      // uint8
inline constexpr std::size_t kRootEntries = 17;       // uint16
inline constexpr std::size_t kTotalSectors16 = 19;    // uint16
inline constexpr std::size_t kMediaDescriptor = 21;   // uint8
inline constexpr std::size_t kSectorsPerFat16 = 22;   // uint16
inline constexpr std::size_t kSectorsPerTrack = 24;   // uint16
inline constexpr std::size_t kNumberOfHeads = 26;     // uint16
inline constexpr std::size_t kHiddenSectors = 28;     // uint32
inline constexpr std::size_t kTotalSectors32 = 32;    // uint32

// FAT32 only.
inline constexpr std::size_t kSectorsPerFat32 = 36;      // uint32
inline constexpr std::size_t kExtendedFlags = 40;        // uint16
inline constexpr std::size_t kFatVersion = 42;           // uint16
inline constexpr std::size_t kRootDirectoryCluster = 44; // uint32
inline constexpr std::size_t kFsInfoSector = 48;         // uint16
inline constexpr std::size_t kBackupBootSector = 50;     // uint16

// Extended boot record: at 36 on FAT12/16, at 64 on FAT32 (offsets below are the FAT32 ones).
inline constexpr std::size_t kExtendedBootRecord16 = 36;
inline constexpr std::size_t kExtendedBootRecord32 = 64;
inline constexpr std::size_t kExtendedBootRecordSize = 26;
inline constexpr std::size_t kLogicalDriveNumber = 64;    // uint8
inline constexpr std::size_t kExtendedBootSignature = 66; // uint8
inline constexpr std::size_t kVolumeSerialNumber = 67;    // uint32
inline constexpr std::size_t kVolumeLabel = 71;           // 11 bytes
inline constexpr std::size_t kFileSystemType = 82;        // 8 bytes

// The geometry keeps bytes 3..89 of the boot sector laid out as a FAT32 boot sector.
inline constexpr std::size_t kCopyFirst = 3;
inline constexpr std::size_t kCopySize = 87;
// On FAT12/16 the bytes 3..35 fill the start of the copy.
inline constexpr std::size_t kCommonBpbEnd = 36;

}  // namespace tw::fat::boot
