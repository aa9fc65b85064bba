/*
 * Decodes the fields of 32-byte FAT directory slots into text and numbers: names to UTF-8,
 * attribute bytes to letters, date and time words to fixed-width text, and the first cluster, size
 * and kind of a slot from its raw bytes. A long name is built by putting each long-name slot's
 * UTF-16 piece in front of those already gathered, then converting once. Short names go through
 * ShortNameBytes and the code page 437 table. Most functions come in pairs: a form that returns a
 * string wraps an Append form, so a caller can build one line in a single buffer.
 */
#include "fat/engine/dir_slots.h"

#include "fat/engine/byte_order.h"
#include "platform/utf8.h"

#include <algorithm>
#include <array>

namespace tw::fat {
namespace {

// Code page 437, bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Every field of a FAT date or time is below 100, so two digits always hold it.
void appendTwoDigits(std::string& out, unsigned v) {
    // Taking v / 10 % 10 keeps the output at two characters even for a value of 100 or more: 123
    // is written as "23".
    const char two[2] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
    out.append(two, 2);
}

void appendDate(std::string& out, std::uint16_t date) {
    // A zero word is written as zeros; decoding it would give "1980-00-00".
    if (date == 0) {
        out += "0000-00-00";
        return;
    }
    // Worked example: the word 0x4A21 has 37 in its top seven bits (year 2017), 1 in bits 5 to 8
    // (month) and 1 in its low five bits (day), giving "2017-01-01". Month and day are not
    // range-checked, so a damaged word prints whatever its bits hold.
    const unsigned year = 1980u + (date >> 9);  // 1980 to 2107
    const char text[5] = {static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
                          static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10), '-'};
    out.append(text, 5);
    appendTwoDigits(out, (date >> 5) & 15u);
    out.push_back('-');
    appendTwoDigits(out, date & 31u);
}

void appendTime(std::string& out, std::uint16_t time, unsigned extraSecond) {
    appendTwoDigits(out, time >> 11);
    out.push_back(':');
    appendTwoDigits(out, (time >> 5) & 63u);
    out.push_back(':');
    // The low five bits count two-second steps, so they are doubled before the extra second is
    // added: a field of 29 with extraSecond 1 gives "59". Hours come from the top five bits and
    // minutes from the next six.
    appendTwoDigits(out, (time & 31u) * 2u + extraSecond);
}

}  // namespace

// A slot holds up to 13 UTF-16 units in three pieces of 5, 6 and 2 units. Reading stops at the
// first zero unit. The piece goes in front of `name`, so calling this for each long-name slot in
// directory order puts the later piece first and builds the whole name in order.
void PrependLongNamePart(SlotView s, std::u16string& name) {
    static constexpr std::size_t kPieces[3][2] = {
        {slot::kLongPart1, 5}, {slot::kLongPart2, 6}, {slot::kLongPart3, 2}};
    char16_t part[slot::kLongNameChars];
    std::size_t n = 0;
    for (const auto& piece : kPieces) {
        for (std::size_t k = 0; k < piece[1]; ++k) {
            auto c = static_cast<char16_t>(le16(s, piece[0] + 2 * k));
            // The goto leaves both loops at once; every unit before the zero is kept, and a slot
            // with no zero gives all of its units.
            if (c == 0) goto done;
            part[n++] = c;
        }
    }
done:
    name.insert(0, part, n);
}

std::string LongNamePart(SlotView s) {
    std::u16string part;
    PrependLongNamePart(s, part);
    return Utf16ToUtf8(part);
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // One byte per unit is the least the result can need, so this avoids early regrowth without
    // over-reserving.
    out.reserve(text.size());
    AppendUtf16AsUtf8(text, out);
    return out;
}

void AppendUtf16AsUtf8(std::u16string_view text, std::string& out) {
    // Each UTF-16 unit is handed over separately, widened to char32_t; the platform routine
    // receives the whole sequence, so it can see the second unit of a surrogate pair.
    platform::AppendUtf16AsUtf8(text.size(), [&](std::size_t i) { return char32_t{text[i]}; }, out, false);
}

std::string Cp437ToUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Bytes below 0x80 are the same code points in code page 437 and Unicode. Higher bytes index
    // the table at b - 0x80.
    for (std::uint8_t b : bytes) platform::AppendUtf8(out, b < 0x80 ? char32_t{b} : char32_t{kCp437High[b - 0x80]});
    return out;
}

// Blanks and zero bytes are dropped wherever they stand, not only at the end. Example: "README
// TXT" gives "README.TXT", 10 bytes. At most 8 + 1 + 3 = 12 bytes are written, which is exactly
// the size of `kept`.
std::size_t ShortNameBytes(std::span<const std::uint8_t, 11> field, std::uint8_t (&kept)[12]) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < 8; ++i)
        if (field[i] != ' ' && field[i] != 0) kept[n++] = field[i];
    bool hasExtension = false;
    // Whether any extension byte survives is decided first, so the dot is written only before a
    // non-empty extension.
    for (std::size_t i = 8; i < 11; ++i) hasExtension |= field[i] != ' ' && field[i] != 0;
    if (hasExtension) {
        kept[n++] = '.';
        for (std::size_t i = 8; i < 11; ++i)
            if (field[i] != ' ' && field[i] != 0) kept[n++] = field[i];
    }
    // The raw first byte is tested, not kept[0]. A deleted entry's first character is shown as
    // '?'.
    if (field[0] == slot::kDeletedMark && n > 0) kept[0] = '?';
    return n;
}

