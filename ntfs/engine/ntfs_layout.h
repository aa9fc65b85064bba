// On-disk layouts of NTFS read by this engine: boot record, file record header, attribute header,
// attribute list entry and $FILE_NAME value. Every field is read through the little-endian helpers
// below, which check the bounds of the buffer they are given; nothing is cast to a packed struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/little_endian.h"

namespace tw::ntfs::layout {

// Fields are read through the shared little-endian helpers (bounds checked, 0 outside the buffer).
using platform::le16;
using platform::le32;
using platform::le64;
using platform::putLe;
using platform::readLe;

namespace boot {
constexpr std::size_t kKeptBytes = 80;
constexpr std::size_t kSystemId = 3;         // 8 bytes, "NTFS    "
constexpr std::size_t kBytesPerSector = 11;  // u16
constexpr std::size_t kSectorsPerCluster = 13;  // u8
constexpr std::size_t kMediaDescriptor = 21; // u8
constexpr std::size_t kSectorsPerTrack = 24; // u16
constexpr std::size_t kHeads = 26;           // u16
constexpr std::size_t kTotalSectors = 40;    // s64
constexpr std::size_t kMftLcn = 48;          // s64
constexpr std::size_t kMftMirrorLcn = 56;    // s64
constexpr std::size_t kMftRecordSize = 64;   // s8, encoded
constexpr std::size_t kIndexRecordSize = 68; // s8, encoded
constexpr std::size_t kSerialNumber = 72;    // u64
}  // namespace boot

namespace record {
constexpr std::size_t kSignature = 0;        // "FILE"
constexpr std::size_t kUsaOffset = 4;        // u16
constexpr std::size_t kUsaCount = 6;         // u16
constexpr std::size_t kLsn = 8;              // u64
constexpr std::size_t kSequence = 16;        // u16
constexpr std::size_t kLinkCount = 18;       // u16
constexpr std::size_t kFirstAttribute = 20;  // u16
constexpr std::size_t kFlags = 22;           // u16: bit 0 in use, bit 1 directory
constexpr std::size_t kBytesInUse = 24;      // u32
constexpr std::size_t kBytesAllocated = 28;  // u32
constexpr std::size_t kBaseRecord = 32;      // u64 reference
constexpr std::size_t kNextAttributeId = 40; // u16
constexpr std::uint16_t kFlagInUse = 0x0001;
constexpr std::uint16_t kFlagDirectory = 0x0002;
}  // namespace record

namespace attr {
constexpr std::size_t kType = 0;             // u32; 0xFFFFFFFF ends the list
constexpr std::size_t kLength = 4;           // u32
constexpr std::size_t kNonResident = 8;      // u8
constexpr std::size_t kNameLength = 9;       // u8, UTF-16 characters
constexpr std::size_t kNameOffset = 10;      // u16
constexpr std::size_t kValueLength = 16;     // u32, resident
constexpr std::size_t kValueOffset = 20;     // u16, resident
constexpr std::size_t kLowestVcn = 16;       // s64, non-resident: first virtual cluster of this piece
constexpr std::size_t kMappingPairsOffset = 32;  // u16, non-resident
constexpr std::size_t kDataSize = 48;        // s64, non-resident
constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

constexpr std::uint32_t kStandardInformation = 0x10;
constexpr std::uint32_t kAttributeList = 0x20;
constexpr std::uint32_t kFileName = 0x30;
constexpr std::uint32_t kData = 0x80;
}  // namespace attr

namespace attrlist {
constexpr std::size_t kType = 0;             // u32; 0 ends the list
constexpr std::size_t kLength = 4;           // u16; 0 ends the list
constexpr std::size_t kReference = 16;       // u64: low 48 bits record, high 16 sequence
constexpr std::size_t kMinEntry = 24;
}  // namespace attrlist

namespace filename {
constexpr std::size_t kParent = 0;           // u64 reference
constexpr std::size_t kNameLength = 64;      // u8
constexpr std::size_t kNamespace = 65;       // u8
constexpr std::size_t kName = 66;            // UTF-16
constexpr std::size_t kMaxValue = 578;       // the most of a value the name is taken from
}  // namespace filename

namespace stdinfo {
constexpr std::size_t kCreated = 0;
constexpr std::size_t kModified = 8;
constexpr std::size_t kAccessed = 24;
constexpr std::size_t kFileAttributes = 32;
}  // namespace stdinfo

constexpr std::uint64_t kRecordNumberMask = 0x0000FFFFFFFFFFFFull;

}  // namespace tw::ntfs::layout
