// Little-endian reads and writes at a checked offset of a byte span. Every on-disk field of a FAT
// volume is read through these, never by casting bytes to a packed structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tw::fat {

// The value of the field, or 0 when the field does not lie wholly inside the span.
inline std::uint8_t le8(std::span<const std::uint8_t> b, std::size_t at) {
    return at < b.size() ? b[at] : 0;
}
inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    if (at + 2 > b.size()) return 0;
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    if (at + 4 > b.size()) return 0;
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Writes that fall outside the span are dropped.
inline void putLe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    if (at + 2 > b.size()) return;
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putLe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    if (at + 4 > b.size()) return;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace tw::fat