std::string ShortNameFromField(std::span<const std::uint8_t, 11> field) {
    std::string out;
    AppendShortName(field, out);
    return out;
}

void AppendShortName(std::span<const std::uint8_t, 11> field, std::string& out) {
    std::uint8_t kept[12];
    const std::size_t n = ShortNameBytes(field, kept);
    // This is the same mapping as Cp437ToUtf8, written straight into `out` from the kept bytes.
    for (std::size_t i = 0; i < n; ++i)
        platform::AppendUtf8(out, kept[i] < 0x80 ? char32_t{kept[i]} : char32_t{kCp437High[kept[i] - 0x80]});
}

// The first 11 bytes of a slot hold the name and the extension.
std::string ShortName(SlotView s) { return ShortNameFromField(s.subspan<0, 11>()); }

std::string AttrLetters(std::uint8_t a) {
    std::string out;
    AppendAttrLetters(out, a);
    return out;
}

void AppendAttrLetters(std::string& out, std::uint8_t a) {
    char letters[6];
    std::size_t n = 0;
    if (a & slot::kAttrArchive) letters[n++] = 'a';
    if (a & slot::kAttrDirectory) letters[n++] = 'd';
    if (a & slot::kAttrVolume) letters[n++] = 'v';
    if (a & slot::kAttrSystem) letters[n++] = 's';
    if (a & slot::kAttrHidden) letters[n++] = 'h';
    if (a & slot::kAttrReadOnly) letters[n++] = 'r';
    // If all six attribute bits are set, only the first five letters, "advsh", are written.
    out.append(letters, std::min<std::size_t>(n, 5));
}

std::string AttrLetters(SlotView s) { return AttrLetters(SlotAttributes(s)); }

std::string DateText(std::uint16_t date) {
    std::string out;
    appendDate(out, date);
    return out;
}

std::string DateTimeText(std::uint16_t date, std::uint16_t time, unsigned extraSecond) {
    std::string out;
    // "YYYY-MM-DD  HH:MM:SS" is 10 + 2 + 8 = 20 characters.
    out.reserve(20);
    AppendDateTimeText(out, date, time, extraSecond);
    return out;
}

std::string DateTimeHundredthsText(std::uint16_t date, std::uint16_t time, std::uint8_t hundredths) {
    std::string out;
    // This is 20 characters plus ".hh".
    out.reserve(23);
    AppendDateTimeHundredthsText(out, date, time, hundredths);
    return out;
}

void AppendDateText(std::string& out, std::uint16_t date) { appendDate(out, date); }

void AppendDateTimeText(std::string& out, std::uint16_t date, std::uint16_t time, unsigned extraSecond) {
    appendDate(out, date);
    out += "  ";
    appendTime(out, time, extraSecond);
}

void AppendDateTimeHundredthsText(std::string& out, std::uint16_t date, std::uint16_t time, std::uint8_t hundredths) {
    appendDate(out, date);
    out += "  ";
    // Example: a hundredths byte of 150 adds one second and prints ".50". A byte of 255 adds one
    // second and prints ".55".
    appendTime(out, time, hundredths >= 100 ? 1 : 0);
    out.push_back('.');
    appendTwoDigits(out, hundredths % 100u);
}

std::string CreatedText(SlotView s) {
    return DateTimeHundredthsText(le16(s, slot::kCreatedDate), le16(s, slot::kCreatedTime),
                                  le8(s, slot::kCreatedHundredths));
}
std::string AccessedText(SlotView s) { return DateText(le16(s, slot::kAccessedDate)); }
std::string ModifiedText(SlotView s) {
    return DateTimeText(le16(s, slot::kModifiedDate), le16(s, slot::kModifiedTime));
}

std::uint32_t SlotFirstCluster(SlotView s) {
    return (static_cast<std::uint32_t>(le16(s, slot::kFirstClusterHigh)) << 16) | le16(s, slot::kFirstClusterLow);
}
std::uint32_t SlotSize(SlotView s) { return le32(s, slot::kFileSize); }
std::uint8_t SlotAttributes(SlotView s) { return s[slot::kAttributes]; }
bool IsEndSlot(SlotView s) { return s[0] == slot::kEndMark; }
bool IsPurgedSlot(SlotView s) {
    // A slot counts as purged only when every byte after the deleted mark is zero. A deleted slot
    // that still holds data is not purged.
    if (s[0] != slot::kDeletedMark) return false;
    for (std::size_t i = 1; i < slot::kSize; ++i)
        if (s[i] != 0) return false;
    return true;
}
// This is an equality test, not a mask, so a short entry whose other attribute bits are also set
// is not taken as a long-name slot.
bool IsLongNameSlot(SlotView s) { return s[slot::kAttributes] == slot::kLongNameAttributes; }

}  // namespace tw::fat
