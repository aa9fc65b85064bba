// The body of the partition table fuzz target, shared by the libFuzzer program and by the unit
// test that replays every input it once failed on (platform/fuzz/regressions/<target>/).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::platform::fuzz {

// The input is the start of a disk (padded with zeros to 64 KiB): its partition table is read,
// every partition found is checked to lie inside the disk without overlapping another, and read
// through a partition source at its first and last byte. A broken promise traps.
void PartitionTableTarget(const std::uint8_t* data, std::size_t size);

}  // namespace tw::platform::fuzz
