// The hexadecimal row of the data grids: the whole text and the places of its parts, for the
// rows the two modules draw (a cluster row with slack, resident data that ends inside the row,
// offsets beyond their usual width, bytes that have no text form).
#include "shared/views/hex_row.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw::views {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct Case {
    const char* name;
    int offsetDigits;
    std::uint64_t offset;
    std::optional<std::uint32_t> clusterOffset;
    std::vector<std::uint8_t> bytes;
    int fileBytes;
    std::string text;
    // Lengths of the five parts: prefix, file hex, slack hex, file text, slack text.
    std::size_t parts[5];
};

TEST(HexRow, TextAndPartsOfEachKindOfRow) {
    const std::vector<std::uint8_t> hello = Bytes(std::string("Hello, world!\n\0\x7F", 16));
    std::vector<std::uint8_t> all(16);
    for (int i = 0; i < 16; ++i) all[std::size_t(i)] = std::uint8_t(0x1E + i * 0x11);
    const Case cases[] = {
        {"cluster row, all file bytes", 8, 0x120, 0x120, hello, 16,
         "00000120  0120  48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0A 00 7F  Hello, world!...",
         {16, 48, 1, 16, 0}},
        {"cluster row ending in slack", 8, 0x1388, 0x388, hello, 8,
         "00001388  0388  48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0A 00 7F  Hello, world!...",
         {16, 24, 25, 8, 8}},
        {"row wholly behind the end", 8, 0x1390, 0x390, hello, 0,
         "00001390  0390  48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0A 00 7F  Hello, world!...",
         {16, 0, 49, 0, 16}},
        {"resident value ending inside the row", 10, 0x10, std::nullopt, Bytes("world\n"), 6,
         "0000000010" + std::string(8, ' ') + "77 6F 72 6C 64 0A " + std::string(31, ' ') + "world." +
             std::string(10, ' '),
         {18, 18, 31, 6, 10}},
        {"cluster of a large attribute", 10, 0x12345678A0, 0xFA0, hello, 16,
         "12345678A0  0FA0  48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0A 00 7F  Hello, world!...",
         {18, 48, 1, 16, 0}},
        {"offset wider than its digits keeps them all", 8, 0x123456789, 0, hello, 16,
         "123456789  0000  48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0A 00 7F  Hello, world!...",
         {17, 48, 1, 16, 0}},
        {"bytes below 0x20 and above 0x7E are dots", 8, 0, 0, all, 16,
         "00000000  0000  1E 2F 40 51 62 73 84 95 A6 B7 C8 D9 EA FB 0C 1D  ./@Qbs..........",
         {16, 48, 1, 16, 0}},
        {"no bytes (an unreadable cluster)", 10, 0x20, 0x20, {}, 16,
         "0000000020  0020  " + std::string(49 + 16, ' '),
         {18, 48, 1, 16, 0}},
        {"file bytes beyond 16 count as 16", 8, 0, 0, hello, 99,
         "00000000  0000  48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0A 00 7F  Hello, world!...",
         {16, 48, 1, 16, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HexRow r = FormatHexRow({c.offsetDigits}, c.offset, c.clusterOffset, c.bytes, c.fileBytes);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.hexStart, c.parts[0]);
        EXPECT_EQ(r.hexFileEnd - r.hexStart, c.parts[1]);
        EXPECT_EQ(r.textStart - r.hexFileEnd, c.parts[2]);
        EXPECT_EQ(r.textFileEnd - r.textStart, c.parts[3]);
        EXPECT_EQ(r.text.size() - r.textFileEnd, c.parts[4]);
    }
}

// The dump of one sector or cluster: a 4-digit offset and no cluster-offset column; a short last
// row keeps its text part where a full row has it.
TEST(HexRow, RowsWithoutTheClusterOffsetColumn) {
    const std::vector<std::uint8_t> abc{'a', 'b', 'c'};
    const HexRow r = FormatHexRow({4, false}, 0x1F0, std::nullopt, abc, 16);
    EXPECT_EQ(r.text, "01F0  61 62 63 " + std::string(3 * 13 + 1, ' ') + "abc" + std::string(13, ' '));
    EXPECT_EQ(r.hexStart, 6u);
    EXPECT_EQ(r.textStart, 6u + 49u);
}

TEST(HexRow, TextFormOfEveryByte) {
    for (int b = 0; b < 256; ++b) {
        const char expect = (b >= 0x20 && b <= 0x7E) ? char(b) : '.';
        ASSERT_EQ(HexRowChar(std::uint8_t(b)), expect) << b;
    }
}

}  // namespace
}  // namespace tw::views
