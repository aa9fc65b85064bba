#include "ntfs/engine/ntfs_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace tw::ntfs {
namespace {

class FormatFileTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// 2004-06-10 04:32:05 UTC as a FILETIME, plus milliseconds.
constexpr std::uint64_t kBase = (1086841925ull + 11644473600ull) * 10000000ull;

TEST_F(FormatFileTimeTest, Texts) {
    struct Case { std::uint64_t ft; const char* text; } cases[] = {
        {0, "0000-00-00  00:00:00.00"},
        {kBase, "2004-06-10  04:32:05.00"},
        {kBase + 234 * 10000, "2004-06-10  04:32:05.23"},
        {kBase + 5 * 10000, "2004-06-10  04:32:05.00"},
        {1, "1601-01-01  00:00:00.00"},
        {0x8000000000000000ull, "0000-00-00  00:00:00.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFileTime(c.ft), c.text) << c.ft;
}

// The listing's cached conversion gives FormatFileTime's text in zones whose offset changes in the
// middle of an hour of UTC, by half hours, or by leap seconds, for times around the changes, before
// 1970 and far ahead; one converter serves every time, as in a listing.
TEST(FileTimeTextTest, SameAsFormatFileTimeInEveryZone) {
    constexpr std::int64_t kUnixToFiletime = 11644473600;
    auto filetime = [&](std::int64_t unixSeconds, std::uint64_t fraction) {
        return std::uint64_t(unixSeconds + kUnixToFiletime) * 10000000ull + fraction;
    };
    const char* zones[] = {
        "UTC",
        "CET-1CEST,M3.5.0,M10.5.0/3",         // changes on a UTC hour
        "IST-5:30",                            // half an hour from UTC
        "LHST-10:30LHDT-11,M10.1.0,M4.1.0",    // changes by half an hour at 15:30 UTC
        "NST3:30NDT,M3.2.0,M11.1.0",           // changes at 05:30 UTC
        "right/UTC",                           // leap seconds, where the zone files are installed
    };
    // Unix seconds near changes of the zones above, and far from them.
    const std::int64_t around[] = {1711846800, 1729990800, 1728228600, 1712415600, 1710052200, 1483228800, -1000000000,
                                   -11644473600 + 86400, 32503680000};
    const char* saved = std::getenv("TZ");
    const std::string restore = saved ? saved : "";
    for (const char* zone : zones) {
        setenv("TZ", zone, 1);
        tzset();
        FileTimeText text;
        int compared = 0;
        for (std::int64_t centre : around)
            for (std::int64_t t = centre - 2 * 86400; t <= centre + 2 * 86400; t += 433) {
                const std::uint64_t ft = filetime(t, std::uint64_t(t & 0xFFFFF) * 7 % 10000000);
                std::string fast;
                text.Append(ft, fast);
                ASSERT_EQ(fast, FormatFileTime(ft)) << zone << " at " << t;
                ++compared;
            }
        std::string edge;
        text.Append(0, edge);
        text.Append(0x8000000000000000ull, edge);
        EXPECT_EQ(edge, FormatFileTime(0) + FormatFileTime(0x8000000000000000ull)) << zone;
        EXPECT_GT(compared, 3000) << zone;
    }
    if (saved) setenv("TZ", restore.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(Utf16Test, Conversions) {
    struct Case { std::vector<std::uint8_t> utf16; const char* utf8; } cases[] = {
        {{'A', 0, 'b', 0}, "Ab"},
        {{0xE9, 0x00}, "\xC3\xA9"},
        {{0x87, 0x65}, "\xE6\x96\x87"},
        {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},             // surrogate pair
        {{0x3D, 0xD8, 'x', 0}, "\xEF\xBF\xBDx"},                    // lone high surrogate
        {{0x00, 0xDE}, "\xEF\xBF\xBD"},                              // lone low surrogate
        {{0x3D, 0xD8}, "\xEF\xBF\xBD"},                              // high surrogate at the end
        {{'a', 0, 0, 0, 'b', 0}, "a"},                               // stops at a zero unit
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.utf16.data(), c.utf16.size() / 2), c.utf8);
}

TEST(CompareNamesTest, IgnoresCaseAcrossScripts) {
    EXPECT_EQ(CompareNamesIgnoreCase("readme.TXT", "README.txt"), 0);
    EXPECT_EQ(CompareNamesIgnoreCase("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"), 0);  // été / ÉTÉ
    EXPECT_EQ(CompareNamesIgnoreCase("\xD1\x84", "\xD0\xA4"), 0);                      // ф / Ф
    EXPECT_LT(CompareNamesIgnoreCase("abc", "ABD"), 0);
    EXPECT_LT(CompareNamesIgnoreCase("ab", "abc"), 0);
    EXPECT_GT(CompareNamesIgnoreCase("b", "A"), 0);
    // Beyond Latin, Greek and Cyrillic: Armenian, Georgian, Latin Extended-B, Deseret.
    EXPECT_EQ(CompareNamesIgnoreCase("\xD4\xB1\xD5\x80", "\xD5\xA1\xD5\xB0"), 0);            // ԱՀ / ահ
    EXPECT_EQ(CompareNamesIgnoreCase("\xE1\x82\xA0", "\xE2\xB4\x80"), 0);                      // Ⴀ / ⴀ
    EXPECT_EQ(CompareNamesIgnoreCase("\xC8\xA0x", "\xC6\x9EX"), 0);                              // Ƞx / ƞX
    EXPECT_EQ(CompareNamesIgnoreCase("\xF0\x90\x90\x80.txt", "\xF0\x90\x90\xA8.TXT"), 0);     // 𐐀 / 𐐨
    // Directory names sort as the view sorts them: by folded code point.
    EXPECT_LT(CompareNamesIgnoreCase("_x", "a"), 0);
}

}  // namespace
}  // namespace tw::ntfs
