// Byte offsets of the exFAT boot sector and directory entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::fat::exfat {

// Main boot sector.
inline constexpr std::size_t kOemName = 3;              // "EXFAT   "
inline constexpr std::size_t kMustBeZero = 11;          // 53 zero bytes
inline constexpr std::size_t kMustBeZeroSize = 53;
inline constexpr std::size_t kPartitionOffset = 64;     // uint64
inline constexpr std::size_t kVolumeLength = 72;        // uint64, sectors
inline constexpr std::size_t kFatOffset = 80;           // uint32, sectors
inline constexpr std::size_t kFatLength = 84;           // uint32, sectors
inline constexpr std::size_t kClusterHeapOffset = 88;   // uint32, sectors
inline constexpr std::size_t kClusterCount = 92;        // uint32
inline constexpr std::size_t kRootDirectoryCluster = 96;
inline constexpr std::size_t kVolumeSerialNumber = 100;
inline constexpr std::size_t kFileSystemRevision = 104; // uint16
inline constexpr std::size_t kVolumeFlags = 106;        // uint16, left out of the boot checksum
inline constexpr std::size_t kBytesPerSectorShift = 108;
inline constexpr std::size_t kSectorsPerClusterShift = 109;
inline constexpr std::size_t kNumberOfFats = 110;
inline constexpr std::size_t kPercentInUse = 112;       // left out of the boot checksum
inline constexpr std::size_t kBootSignature = 510;      // 0x55 0xAA

// The boot region: main boot sector, 8 extended boot sectors, OEM parameters, a reserved sector,
// then the checksum sector; the backup region follows with the same layout.
inline constexpr std::uint32_t kBootRegionSectors = 12;
inline constexpr std::uint32_t kChecksummedSectors = 11;

// Directory entries: 32 bytes, the type byte first; bit 0x80 set while the entry is in use.
inline constexpr std::size_t kEntrySize = 32;
inline constexpr std::uint8_t kInUse = 0x80;
inline constexpr std::uint8_t kEndOfDirectory = 0x00;
inline constexpr std::uint8_t kBitmapEntry = 0x81;
inline constexpr std::uint8_t kUpcaseEntry = 0x82;
inline constexpr std::uint8_t kLabelEntry = 0x83;
inline constexpr std::uint8_t kFileEntry = 0x85;
inline constexpr std::uint8_t kStreamEntry = 0xC0;
inline constexpr std::uint8_t kNameEntry = 0xC1;

// File entry.
inline constexpr std::size_t kSecondaryCount = 1;
inline constexpr std::size_t kSetChecksum = 2;     // uint16, left out of its own sum
inline constexpr std::size_t kFileAttributes = 4;  // uint16
inline constexpr std::size_t kCreated = 8;         // uint32: DOS time low, DOS date high
inline constexpr std::size_t kModified = 12;
inline constexpr std::size_t kAccessed = 16;
inline constexpr std::size_t kCreated10ms = 20;
inline constexpr std::size_t kModified10ms = 21;
inline constexpr std::size_t kCreatedUtcOffset = 22;
inline constexpr std::size_t kModifiedUtcOffset = 23;
inline constexpr std::size_t kAccessedUtcOffset = 24;

// Stream extension entry.
inline constexpr std::size_t kStreamFlags = 1;     // bit 0 allocation possible, bit 1 no FAT chain
inline constexpr std::uint8_t kNoFatChain = 0x02;
inline constexpr std::size_t kNameLength = 3;
inline constexpr std::size_t kValidDataLength = 8; // uint64
inline constexpr std::size_t kFirstCluster = 20;   // uint32 (also in the bitmap and up-case entries)
inline constexpr std::size_t kDataLength = 24;     // uint64 (also in the bitmap and up-case entries)

// File name entry: 15 UTF-16 units from byte 2.
inline constexpr std::size_t kNameChars = 2;
inline constexpr std::size_t kNameCharsPerEntry = 15;

// Volume label entry: its length in characters, then up to 11 UTF-16 units.
inline constexpr std::size_t kLabelLength = 1;
inline constexpr std::size_t kLabelChars = 2;
inline constexpr std::size_t kLabelMaxChars = 11;

// Up-case table entry: its checksum.
inline constexpr std::size_t kTableChecksum = 4;

// A directory holds at most 256 MiB of entries.
inline constexpr std::uint64_t kMaxDirectoryBytes = 256ull << 20;

}  // namespace tw::fat::exfat
