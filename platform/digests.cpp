/*
 * Computes CRC-32, MD5, SHA-1 and SHA-256 over data given in pieces, plus hex text of the results.
 * Each hash object keeps chaining words h_, a 64-byte buffer buf_ of input not yet hashed, its
 * fill used_ and the byte count total_. update passes these to Feed, which calls the object's
 * block on every full 64 bytes. finish calls Pad for the last one or two blocks, then writes out
 * h_. The hashes differ in Feed and Pad only by the block lambda and the byte order of the length.
 */
#include "platform/digests.h"

#include <cstring>

namespace tw::platform {
namespace {

// n must lie in 1..31, since shifting a 32-bit value by 32 is undefined; every call here passes
// such a value.
std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Entry i is the CRC of the single byte i, worked out bit by bit, so Crc32 can then take one whole
// byte per step.
struct CrcTable {
    std::uint32_t v[256];
    CrcTable() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Each of the 8 steps shifts right, and xors the constant in when the bit shifted out
            // was 1.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};

// Feeds `data` into 64-byte blocks; `block` consumes one full block.
template <typename Block>
void Feed(std::uint8_t* buf, std::size_t& used, std::uint64_t& total, const std::uint8_t* data, std::size_t len,
          Block block) {
    total += len;
    // A partly filled buffer is topped up first; if the data cannot fill it, the data waits there
    // for the next call.
    if (used) {
        const std::size_t take = len < 64 - used ? len : 64 - used;
        std::memcpy(buf + used, data, take);
        used += take;
        data += take;
        len -= take;
        if (used < 64) return;
        block(buf);
        used = 0;
    }
    // Full blocks are hashed straight from the caller's data, without a copy.
    for (; len >= 64; data += 64, len -= 64) block(data);
    // The remainder, under 64 bytes, stays buffered. With 60 bytes buffered and 10 given, 4
    // complete a block and 6 are kept.
    std::memcpy(buf, data, len);
    used = len;
}

// The common padding: 0x80, zeros, then the bit length (little-endian for MD5, big for SHA-1).
template <typename Block>
void Pad(std::uint8_t* buf, std::size_t used, std::uint64_t total, bool bigEndianLength, Block block) {
    // There is always room for 0x80, since Feed leaves at most 63 bytes buffered.
    buf[used++] = 0x80;
    // The 8-byte length must fit at bytes 56..63. From 56 buffered bytes on, 0x80 pushes past 56
    // and an extra zero-filled block is needed: 55 bytes take one final block, 56 take two.
    if (used > 56) {
        std::memset(buf + used, 0, 64 - used);
        block(buf);
        used = 0;
    }
    std::memset(buf + used, 0, 56 - used);
    // total counts bytes while the field holds bits, so 3 bytes give 24.
    const std::uint64_t bits = total * 8;
    for (int i = 0; i < 8; ++i)
        buf[56 + i] = static_cast<std::uint8_t>(bigEndianLength ? bits >> (56 - 8 * i) : bits >> (8 * i));
    block(buf);
}

}  // namespace

// crc is a previous result to continue from, or 0 to start. The inversions in and out make a call
// on b, given the CRC of a, return the CRC of a followed by b.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t len, std::uint32_t crc) {
    // Built once, on the first call.
    static const CrcTable table;
    crc = ~crc;
    // Each byte picks a table entry by the low byte of crc xor data, then the rest of crc moves
    // down 8 bits.
    for (std::size_t i = 0; i < len; ++i) crc = table.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string HexText(const std::uint8_t* data, std::size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(len * 2);
    for (std::size_t i = 0; i < len; ++i) {
        // Lower case, high nibble first: 0xA5 gives "a5".
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

// ---- MD5 (RFC 1321) ---------------------------------------------------------------------------

Md5::Md5() : h_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {}

// Compresses one 64-byte block at p into h_; Feed and Pad hand over only whole blocks.
void Md5::block(const std::uint8_t* p) {
    std::uint32_t x[16];
    // MD5 reads its 16 words little-endian.
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<std::uint32_t>(p[4 * i]) | static_cast<std::uint32_t>(p[4 * i + 1]) << 8 |
               static_cast<std::uint32_t>(p[4 * i + 2]) << 16 | static_cast<std::uint32_t>(p[4 * i + 3]) << 24;
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
    // The 64 steps written out: a loop with a switch per step runs several times slower.
#define TW_MD5_STEP(f, a, b, c, d, k, s, t) \
    a += f(b, c, d) + x[k] + (t);           \
    a = Rotl(a, s) + b;
#define TW_F(b, c, d) ((b & c) | (~b & d))
#define TW_G(b, c, d) ((b & d) | (c & ~d))
#define TW_H(b, c, d) (b ^ c ^ d)
#define TW_I(b, c, d) (c ^ (b | ~d))
    // Four rounds of sixteen steps, each round with its own function and its own order of message
    // words. The variable names rotate so that each step updates a different one.
    TW_MD5_STEP(TW_F, a, b, c, d, 0, 7, 0xd76aa478) TW_MD5_STEP(TW_F, d, a, b, c, 1, 12, 0xe8c7b756)
    TW_MD5_STEP(TW_F, c, d, a, b, 2, 17, 0x242070db) TW_MD5_STEP(TW_F, b, c, d, a, 3, 22, 0xc1bdceee)
    TW_MD5_STEP(TW_F, a, b, c, d, 4, 7, 0xf57c0faf) TW_MD5_STEP(TW_F, d, a, b, c, 5, 12, 0x4787c62a)
    TW_MD5_STEP(TW_F, c, d, a, b, 6, 17, 0xa8304613) TW_MD5_STEP(TW_F, b, c, d, a, 7, 22, 0xfd469501)
    TW_MD5_STEP(TW_F, a, b, c, d, 8, 7, 0x698098d8) TW_MD5_STEP(TW_F, d, a, b, c, 9, 12, 0x8b44f7af)
    TW_MD5_STEP(TW_F, c, d, a, b, 10, 17, 0xffff5bb1) TW_MD5_STEP(TW_F, b, c, d, a, 11, 22, 0x895cd7be)
    TW_MD5_STEP(TW_F, a, b, c, d, 12, 7, 0x6b901122) TW_MD5_STEP(TW_F, d, a, b, c, 13, 12, 0xfd987193)
    TW_MD5_STEP(TW_F, c, d, a, b, 14, 17, 0xa679438e) TW_MD5_STEP(TW_F, b, c, d, a, 15, 22, 0x49b40821)
    TW_MD5_STEP(TW_G, a, b, c, d, 1, 5, 0xf61e2562) TW_MD5_STEP(TW_G, d, a, b, c, 6, 9, 0xc040b340)
    TW_MD5_STEP(TW_G, c, d, a, b, 11, 14, 0x265e5a51) TW_MD5_STEP(TW_G, b, c, d, a, 0, 20, 0xe9b6c7aa)
    TW_MD5_STEP(TW_G, a, b, c, d, 5, 5, 0xd62f105d) TW_MD5_STEP(TW_G, d, a, b, c, 10, 9, 0x02441453)
    TW_MD5_STEP(TW_G, c, d, a, b, 15, 14, 0xd8a1e681) TW_MD5_STEP(TW_G, b, c, d, a, 4, 20, 0xe7d3fbc8)
    TW_MD5_STEP(TW_G, a, b, c, d, 9, 5, 0x21e1cde6) TW_MD5_STEP(TW_G, d, a, b, c, 14, 9, 0xc33707d6)
    TW_MD5_STEP(TW_G, c, d, a, b, 3, 14, 0xf4d50d87) TW_MD5_STEP(TW_G, b, c, d, a, 8, 20, 0x455a14ed)
    TW_MD5_STEP(TW_G, a, b, c, d, 13, 5, 0xa9e3e905) TW_MD5_STEP(TW_G, d, a, b, c, 2, 9, 0xfcefa3f8)
    TW_MD5_STEP(TW_G, c, d, a, b, 7, 14, 0x676f02d9) TW_MD5_STEP(TW_G, b, c, d, a, 12, 20, 0x8d2a4c8a)
    TW_MD5_STEP(TW_H, a, b, c, d, 5, 4, 0xfffa3942) TW_MD5_STEP(TW_H, d, a, b, c, 8, 11, 0x8771f681)
    TW_MD5_STEP(TW_H, c, d, a, b, 11, 16, 0x6d9d6122) TW_MD5_STEP(TW_H, b, c, d, a, 14, 23, 0xfde5380c)
    TW_MD5_STEP(TW_H, a, b, c, d, 1, 4, 0xa4beea44) TW_MD5_STEP(TW_H, d, a, b, c, 4, 11, 0x4bdecfa9)
    TW_MD5_STEP(TW_H, c, d, a, b, 7, 16, 0xf6bb4b60) TW_MD5_STEP(TW_H, b, c, d, a, 10, 23, 0xbebfbc70)
    TW_MD5_STEP(TW_H, a, b, c, d, 13, 4, 0x289b7ec6) TW_MD5_STEP(TW_H, d, a, b, c, 0, 11, 0xeaa127fa)
    TW_MD5_STEP(TW_H, c, d, a, b, 3, 16, 0xd4ef3085) TW_MD5_STEP(TW_H, b, c, d, a, 6, 23, 0x04881d05)
    TW_MD5_STEP(TW_H, a, b, c, d, 9, 4, 0xd9d4d039) TW_MD5_STEP(TW_H, d, a, b, c, 12, 11, 0xe6db99e5)
    TW_MD5_STEP(TW_H, c, d, a, b, 15, 16, 0x1fa27cf8) TW_MD5_STEP(TW_H, b, c, d, a, 2, 23, 0xc4ac5665)
    TW_MD5_STEP(TW_I, a, b, c, d, 0, 6, 0xf4292244) TW_MD5_STEP(TW_I, d, a, b, c, 7, 10, 0x432aff97)
    TW_MD5_STEP(TW_I, c, d, a, b, 14, 15, 0xab9423a7) TW_MD5_STEP(TW_I, b, c, d, a, 5, 21, 0xfc93a039)
    TW_MD5_STEP(TW_I, a, b, c, d, 12, 6, 0x655b59c3) TW_MD5_STEP(TW_I, d, a, b, c, 3, 10, 0x8f0ccc92)
    TW_MD5_STEP(TW_I, c, d, a, b, 10, 15, 0xffeff47d) TW_MD5_STEP(TW_I, b, c, d, a, 1, 21, 0x85845dd1)
    TW_MD5_STEP(TW_I, a, b, c, d, 8, 6, 0x6fa87e4f) TW_MD5_STEP(TW_I, d, a, b, c, 15, 10, 0xfe2ce6e0)
    TW_MD5_STEP(TW_I, c, d, a, b, 6, 15, 0xa3014314) TW_MD5_STEP(TW_I, b, c, d, a, 13, 21, 0x4e0811a1)
    TW_MD5_STEP(TW_I, a, b, c, d, 4, 6, 0xf7537e82) TW_MD5_STEP(TW_I, d, a, b, c, 11, 10, 0xbd3af235)
    TW_MD5_STEP(TW_I, c, d, a, b, 2, 15, 0x2ad7d2bb) TW_MD5_STEP(TW_I, b, c, d, a, 9, 21, 0xeb86d391)
#undef TW_MD5_STEP
#undef TW_F
#undef TW_G
#undef TW_H
#undef TW_I
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
}

void Md5::update(const std::uint8_t* data, std::size_t len) {
    Feed(buf_, used_, total_, data, len, [this](const std::uint8_t* p) { block(p); });
}

// Padding goes into the object's own buffer and chaining words, so one object holds one message:
// call finish once, after the last update.
std::array<std::uint8_t, 16> Md5::finish() {
    Pad(buf_, used_, total_, false, [this](const std::uint8_t* p) { block(p); });
    std::array<std::uint8_t, 16> out{};
    // Each word of h_ goes out low byte first.
    for (int i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(h_[i / 4] >> (8 * (i % 4)));
    return out;
}

// ---- SHA-1 (FIPS 180-4) -----------------------------------------------------------------------

Sha1::Sha1() : h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha1::block(const std::uint8_t* p) {
    std::uint32_t w[80];
    // SHA-1 and SHA-256 read their words big-endian.
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<std::uint32_t>(p[4 * i]) << 24 | static_cast<std::uint32_t>(p[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(p[4 * i + 2]) << 8 | static_cast<std::uint32_t>(p[4 * i + 3]);
    // The schedule extends the 16 words to 80, each made from four earlier words and rotated by
    // one.
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    // Five steps at a time with the variables' roles rotated instead of moved, one loop per round
    // function: several times faster than a step that shifts five values and picks its function.
#define TW_SHA1_STEP(f, k, a, b, c, d, e, i) \
    e += Rotl(a, 5) + (f) + (k) + w[i];       \
    b = Rotl(b, 30);
// After five steps each variable is back in its own role, so the loop body repeats the same macro
// with unchanged names.
#define TW_SHA1_FIVE(F, k, i)                                   \
    TW_SHA1_STEP(F(b, c, d), k, a, b, c, d, e, i)               \
    TW_SHA1_STEP(F(a, b, c), k, e, a, b, c, d, i + 1)           \
    TW_SHA1_STEP(F(e, a, b), k, d, e, a, b, c, i + 2)           \
    TW_SHA1_STEP(F(d, e, a), k, c, d, e, a, b, i + 3)           \
    TW_SHA1_STEP(F(c, d, e), k, b, c, d, e, a, i + 4)
#define TW_CH(x, y, z) ((x & y) | (~x & z))
#define TW_PARITY(x, y, z) (x ^ y ^ z)
#define TW_MAJ(x, y, z) ((x & y) | (x & z) | (y & z))
    // Each 20-step round keeps one function and one constant: choose, parity, majority, then
    // parity again.
    for (int i = 0; i < 20; i += 5) { TW_SHA1_FIVE(TW_CH, 0x5A827999u, i) }
    for (int i = 20; i < 40; i += 5) { TW_SHA1_FIVE(TW_PARITY, 0x6ED9EBA1u, i) }
    for (int i = 40; i < 60; i += 5) { TW_SHA1_FIVE(TW_MAJ, 0x8F1BBCDCu, i) }
    for (int i = 60; i < 80; i += 5) { TW_SHA1_FIVE(TW_PARITY, 0xCA62C1D6u, i) }
#undef TW_SHA1_STEP
#undef TW_SHA1_FIVE
#undef TW_CH
#undef TW_PARITY
#undef TW_MAJ
    // The block's result is added to the chaining words, not stored over them.
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
}

void Sha1::update(const std::uint8_t* data, std::size_t len) {
    Feed(buf_, used_, total_, data, len, [this](const std::uint8_t* p) { block(p); });
}

std::array<std::uint8_t, 20> Sha1::finish() {
    Pad(buf_, used_, total_, true, [this](const std::uint8_t* p) { block(p); });
    std::array<std::uint8_t, 20> out{};
    // Big-endian output: h_[0] gives bytes 0..3, top byte first.
    for (int i = 0; i < 20; ++i) out[i] = static_cast<std::uint8_t>(h_[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

// ---- SHA-256 (FIPS 180-4) ---------------------------------------------------------------------

namespace {
// The 64 round constants, one added in each step.
constexpr std::uint32_t kSha256K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};
// Rotates right; every call here passes n within 2..25.
std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
}  // namespace

Sha256::Sha256()
    : h_{0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u} {}

void Sha256::block(const std::uint8_t* p) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<std::uint32_t>(p[4 * i]) << 24 | static_cast<std::uint32_t>(p[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(p[4 * i + 2]) << 8 | static_cast<std::uint32_t>(p[4 * i + 3]);
    // The schedule extends to 64 words, each made from four earlier words mixed by shifts and
    // rotations.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    // Each step computes t1 and t2 from the current eight words, then moves every word down one
    // place, with e and a taking the new values.
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
        const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
}

void Sha256::update(const std::uint8_t* data, std::size_t len) {
    Feed(buf_, used_, total_, data, len, [this](const std::uint8_t* p) { block(p); });
}

std::array<std::uint8_t, 32> Sha256::finish() {
    Pad(buf_, used_, total_, true, [this](const std::uint8_t* p) { block(p); });
    std::array<std::uint8_t, 32> out{};
    // Output as for SHA-1: eight words, each top byte first.
    for (int i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(h_[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

}  // namespace tw::platform
