// One row of a hexadecimal dump as both modules show, print and view data: 16 bytes with their
// offset, the offset inside their cluster, the bytes in hexadecimal and the bytes as text. The
// row is one text with the places where its parts begin, so that a grid can draw the file bytes
// and the slack bytes behind the end of the file in their own colours.
//
//   00000120  0120  48 65 6C 6C 6F 0A 00 00 ... 00  Hello.......
//   prefix          hex part (3 characters a byte)  text part (1 a byte)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tw::views {

inline constexpr int kHexRowBytes = 16;

struct HexRowFormat {
    // Hexadecimal digits of the row's offset (8 in the FAT module, 10 in the NTFS module).
    int offsetDigits = 8;
    // Whether the row has the cluster-offset column (the dumps of one sector or one cluster,
    // whose offset is already the offset in the cluster, have none).
    bool clusterOffsetColumn = true;
};

struct HexRow {
    std::string text;
    std::size_t hexStart = 0;     // the prefix (offsets and their blanks) ends here
    std::size_t hexFileEnd = 0;   // hex of the file bytes ends here; slack hex runs to textStart
    std::size_t textStart = 0;    // the text part begins here (after the hex part's extra blank)
    std::size_t textFileEnd = 0;  // text of the file bytes ends here; slack text runs to the end
};

// The text form of a byte: itself from 0x20 to 0x7E, "." otherwise.
char HexRowChar(std::uint8_t byte);

// Formats the row at `offset`. `clusterOffset` is printed as 4 hexadecimal digits and two blanks,
// or as six blanks when absent (data that lies in no cluster). `bytes` holds the row's bytes that
// exist, up to 16; missing positions are blank in both parts. The first `fileBytes` positions
// (clamped to 0..16) are file data, the rest slack.
HexRow FormatHexRow(const HexRowFormat& format, std::uint64_t offset, std::optional<std::uint32_t> clusterOffset,
                    std::span<const std::uint8_t> bytes, int fileBytes);

}  // namespace tw::views
