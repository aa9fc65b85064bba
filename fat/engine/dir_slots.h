// Decoders of 32-byte directory slots, and the text forms of their names, attributes and times.
// Names come out as UTF-8: long names from UTF-16 (surrogate pairs joined), short names from
// code page 437.
#pragma once

#include "fat/engine/dir_slot_layout.h"

#include <cstdint>
#include <span>
#include <string>

namespace tw::fat {

using SlotView = std::span<const std::uint8_t, slot::kSize>;

// Pieces of one long name, in UTF-16 code units, gathered before converting to UTF-8 so that a
// surrogate pair split over two long-name slots stays whole.
void PrependLongNamePart(SlotView s, std::u16string& name);
std::string LongNamePart(SlotView s);
std::string Utf16ToUtf8(std::u16string_view text);  // unpaired surrogates become U+FFFD
void AppendUtf16AsUtf8(std::u16string_view text, std::string& out);
std::string Cp437ToUtf8(std::span<const std::uint8_t> bytes);

// The short name from the 11 bytes of name and extension: blanks and zeros dropped, "." before a
// non-empty extension, a leading 0xE5 (deleted mark) shown as "?".
// The same in code page 437 bytes (at most 12); returns how many.
std::size_t ShortNameBytes(std::span<const std::uint8_t, 11> field, std::uint8_t (&out)[12]);
std::string ShortNameFromField(std::span<const std::uint8_t, 11> field);
void AppendShortName(std::span<const std::uint8_t, 11> field, std::string& out);
std::string ShortName(SlotView s);

std::string AttrLetters(std::uint8_t attributes);  // "a" "d" "v" "s" "h" "r", in that order
void AppendAttrLetters(std::string& out, std::uint8_t attributes);
std::string AttrLetters(SlotView s);

// Text forms of FAT date and time words: "YYYY-MM-DD", "0000-00-00" for a zero date.
std::string DateText(std::uint16_t date);
// `extraSecond` (0 or 1) is the odd second that exFAT keeps beside the word.
std::string DateTimeText(std::uint16_t date, std::uint16_t time, unsigned extraSecond = 0);
// With hundredths; a hundredths byte of 100 or more carries one second.
std::string DateTimeHundredthsText(std::uint16_t date, std::uint16_t time, std::uint8_t hundredths);
// The same appended to `out`.
void AppendDateText(std::string& out, std::uint16_t date);
void AppendDateTimeText(std::string& out, std::uint16_t date, std::uint16_t time, unsigned extraSecond = 0);
void AppendDateTimeHundredthsText(std::string& out, std::uint16_t date, std::uint16_t time, std::uint8_t hundredths);

std::string CreatedText(SlotView s);
std::string AccessedText(SlotView s);
std::string ModifiedText(SlotView s);

std::uint32_t SlotFirstCluster(SlotView s);  // high word * 65536 + low word, on every FAT kind
std::uint32_t SlotSize(SlotView s);
std::uint8_t SlotAttributes(SlotView s);
bool IsEndSlot(SlotView s);
bool IsPurgedSlot(SlotView s);   // 0xE5 followed by 31 zero bytes
bool IsLongNameSlot(SlotView s); // attribute byte exactly 0x0F

}  // namespace tw::fat
