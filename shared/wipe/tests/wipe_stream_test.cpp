// The wipe stream: the RC4 keystream against published vectors, the method table pass by pass,
// patterns across buffer borders, the unit-by-unit refills and their exact replay for the
// verification of a final pass, and one keystream running on from wipe to wipe.
#include "shared/wipe/wipe_pass.h"
#include "shared/wipe/wipe_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::wipe {
namespace {

std::vector<std::uint8_t> Hex(const std::string& h) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> Keystream(WipeStream& s, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = s.NextWipeByte();
    return out;
}

WipeStream Keyed(const std::vector<std::uint8_t>& key) {
    WipeStream s;
    s.Key(key);
    return s;
}

TEST(WipeStream, KeystreamMatchesPublishedRc4Vectors) {
    // RFC 6229 (keys 0x0102030405 and 0x0102030405060708) at several offsets.
    struct Case {
        const char* key;
        std::size_t offset;
        const char* stream;
    } cases[] = {
        {"0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a8"},
        {"0102030405060708", 16, "8263efdb45c4a18684ef87e6b19e5b09"},
        {"0102030405060708", 240, "9636ebc9841926f4f7d1f362bddf6e18"},
        {"0102030405060708", 256, "d0a990ff2c05fef5b90373c9ff4b870a"},
        {"0102030405060708", 1520, "1fe8986713f07c3d9ae1c163ff8cf9d3"},
        {"0102030405060708", 4096, "3fb46e2c8f0f068edce8cdcd7dfc5862"},
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
    };
    for (const Case& c : cases) {
        WipeStream s = Keyed(Hex(c.key));
        Keystream(s, c.offset);
        EXPECT_EQ(Keystream(s, 16), Hex(c.stream)) << c.key << " at " << c.offset;
    }
    // The classic plaintext vectors: ciphertext = plaintext XOR keystream.
    struct Text {
        const char* key;
        const char* plain;
        const char* cipher;
    } texts[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
    };
    for (const Text& t : texts) {
        WipeStream s = Keyed(Bytes(t.key));
        std::vector<std::uint8_t> out = Bytes(t.plain);
        for (auto& b : out) b ^= s.NextWipeByte();
        EXPECT_EQ(out, Hex(t.cipher)) << t.key;
    }
}

TEST(WipeStream, RandomPassesAreConsecutiveKeystreamBytes) {
    WipeStream a = Keyed(Hex("0102030405060708"));
    WipeStream b = Keyed(Hex("0102030405060708"));
    std::vector<std::uint8_t> buf(37);
    EXPECT_TRUE(a.FillWipeBuffer(kDod3, 3, buf));
    EXPECT_EQ(buf, Keystream(b, 37));
    EXPECT_TRUE(a.FillWipeBuffer(kGutmann, 1, buf));
    EXPECT_EQ(buf, Keystream(b, 37));
    // A count of 0 writes nothing and still says random; constants draw nothing from the stream.
    EXPECT_TRUE(a.FillWipeBuffer(kDod7, 8, 0, buf.data()));
    EXPECT_FALSE(a.FillWipeBuffer(kSimple, 1, buf));
    EXPECT_EQ(a.NextWipeByte(), b.NextWipeByte());
}

TEST(WipeStream, PassTableOfTheFourMethods) {
    // Every listed pass of every method, and the unlisted ones around them, from the table as
    // written: "R" random, two hex digits a constant, six a pattern, "-" left untouched.
    const std::vector<std::string> gutmann = {
        "-", "R", "R", "R", "R", "55", "AA", "924924", "492492", "249249", "00", "11", "22", "33", "44", "55",
        "66", "77", "88", "99", "AA", "BB", "CC", "DD", "EE", "FF", "924924", "492492", "249249", "6DB6DB",
        "B6DB6D", "DB6DB6", "R", "R", "R", "R", "R", "-", "-"};
    const std::vector<std::string> table[] = {
        {"-", "00", "00", "00", "00"},                                 // Simple: 00 at every pass number
        {"-", "55", "AA", "R", "R", "-", "-"},                          // DoD 3
        {"-", "00", "FF", "00", "FF", "00", "FF", "R", "R", "-", "-"},  // DoD 7
        gutmann,
        {"-", "-", "-"},  // an index outside 0..3
    };
    const int methods[] = {kSimple, kDod3, kDod7, kGutmann, 7};
    const int passCounts[] = {1, 3, 7, 35, 1};
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(WipePassCount(methods[m]), passCounts[m]);
        for (std::size_t pass = 0; pass < table[m].size(); ++pass) {
            const std::string& want = table[m][pass];
            SCOPED_TRACE("method " + std::to_string(methods[m]) + " pass " + std::to_string(pass));
            WipeStream s = Keyed(Hex("0102030405060708"));
            std::vector<std::uint8_t> buf(8, 0x3C);
            const bool random = s.FillWipeBuffer(methods[m], static_cast<int>(pass), buf);
            if (want == "-") {
                EXPECT_FALSE(random);
                EXPECT_EQ(buf, std::vector<std::uint8_t>(8, 0x3C));
            } else if (want == "R") {
                EXPECT_TRUE(random);
                WipeStream ref = Keyed(Hex("0102030405060708"));
                EXPECT_EQ(buf, Keystream(ref, 8));
            } else {
                EXPECT_FALSE(random);
                const auto p = Hex(want.size() == 2 ? want + want + want : want);
                for (std::size_t i = 0; i < buf.size(); ++i) EXPECT_EQ(buf[i], p[i % 3]) << i;
            }
        }
    }
    EXPECT_STREQ(WipeMethodName(kSimple), "Simple 1-pass");
    EXPECT_STREQ(WipeMethodName(kDod3), "DoD 3-pass");
    EXPECT_STREQ(WipeMethodName(kDod7), "DoD 7-pass");
    EXPECT_STREQ(WipeMethodName(kGutmann), "Gutmann 35-pass");
}

