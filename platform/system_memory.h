// The amount of memory of this computer, for the sizing checks of loaders.
#pragma once

#include <cstdint>

namespace tw::platform {

// Physical memory in bytes (0 when it cannot be told).
std::uint64_t PhysicalMemoryBytes();

}  // namespace tw::platform
