// On-disk layouts of the partition tables of a whole disk: the master boot record (and the
// extended boot records of a logical partition chain) and the GUID partition table. Fields are
// named by byte offset and read with the little-endian helpers below, never by casting bytes to
// a packed struct.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/little_endian.h"

namespace tw::platform::layout {

// Fields at a pointer the caller has checked lies inside its sector or entry, decoded by the
// shared little-endian helpers.
inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(readLe(p, 2, 0, 2)); }
inline std::uint32_t Le32(const std::uint8_t* p) { return static_cast<std::uint32_t>(readLe(p, 4, 0, 4)); }
inline std::uint64_t Le64(const std::uint8_t* p) { return readLe(p, 8, 0, 8); }
inline void PutLe32(std::uint8_t* p, std::uint32_t v) { putLe(p, 4, 0, v, 4); }
inline void PutLe64(std::uint8_t* p, std::uint64_t v) { putLe(p, 8, 0, v, 8); }

// Master boot record and extended boot record: 512 bytes, four 16-byte entries, then 55 AA.
namespace mbr {
inline constexpr std::size_t kSectorBytes = 512;
inline constexpr std::size_t kEntries = 446;       // first of the four entries
inline constexpr std::size_t kEntrySize = 16;
inline constexpr std::size_t kEntryCount = 4;
inline constexpr std::size_t kSignature = 510;     // 0x55, 0xAA
// Within one entry
inline constexpr std::size_t kStatus = 0;          // 0x00 or 0x80 (bootable); anything else: no MBR
inline constexpr std::size_t kType = 4;
inline constexpr std::size_t kFirstSector = 8;     // 32 bits; in an EBR relative to its base
inline constexpr std::size_t kSectorCount = 12;    // 32 bits

inline constexpr std::uint8_t kTypeEmpty = 0x00;
inline constexpr std::uint8_t kTypeGptProtective = 0xEE;
inline bool IsExtendedType(std::uint8_t t) { return t == 0x05 || t == 0x0F || t == 0x85; }
}  // namespace mbr

// GUID partition table header (at sector 1, its backup at the last sector) and entry array.
namespace gpt {
inline constexpr char kSignatureText[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
inline constexpr std::size_t kSignature = 0;        // 8 bytes "EFI PART"
inline constexpr std::size_t kRevision = 8;         // 4 bytes
inline constexpr std::size_t kHeaderSize = 12;      // 4 bytes, 92 up to a sector
inline constexpr std::size_t kHeaderCrc = 16;       // 4 bytes, CRC32 of the header with this field zero
inline constexpr std::size_t kCurrentLba = 24;      // 8 bytes: where this header lies
inline constexpr std::size_t kBackupLba = 32;       // 8 bytes: where the other header lies
inline constexpr std::size_t kFirstUsableLba = 40;  // 8 bytes
inline constexpr std::size_t kLastUsableLba = 48;   // 8 bytes
inline constexpr std::size_t kDiskGuid = 56;        // 16 bytes
inline constexpr std::size_t kEntriesLba = 72;      // 8 bytes
inline constexpr std::size_t kEntryCount = 80;      // 4 bytes
inline constexpr std::size_t kEntrySize = 84;       // 4 bytes, 128 * 2^n
inline constexpr std::size_t kEntriesCrc = 88;      // 4 bytes, CRC32 of count * size entry bytes
inline constexpr std::size_t kMinHeaderSize = 92;
// Within one entry
inline constexpr std::size_t kTypeGuid = 0;         // 16 bytes, all zero: unused entry
inline constexpr std::size_t kUniqueGuid = 16;      // 16 bytes
inline constexpr std::size_t kFirstLba = 32;        // 8 bytes
inline constexpr std::size_t kLastLba = 40;         // 8 bytes, inclusive
inline constexpr std::size_t kAttributes = 48;      // 8 bytes
inline constexpr std::size_t kName = 56;            // 72 bytes of UTF-16LE
inline constexpr std::size_t kMinEntrySize = 128;
// Bounds of this reader: no real table comes near them, a hostile one cannot make it read more.
inline constexpr std::uint32_t kMaxEntryCount = 4096;
inline constexpr std::uint32_t kMaxEntrySize = 4096;
}  // namespace gpt

}  // namespace tw::platform::layout