TEST(WipeStream, PatternRestartsInEveryBufferAndShortBuffersTakeItsStart) {
    WipeStream s;
    std::vector<std::uint8_t> buf(512, 0);
    EXPECT_FALSE(s.FillWipeBuffer(kGutmann, 7, buf));  // 92 49 24
    EXPECT_EQ(buf[0], 0x92);
    EXPECT_EQ(buf[509], 0x24);
    EXPECT_EQ(buf[510], 0x92);
    EXPECT_EQ(buf[511], 0x49);
    // The units of one pass each start the pattern again at their offset 0.
    PassUnits units(s, kGutmann, 29, 512);  // 6D B6 DB
    std::vector<std::uint8_t> two(1024);
    units.take(two);
    EXPECT_EQ(two[510], 0x6D);
    EXPECT_EQ(two[511], 0xB6);
    EXPECT_EQ(two[512], 0x6D);
    EXPECT_EQ(two[513], 0xB6);
    for (std::size_t count : {1u, 2u}) {
        std::vector<std::uint8_t> small(4, 0);
        s.FillWipeBuffer(kGutmann, 8, count, small.data());  // 49 24 92
        const std::vector<std::uint8_t> want = count == 1 ? std::vector<std::uint8_t>{0x49, 0, 0, 0}
                                                          : std::vector<std::uint8_t>{0x49, 0x24, 0, 0};
        EXPECT_EQ(small, want);
    }
}

TEST(WipeStream, FinalPassReplaysExactlyAcrossManyRefills) {
    WipeStream s = Keyed(Hex("0506070809"));
    Keystream(s, 100);  // wherever an earlier wipe left it
    // A Gutmann wipe's last pass over 1000 units of 512 bytes, taken in uneven pieces.
    s.SaveWipeState();
    std::vector<std::uint8_t> written(1000 * 512);
    {
        PassUnits units(s, kGutmann, 35, 512);
        std::size_t at = 0;
        for (std::size_t piece : {512u, 1536u, 512u * 97u}) {
            units.take(std::span<std::uint8_t>(written).subspan(at, piece));
            at += piece;
        }
        units.take(std::span<std::uint8_t>(written).subspan(at));
    }
    // Every unit is fresh keystream: no two neighbours alike.
    for (std::size_t u = 1; u < 1000; ++u)
        ASSERT_NE(std::vector<std::uint8_t>(written.begin() + (u - 1) * 512, written.begin() + u * 512),
                  std::vector<std::uint8_t>(written.begin() + u * 512, written.begin() + (u + 1) * 512));
    s.RestoreWipeState();
    std::vector<std::uint8_t> replay(written.size());
    PassUnits again(s, kGutmann, 35, 512);
    for (std::size_t u = 0; u < 1000; ++u) again.take(std::span<std::uint8_t>(replay).subspan(u * 512, 512));
    EXPECT_EQ(replay, written);
}

TEST(WipeStream, TwoWipesContinueOneKeystream) {
    WipeStream s = Keyed(Hex("0102030405060708"));
    std::vector<std::uint8_t> first(64), second(64);
    PassUnits(s, kDod3, 3, 32).take(first);
    PassUnits(s, kDod3, 3, 32).take(second);
    EXPECT_NE(first, second);
    // They are one run of the keystream, the refill after each unit included.
    WipeStream ref = Keyed(Hex("0102030405060708"));
    const auto all = Keystream(ref, 32 * 6);
    EXPECT_EQ(first, std::vector<std::uint8_t>(all.begin(), all.begin() + 64));
    EXPECT_EQ(second, std::vector<std::uint8_t>(all.begin() + 96, all.begin() + 160));
}

TEST(WipeStream, SeedingTakesTheKeyFromTheSystemAndDropsTheFirstBytes) {
    WipeStream a, b;
    EXPECT_TRUE(a.SeedWipeStream());
    EXPECT_TRUE(b.SeedWipeStream());
    EXPECT_NE(Keystream(a, 32), Keystream(b, 32));
    // The program's stream is keyed once and then only advanced.
    WipeStream& p = ProgramWipeStream();
    EXPECT_EQ(&p, &ProgramWipeStream());
    std::vector<std::uint8_t> x(16), y(16);
    p.FillWipeBuffer(kDod7, 7, x);
    p.FillWipeBuffer(kDod7, 7, y);
    EXPECT_NE(x, y);
}

}  // namespace
}  // namespace tw::wipe
