// The unused bytes of NTFS's multi-sector structures (file records, index nodes) and the shape a
// wipe writes them in: the structure is rewritten whole, its used bytes as they are, and every
// sector-end word keeps the update sequence number so that the structure still checks.
#pragma once

#include "ntfs/engine/ntfs_volume.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tw::ntfs {

// Where a raw multi-sector block keeps its update sequence array: the sequence number at
// `offset`, then one saved word per sector.
struct UpdateSequence {
    std::size_t offset = 0;
    std::size_t count = 0;  // the sequence number and one word per sector
};

// The block's array when it covers every sector, lies in the first sector before its end word,
// and every sector ends with the sequence number (the block is not torn); else nullopt.
std::optional<UpdateSequence> FindUpdateSequence(std::span<const std::uint8_t> raw, std::uint32_t bytesPerSector);

// A raw block rewritten with the bytes [from, to) wiped: `block` holds the wipe data in that
// window; outside it the bytes of `image` go back as they are. Every sector-end word in the window
// gets the sequence number again, so the block checks. The array, part of the header, stays byte
// for byte: the one word it saves per sector is all of the old bytes that a reader still sees
// there, too little to hold a name.
void ShapeWindow(std::span<std::uint8_t> block, std::span<const std::uint8_t> image, const UpdateSequence& us,
                 std::uint32_t bytesPerSector, std::size_t from, std::size_t to);

// Whether the raw block `now` holds `image` outside the window [from, to), leaving out the saved
// words of the sectors that end in the window (a wipe pass changes them).
bool SameOutsideWindow(std::span<const std::uint8_t> now, std::span<const std::uint8_t> image, const UpdateSequence& us,
                       std::uint32_t bytesPerSector, std::size_t from, std::size_t to);

// What a slack wipe writes of one file record: the image kept outside the window and the window.
// A record in use keeps its bytes in use and loses what lies after them. A record not in use
// becomes a blank record, as a purge leaves it (sequence number and array kept, no attributes),
// and loses everything after its end marker.
struct RecordSlack {
    std::string problem;         // why the record is refused (the volume disagrees with itself)
    std::string skipped;         // why it is left alone (nothing to wipe, not a file record)
    tbytearray image;            // raw, the size of a record
    UpdateSequence us;
    std::size_t from = 0, to = 0;
};
RecordSlack PlanRecordSlack(std::span<const std::uint8_t> raw, std::uint32_t bytesPerSector, bool inUse,
                            std::int64_t record);

// What a slack wipe writes of one index node of a folder's $INDEX_ALLOCATION. A node in use keeps
// its header and live entries and loses what lies after its used size; a node not in use (by the
// folder's index bitmap) keeps its header with no entry but the end entry, and loses the rest.
RecordSlack PlanIndexNodeSlack(std::span<const std::uint8_t> raw, std::uint32_t bytesPerSector, bool inUse,
                               const std::string& name);

// The unused part of a folder's $INDEX_ROOT in its raw file record: [from, to) past the entries'
// used size up to their allocated size, inside the attribute. Empty (from == to) when there is none;
// a problem when the root's entries do not end inside their used size.
RecordSlack PlanIndexRootSlack(std::span<const std::uint8_t> raw, std::uint32_t bytesPerSector, const std::string& name);

// Whether the attribute is named $I30, the name of a folder's index of file names.
struct AttributeView;
bool IsFolderIndex(const AttributeView& a);

// $MFT's own bitmap of records in use, read from record 0's unnamed $BITMAP; empty on failure.
// At most the bytes that `records` records need.
tbytearray ReadMftBitmap(NtfsVolume& volume, std::int64_t records);

// The records of $MFT that $MFTMirr copies: they are left alone, since the copy would differ.
std::int64_t MirroredRecords(const NtfsGeometry& g);

}  // namespace tw::ntfs
