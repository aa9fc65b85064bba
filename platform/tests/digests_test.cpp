// The digests against their published test vectors, fed whole and in uneven pieces.
#include "platform/digests.h"

#include <gtest/gtest.h>

#include <string>

using namespace tw::platform;

namespace {

template <typename Digest>
std::string DigestOf(const std::string& text, std::size_t piece) {
    Digest d;
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size(); i += piece) d.update(p + i, std::min(piece, text.size() - i));
    const auto out = d.finish();
    return HexText(out.data(), out.size());
}

TEST(Digests, PublishedVectors) {
    const std::string million(1000000, 'a');
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case {
        const std::string* text;
        std::string literal;
        const char* md5;
        const char* sha1;
        const char* sha256;
    } cases[] = {
        {nullptr, "", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {nullptr, "abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {&twoBlocks, "", "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {&million, "", "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const std::string& text = c.text ? *c.text : c.literal;
        for (std::size_t piece : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(100000)}) {
            if (piece == 1 && text.size() > 1000) continue;
            EXPECT_EQ(DigestOf<Md5>(text, piece), c.md5) << text.size() << " bytes in pieces of " << piece;
            EXPECT_EQ(DigestOf<Sha1>(text, piece), c.sha1) << text.size() << " bytes in pieces of " << piece;
            EXPECT_EQ(DigestOf<Sha256>(text, piece), c.sha256) << text.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(Digests, Crc32OfTheCheckString) {
    const std::string check = "123456789";
    const auto* p = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(Crc32(p, check.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32(p + 4, 5, Crc32(p, 4)), 0xCBF43926u) << "a CRC continues over pieces";
}

}  // namespace
