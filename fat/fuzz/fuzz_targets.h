// The bodies of the FAT fuzz targets, shared by the libFuzzer programs and by the replay that ctest
// runs on every seed and every input they once crashed on (fat/fuzz/{seeds,regressions}/<target>/).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::fat::fuzz {

// The input is a volume (padded with zeros to 32 KiB): drive check, every FAT copy loaded,
// entries decoded, chains walked, on-disk entries checked.
void LoadTarget(const std::uint8_t* data, std::size_t size);

// A small sound FAT12/16/32 geometry (chosen by the first byte) whose FAT, root area and data
// clusters come from the rest of the input; the whole directory tree is scanned and every
// record's texts made.
void ScanTarget(const std::uint8_t* data, std::size_t size);

}  // namespace tw::fat::fuzz
