// The NTFS volume as an erasure record and a recovery report name it.
#pragma once

#include "ntfs/engine/ntfs_volume.h"
#include "shared/output/erasure_record.h"

#include <cstdint>
#include <string>

namespace tw::ntfs {

std::string NtfsSerialText(const NtfsVolume& volume);  // the boot sector's 64-bit serial, in hexadecimal

// `sourcePath`: the image or device the drive was loaded from; `offset`: where the volume starts in it.
output::ErasureVolume NtfsErasureVolume(const NtfsVolume& volume, const std::string& sourcePath, std::uint64_t offset);

}  // namespace tw::ntfs
