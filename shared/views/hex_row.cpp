/*
 * Builds a dump row in one pass: the offset prefix, then sixteen three-character hex slots while
 * the text part is gathered apart, then that text after one extra blank. The file/slack boundaries
 * come from the clamped fileBytes alone, not from how many bytes exist.
 */
#include "shared/views/hex_row.h"

#include <algorithm>

namespace tw::views {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, std::uint64_t value, int digits) {
    // At least `digits` digits; a larger value keeps all of its digits.
    int n = 1;
    while (n < 16 && (value >> (4 * n)) != 0) ++n;
    n = std::max(n, digits);
    for (int i = n - 1; i >= 0; --i) out += kDigits[(value >> (4 * i)) & 0xF];
}

}  // namespace

char HexRowChar(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.'; }

HexRow FormatHexRow(const HexRowFormat& format, std::uint64_t offset, std::optional<std::uint32_t> clusterOffset,
                    std::span<const std::uint8_t> bytes, int fileBytes) {
    HexRow row;
    std::string& t = row.text;
    t.reserve(static_cast<std::size_t>(format.offsetDigits) + 8 + 4 * kHexRowBytes + 1);
    AppendHex(t, offset, format.offsetDigits);
    t += "  ";
    if (clusterOffset) {
        AppendHex(t, *clusterOffset, 4);
        t += "  ";
    } else if (format.clusterOffsetColumn) {
        t += "      ";
    }
    row.hexStart = t.size();
    // Bytes past the sixteenth are ignored.
    const std::size_t present = std::min<std::size_t>(bytes.size(), kHexRowBytes);
    std::string text;
    for (std::size_t i = 0; i < kHexRowBytes; ++i) {
        if (i < present) {
            t += kDigits[bytes[i] >> 4];
            t += kDigits[bytes[i] & 0xF];
            t += ' ';
            text += HexRowChar(bytes[i]);
        } else {
            t += "   ";
            text += ' ';
        }
    }
    t += ' ';
    row.textStart = t.size();
    t += text;
    // With fileBytes 8, hexFileEnd is hexStart + 24 and textFileEnd is textStart + 8, even when
    // fewer bytes are present.
    const auto file = static_cast<std::size_t>(std::clamp(fileBytes, 0, kHexRowBytes));
    row.hexFileEnd = row.hexStart + 3 * file;
    row.textFileEnd = row.textStart + file;
    return row;
}

}  // namespace tw::views
