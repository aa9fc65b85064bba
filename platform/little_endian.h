// Little-endian reads and writes of on-disk fields at a checked offset, for both engines and the
// partition tables. Every field of a volume is read through these, never by casting bytes to a
// packed structure. A field that does not lie wholly inside its buffer reads as 0, and a write to
// one is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tw::platform {

// `width` (at most 8) bytes at `off` of a buffer of `size` bytes.
inline std::uint64_t readLe(const std::uint8_t* buf, std::size_t size, std::size_t off, unsigned width) {
    if (off > size || width > size - off || width > 8) return 0;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= std::uint64_t(buf[off + i]) << (8 * i);
    return v;
}
inline void putLe(std::uint8_t* buf, std::size_t size, std::size_t off, std::uint64_t v, unsigned width) {
    if (off > size || width > size - off || width > 8) return;
    for (unsigned i = 0; i < width; ++i) buf[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Pointer and size.
inline std::uint8_t le8(const std::uint8_t* b, std::size_t size, std::size_t off) {
    return static_cast<std::uint8_t>(readLe(b, size, off, 1));
}
inline std::uint16_t le16(const std::uint8_t* b, std::size_t size, std::size_t off) {
    return static_cast<std::uint16_t>(readLe(b, size, off, 2));
}
inline std::uint32_t le32(const std::uint8_t* b, std::size_t size, std::size_t off) {
    return static_cast<std::uint32_t>(readLe(b, size, off, 4));
}
inline std::uint64_t le64(const std::uint8_t* b, std::size_t size, std::size_t off) { return readLe(b, size, off, 8); }

// Spans.
inline std::uint8_t le8(std::span<const std::uint8_t> b, std::size_t at) { return le8(b.data(), b.size(), at); }
inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) { return le16(b.data(), b.size(), at); }
inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) { return le32(b.data(), b.size(), at); }
inline std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at) { return le64(b.data(), b.size(), at); }
inline void putLe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) { putLe(b.data(), b.size(), at, v, 2); }
inline void putLe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) { putLe(b.data(), b.size(), at, v, 4); }
inline void putLe64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) { putLe(b.data(), b.size(), at, v, 8); }

}  // namespace tw::platform
