// The FAT volume as an erasure record and a recovery report name it: its type, serial number and
// label as the boot sector gives them, and the source it was loaded from.
#pragma once

#include "fat/engine/fat_volume.h"
#include "shared/output/erasure_record.h"

#include <cstdint>
#include <string>

namespace tw::fat {

std::string FatTypeName(const FatGeometry& g);    // "FAT12", "FAT16", "FAT32"
std::string FatSerialText(const FatGeometry& g);  // "1A2B-3C4D"
std::string FatLabelText(const FatGeometry& g);   // without its padding

// `sourcePath`: the image or device the drive was loaded from; `offset`: where the volume starts in it.
output::ErasureVolume FatErasureVolume(const FatVolume& volume, const std::string& sourcePath, std::uint64_t offset);

}  // namespace tw::fat
