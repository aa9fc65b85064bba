// One 32-byte FAT directory slot: a short-name entry or a long-name part.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::fat::slot {

inline constexpr std::size_t kSize = 32;

// Short-name entry.
inline constexpr std::size_t kName = 0;              // 8 bytes, code page 437, blank padded
inline constexpr std::size_t kExtension = 8;         // 3 bytes
inline constexpr std::size_t kAttributes = 11;       // uint8
inline constexpr std::size_t kCreatedHundredths = 13;// uint8, 0..199
inline constexpr std::size_t kCreatedTime = 14;      // uint16: hour*2048 + minute*32 + second/2
inline constexpr std::size_t kCreatedDate = 16;      // uint16: (year-1980)*512 + month*32 + day
inline constexpr std::size_t kAccessedDate = 18;     // uint16
inline constexpr std::size_t kFirstClusterHigh = 20; // uint16
inline constexpr std::size_t kModifiedTime = 22;     // uint16
inline constexpr std::size_t kModifiedDate = 24;     // uint16
inline constexpr std::size_t kFirstClusterLow = 26;  // uint16
inline constexpr std::size_t kFileSize = 28;         // uint32

// Long-name part: 13 UTF-16 characters in three pieces.
inline constexpr std::size_t kLongPart1 = 1;   // 5 characters
inline constexpr std::size_t kLongPart2 = 14;  // 6 characters
inline constexpr std::size_t kLongPart3 = 28;  // 2 characters
inline constexpr std::size_t kLongNameChars = 13;

inline constexpr std::uint8_t kEndMark = 0x00;
inline constexpr std::uint8_t kDeletedMark = 0xE5;
inline constexpr std::uint8_t kLongNameAttributes = 0x0F;

inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

}  // namespace tw::fat::slot
