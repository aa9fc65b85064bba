// Simple case folding over every script, and the order and matching built on it.
#include "platform/case_fold.h"

#include <gtest/gtest.h>

namespace tw::platform {
namespace {

TEST(CaseFoldTest, FoldsLettersOfEveryScript) {
    struct Case { char32_t from, to; const char* what; } cases[] = {
        {U'A', U'a', "ASCII"},
        {U'a', U'a', "already folded"},
        {U'_', U'_', "no letter"},
        {0xC4, 0xE4, "Ä"},
        {0xDF, 0xDF, "ß has no one-letter fold"},
        {0x1E9E, 0xDF, "capital sharp s"},
        {0x178, 0xFF, "Ÿ"},
        {0x100, 0x101, "Ā, a pair run"},
        {0x101, 0x101, "ā, the second of a pair"},
        {0x130, 0x130, "dotted capital I folds only in Turkic rules"},
        {0x1C5, 0x1C6, "title case ǅ"},
        {0x3A3, 0x3C3, "Σ"},
        {0x3C2, 0x3C3, "final ς"},
        {0x401, 0x451, "Ё"},
        {0x53B, 0x56B, "Armenian"},
        {0x10A0, 0x2D00, "Georgian"},
        {0x13F8, 0x13F0, "Cherokee small letter"},
        {0x212A, U'k', "Kelvin sign"},
        {0xFF21, 0xFF41, "full-width A"},
        {0x10400, 0x10428, "Deseret, outside the BMP"},
        {0x1E921, 0x1E943, "Adlam"},
        {0x10FFFF, 0x10FFFF, "last code point"},
    };
    for (const Case& c : cases) EXPECT_EQ(FoldCase(c.from), c.to) << c.what;
}

TEST(CaseFoldTest, ComparesFoldedCodePoints) {
    struct Case { const char* a; const char* b; int sign; } cases[] = {
        {"readme.TXT", "README.txt", 0},
        {"\xC3\x84rger.txt", "\xC3\xA4RGER.TXT", 0},                 // Ärger / äRGER
        {"\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB", "\xD1\x84\xD0\x90\xD0\x99\xD0\x9B", 0},  // Файл / фАЙЛ
        {"\xCE\xA3\xCE\xBF\xCF\x86", "\xCF\x83\xCE\x9F\xCE\xA6", 0},  // Σοφ / σΟΦ
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", 0},                  // Deseret capital / small
        {"abc", "ABD", -1},
        {"ab", "abc", -1},
        {"b", "A", 1},
        {"z", "\xC3\xA4", -1},                                        // z before ä (code point order)
        {"\xC3\xA9", "F", 1},
        {"a\x80", "A\x80", 0},                                        // malformed bytes compare as themselves
        {"a\x80", "a\x81", -1},
    };
    for (const Case& c : cases) {
        const int r = CompareFolded(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        const int back = CompareFolded(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " / " << c.a;
    }
}

TEST(CaseFoldTest, FoldedTextsOrderAsTheirComparison) {
    EXPECT_EQ(Folded("\xC3\x84RGER.Txt"), "\xC3\xA4rger.txt");
    EXPECT_EQ(Folded("\xE2\x84\xAA"), "k");  // Kelvin sign, three bytes to one
    EXPECT_EQ(Folded("bad \xC3 byte"), "bad \xC3 byte");
    EXPECT_TRUE(IsAscii("plain.txt"));
    EXPECT_FALSE(IsAscii("\xC3\xA4"));
    const char* texts[] = {"Zeta", "\xC3\xA4rger", "\xC3\x84pfel", "apple", "\xD0\xAF", "\xD1\x8F\xD0\xB1", "_x", "1"};
    for (const char* a : texts)
        for (const char* b : texts) {
            const int byFold = Folded(a).compare(Folded(b));
            const int direct = CompareFolded(a, b);
            EXPECT_EQ((byFold > 0) - (byFold < 0), (direct > 0) - (direct < 0)) << a << " / " << b;
        }
}

}  // namespace
}  // namespace tw::platform
