// Case-insensitive comparison and matching of UTF-8 names for every script: simple Unicode case
// folding (one code point to one, as CaseFolding.txt's C and S mappings), the stand-in for the
// locale's case folding of Windows. No locale, no Qt: the engines and the filters use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::platform {

// The folded form of one code point (mostly its lower case: "Ä" gives "ä", "ẞ" gives "ß").
char32_t FoldCase(char32_t c);

// The next code point of a UTF-8 text from byte i, advancing i. A byte that starts no well-formed
// sequence comes back as U+DC00 + the byte (a value no valid text holds), so it stays distinct
// and is never folded.
char32_t NextCodePoint(std::string_view s, std::size_t& i);

// Appends the folded form of a UTF-8 text; malformed bytes are copied as they are.
void AppendFolded(std::string_view utf8, std::string& out);
std::string Folded(std::string_view utf8);

// True when the text holds only ASCII bytes (its folded form is its ASCII lower case).
bool IsAscii(std::string_view s);

// Orders two UTF-8 texts by their folded code points: negative, zero or positive.
int CompareFolded(std::string_view a, std::string_view b);

}  // namespace tw::platform
