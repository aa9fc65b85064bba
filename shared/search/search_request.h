// A search of either module as the search dialogs collect it: the text as typed, the bytes looked
// for, and the options. Checking of the typed text, the hex form of a text, and the upper-casing
// that case-insensitive searches apply to the pattern and to every block of searched data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw::search {

// How a case-insensitive search upper-cases: the FAT module folds only the ASCII letters a-z; the
// NTFS module folds the letters of the Windows-1252 code page.
enum class CaseFolding { Ascii, Windows1252 };

struct SearchRequest {
    std::string Text;         // as typed (for hex: the digits and blanks as typed)
    std::string Pattern;      // the bytes searched for, upper-cased unless CaseSensitive
    bool CaseSensitive = false;
    bool HexBytes = false;
    bool FirstOnly = true;
    bool Across = true;       // cluster searches: a match may run from one cluster into the next
    bool SearchSlack = false; // NTFS file and attribute searches
    int SearchIn = 0;         // NTFS file search: 0 data attributes only, 1 all attributes
    CaseFolding Folding = CaseFolding::Ascii;

    // Bytes kept from the end of one block for the next.
    std::size_t Carry() const { return Pattern.empty() ? 0 : Pattern.size() - 1; }
};

inline constexpr const char* kNoSearchString = "No search string entered.";
inline constexpr const char* kOddHexDigits =
    "You must enter an even number of hex digits to specify a whole number of bytes.";
// "\"g\" is not a valid hex digit." for the character that starts at `text[at]`.
std::string InvalidHexDigitText(std::string_view text, std::size_t at);
// A pattern that cannot fit the blocks a search looks at (a cluster search's clusters).
std::string PatternTooLongText(std::size_t maxBytes);

// What the Ok button of a search dialog says about the typed text, or nothing when it may close.
// `maxPatternBytes` (0: no limit) bounds the length of the bytes searched for.
std::optional<std::string> SearchStringProblem(std::string_view text, bool hexBytes, std::size_t maxPatternBytes = 0);

// The hex form that the "Hex bytes" box puts in the edit: every byte as two upper-case hex digits
// and a blank ("AB" -> "41 42 ").
std::string HexFormOf(std::string_view text);

// The request of a closed dialog: Pattern from Text (hex pairs, or the text's own bytes), hex
// forcing CaseSensitive, and upper-casing when not case-sensitive.
SearchRequest BuildSearchRequest(std::string text, bool caseSensitive, bool hexBytes, CaseFolding folding);

// The upper-casing table of a folding (byte -> upper-cased byte).
const std::array<std::uint8_t, 256>& FoldTable(CaseFolding folding);
void UpperCase(std::span<std::uint8_t> bytes, CaseFolding folding);

}  // namespace tw::search
