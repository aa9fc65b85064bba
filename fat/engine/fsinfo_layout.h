// The FAT32 FSInfo sector: the file system's count of free clusters and the hint where to look for
// the next one. Only trusted when its three signatures are in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::fat::fsinfo {

inline constexpr std::size_t kLeadSignature = 0;     // uint32 0x41615252 "RRaA"
inline constexpr std::size_t kStructSignature = 484; // uint32 0x61417272 "rrAa"
inline constexpr std::size_t kFreeCount = 488;       // uint32, 0xFFFFFFFF when unknown
inline constexpr std::size_t kNextFree = 492;        // uint32, 0xFFFFFFFF when unknown
inline constexpr std::size_t kTrailSignature = 508;  // uint32 0xAA550000

inline constexpr std::uint32_t kLeadValue = 0x41615252;
inline constexpr std::uint32_t kStructValue = 0x61417272;
inline constexpr std::uint32_t kTrailValue = 0xAA550000;
inline constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

}  // namespace tw::fat::fsinfo
