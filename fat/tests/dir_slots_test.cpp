/*
 * Checks the helpers that decode raw 32-byte directory slots and the directory slack finder. The
 * slot helpers covered are short names, attribute letters, date and time text, long-name parts
 * across UTF-16 surrogates, first cluster and size, and the purged and end markers. Slots are
 * built byte by byte with shortSlot and longSlot, and whole directories from letter strings, so no
 * volume is involved.
 */
#include "fat/engine/dir_slots.h"
#include "fat/engine/dir_slack.h"

#include "fat/engine/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace tw::fat {
namespace {

// Exactly 11 bytes of name (8 name plus 3 extension, padded with blanks) and the attribute at
// offset 11; every other byte is zero, so times, first cluster and size all read as zero.
std::array<std::uint8_t, 32> shortSlot(const char* name11, std::uint8_t attr = 0x20) {
    std::array<std::uint8_t, 32> s{};
    std::memcpy(s.data(), name11, 11);
    s[11] = attr;
    return s;
}

// Blanks are dropped anywhere in the field ("A B     C" gives AB.C), a leading 0xE5 shows as '?',
// code page 437 bytes come out as UTF-8, and the dot entries get no added dot.
TEST(ShortName, JoinsNameAndExtensionWithoutBlanks) {
    struct Case { const char* field; const char* expected; } cases[] = {
        {"README  TXT", "README.TXT"},
        {"NOEXT      ", "NOEXT"},
        {"A B     C  ", "AB.C"},
        {"\xE5" "EADME  TXT", "?EADME.TXT"},
        {"\x81" "BER    DOC", "\xC3\xBC" "BER.DOC"},   // code page 437 0x81 is u-umlaut
        {"\xE2" "LPHA      ", "\xCE\x93" "LPHA"},        // 0xE2 is capital gamma
        {".          ", "."},
        {"..         ", ".."},
    };
    for (const auto& c : cases) EXPECT_EQ(ShortName(shortSlot(c.field)), c.expected) << c.field;
}

// The letters come in the order a d v s h r and stop at five. 0x3F has all six bits set, so it
// gives advsh and drops r, while 0x07 gives shr.
TEST(AttrLetters, FollowsTheFixedOrderAndKeepsFive) {
    struct Case { std::uint8_t attr; const char* expected; } cases[] = {
        {0x21, "ar"}, {0x10, "d"}, {0x08, "v"}, {0x28, "av"}, {0x07, "shr"}, {0x3F, "advsh"}, {0x00, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AttrLetters(c.attr), c.expected) << int(c.attr);
}

TEST(SlotTimes, TextForms) {
    auto s = shortSlot("A          ");
    std::span<std::uint8_t> v(s);
    // Packed as hours times 2048, minutes times 32 and seconds over two, so 15 here means 30
    // seconds. The date is years since 1980 times 512, plus month times 32, plus the day.
    const std::uint16_t time = 13 * 2048 + 45 * 32 + 15;  // 13:45:30
    const std::uint16_t date = (2003 - 1980) * 512 + 7 * 32 + 9;
    putLe16(v, slot::kCreatedTime, time);
    putLe16(v, slot::kCreatedDate, date);
    putLe16(v, slot::kModifiedTime, time);
    putLe16(v, slot::kModifiedDate, date);
    putLe16(v, slot::kAccessedDate, date);
    // The hundredths byte can add up to one second: 150 gives one more second and .50, and 100
    // gives one more second and .00.
    struct Case { std::uint8_t hundredths; const char* created; } cases[] = {
        {150, "2003-07-09  13:45:31.50"}, {7, "2003-07-09  13:45:30.07"}, {100, "2003-07-09  13:45:31.00"},
        {0, "2003-07-09  13:45:30.00"},
    };
    for (const auto& c : cases) {
        s[slot::kCreatedHundredths] = c.hundredths;
        EXPECT_EQ(CreatedText(s), c.created);
    }
    EXPECT_EQ(ModifiedText(s), "2003-07-09  13:45:30");
    EXPECT_EQ(AccessedText(s), "2003-07-09");
    // A slot with zero dates and times prints all-zero text rather than a 1980 date.
    auto zero = shortSlot("A          ");
    EXPECT_EQ(ModifiedText(zero), "0000-00-00  00:00:00");
    EXPECT_EQ(AccessedText(zero), "0000-00-00");
    EXPECT_EQ(CreatedText(zero), "0000-00-00  00:00:00.00");
}

// Sequence byte 0x41 and attribute 0x0F make a long-name slot. Its 13 UTF-16 units sit at the
// scattered offsets in kAt; after the text comes one zero unit and then 0xFFFF, so "abc" is a, b,
// c, 0 and nine 0xFFFF, and a 13-unit part has no zero.
std::array<std::uint8_t, 32> longSlot(std::u16string part) {
    std::array<std::uint8_t, 32> s;
    s.fill(0xFF);
    s[0] = 0x41;
    s[11] = 0x0F;
    static constexpr std::size_t kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t k = 0; k < 13; ++k) {
        char16_t u = k < part.size() ? part[k] : (k == part.size() ? 0 : 0xFFFF);
        s[kAt[k]] = static_cast<std::uint8_t>(u);
        s[kAt[k] + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return s;
}

TEST(LongNamePart, StopsAtTheFirstZeroOrTakesAllThirteen) {
    EXPECT_EQ(LongNamePart(longSlot(u"abc")), "abc");
    EXPECT_EQ(LongNamePart(longSlot(u"0123456789ABC")), "0123456789ABC");
    EXPECT_EQ(LongNamePart(longSlot(u"caf\u00E9")), "caf\xC3\xA9");
}

TEST(LongNamePart, SurrogatePairSplitOverTwoSlotsStaysWhole) {
    // U+1F600 as D83D DE00: the high half ends the first part, the low half begins the next.
    std::u16string name;
    // Parts are met last part first, so each one is put before what has been collected; the high
    // half that ends one part and the low half that starts the next meet only after both calls.
    PrependLongNamePart(longSlot(std::u16string(u"\xDE00") + u"x.txt"), name);    // second part, stored first
    PrependLongNamePart(longSlot(std::u16string(u"emoji name ") + u"\xD83D"), name);  // 12 units + high half
    EXPECT_EQ(Utf16ToUtf8(name), "emoji name \xF0\x9F\x98\x80x.txt");
    // A lone high surrogate becomes U+FFFD, bytes EF BF BD.
    EXPECT_EQ(Utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");  // lone surrogate
}

TEST(SlotNumbers, FirstClusterUsesBothWordsAndPurgedSlotIsExact) {
    auto s = shortSlot("A          ");
    std::span<std::uint8_t> v(s);
    putLe16(v, slot::kFirstClusterHigh, 0x0001);
    putLe16(v, slot::kFirstClusterLow, 0x0002);
    putLe32(v, slot::kFileSize, 0xFFFFFFFF);
    // The high word 1 and the low word 2 combine to 0x10002.
    EXPECT_EQ(SlotFirstCluster(s), 0x10002u);
    EXPECT_EQ(SlotSize(s), 0xFFFFFFFFu);

    std::array<std::uint8_t, 32> purged{};
    purged[0] = 0xE5;
    EXPECT_TRUE(IsPurgedSlot(purged));
    // Purged means 0xE5 followed by 31 zero bytes exactly; one nonzero byte, even the last, makes
    // the slot not purged.
    purged[31] = 1;
    EXPECT_FALSE(IsPurgedSlot(purged));
    std::array<std::uint8_t, 32> end{};
    EXPECT_TRUE(IsEndSlot(end));
}

}  // namespace
}  // namespace tw::fat

namespace tw::fat {
namespace {

// A directory of slots written as letters: L a live entry, D an erased entry, N an erased long-name
// slot, P a cleared erased slot (0xE5 and zeros), E the end marker with stale bytes behind it, Z a
// slot of zeros, "." a dot entry.
std::vector<std::uint8_t> Directory(const std::string& letters) {
    // Each letter adds one 32-byte slot. The default is STALE.TXT, so D, N and E keep their stale
    // name bytes after byte 0.
    std::vector<std::uint8_t> out;
    for (char c : letters) {
        std::array<std::uint8_t, 32> s = shortSlot("STALE   TXT");
        if (c == 'L') s = shortSlot("LIVE    TXT");
        if (c == '.') s = shortSlot(".          ", 0x10);
        if (c == 'D' || c == 'N') s[0] = 0xE5;
        if (c == 'N') s[11] = 0x0F;
        if (c == 'P') s.fill(0), s[0] = 0xE5;
        if (c == 'E') s[0] = 0;
        if (c == 'Z') s.fill(0);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// held is indexed by slot number and marks erased entries that undelete still needs. Each expected
// stretch is a first slot, a count and the byte to write. In "..LDEDZE" the marker at slot 4 and
// the D at 5 form {4, 2, 0}, the zero slot at 6 is skipped, and the marker at 7 gives {7, 1, 0}. A
// live entry past the marker, as in "LNELZ", is reported as a problem with no stretches.
TEST(DirectorySlack, SlotsNoEntryNeedsPastTheMarkerAndUnheldErasedOnes) {
    struct Case {
        const char* slots;
        std::vector<bool> held;
        std::vector<SlackSlots> expected;
        const char* problem;
    } cases[] = {
        {"..LDDLZZ", {false, false, false, true, true}, {}, ""},                         // held: what undelete needs
        {"..LNNLZZ", {}, {{3, 2, 0xE5}}, ""},                                           // long-name slots of no entry
        {"..LDEDZE", {false, false, false, true}, {{4, 2, 0x00}, {7, 1, 0x00}}, ""},    // past the marker all end as 0
        {"LPPZZ", {}, {}, ""},                                                          // cleared already
        {"LNELZ", {}, {}, "slot 3 lies past the end-of-directory marker but still reads as an entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        const DirectorySlack slack = FindDirectorySlack(Directory(c.slots), c.held);
        EXPECT_EQ(slack.problem, c.problem);
        ASSERT_EQ(slack.stretches.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(slack.stretches[i].first, c.expected[i].first);
            EXPECT_EQ(slack.stretches[i].count, c.expected[i].count);
            EXPECT_EQ(slack.stretches[i].mark, c.expected[i].mark);
        }
    }
    // A pass's data in cleared-slot form: the mark first, no attribute that reads as a long name.
    std::vector<std::uint8_t> run(64, 0x0F);
    // Over two slots of 0x0F, only byte 0 and the attribute byte 11 of each 32-byte slot change;
    // the other bytes, such as byte 1, keep their data.
    ShapeSlackSlots(run, 0xE5);
    EXPECT_EQ(run[0], 0xE5);
    EXPECT_EQ(run[32], 0xE5);
    EXPECT_EQ(run[11], 0);
    EXPECT_EQ(run[43], 0);
    EXPECT_EQ(run[1], 0x0F);
}

}  // namespace
}  // namespace tw::fat
