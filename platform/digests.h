// Checksums and digests of this layer: the CRC32 that guards a GUID partition table, and the MD5
// and SHA-1 digests that an Expert Witness image stores for its media, and SHA-256 for the reports
// of recovered files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tw::platform {

// CRC32 (IEEE 802.3, reflected, as GPT and zip use it). `crc` continues an earlier value.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t len, std::uint32_t crc = 0);

// Lower-case hexadecimal text of a byte string.
std::string HexText(const std::uint8_t* data, std::size_t len);

class Md5 {
public:
    Md5();
    void update(const std::uint8_t* data, std::size_t len);
    std::array<std::uint8_t, 16> finish();

private:
    void block(const std::uint8_t* p);
    std::uint32_t h_[4];
    std::uint8_t buf_[64];
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

class Sha1 {
public:
    Sha1();
    void update(const std::uint8_t* data, std::size_t len);
    std::array<std::uint8_t, 20> finish();

private:
    void block(const std::uint8_t* p);
    std::uint32_t h_[5];
    std::uint8_t buf_[64];
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

class Sha256 {
public:
    Sha256();
    void update(const std::uint8_t* data, std::size_t len);
    std::array<std::uint8_t, 32> finish();

private:
    void block(const std::uint8_t* p);
    std::uint32_t h_[8];
    std::uint8_t buf_[64];
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace tw::platform
