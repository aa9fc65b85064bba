// The exFAT boot region: recognising it, its checksums, and the geometry it gives.
#pragma once

#include "fat/engine/fat_geometry.h"
#include "platform/volume_source.h"

#include <cstdint>
#include <span>
#include <string>

namespace tw::fat {

// True when the sector names itself an exFAT volume ("EXFAT   " where FAT keeps its OEM name).
bool IsExFatBootSector(std::span<const std::uint8_t> bootSector);

// The checksum of a boot region's first 11 sectors (`region` holds at least that many), leaving
// out the volume flags and the share in use, which change without the checksum being rewritten.
std::uint32_t ExFatBootChecksum(std::span<const std::uint8_t> region, std::uint32_t bytesPerSector);

// The checksum of a directory entry set (its own checksum field left out). Entries of a deleted
// set are summed as they were while in use.
std::uint16_t ExFatSetChecksum(std::span<const std::uint8_t> set);

// The checksum of the up-case table.
std::uint32_t ExFatTableChecksum(std::span<const std::uint8_t> table);

enum class ExFatBootStatus {
    Main,      // the main boot region is sound
    Backup,    // the main one is damaged; the backup region was used
    Damaged,   // neither region has a matching checksum and sound numbers
    Unreadable,
};

// Reads the boot region of an exFAT volume (the main one, else its backup) and fills the
// geometry from it. `DriveLetter` is left as it is.
ExFatBootStatus ReadExFatBoot(platform::VolumeSource& source, FatGeometry& g);

}  // namespace tw::fat
