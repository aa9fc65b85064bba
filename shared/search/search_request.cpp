/*
 * Turns the search dialog's text into a SearchRequest. It checks the text for the problems the
 * dialog reports, converts hex text to bytes, and upper-cases the pattern through a fold table
 * when the search ignores case. The fold tables are built once per folding and shared, so the
 * pattern and PatternFinder's data compares go through the same table.
 */
#include "shared/search/search_request.h"

#include <algorithm>

namespace tw::search {
namespace {

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::array<std::uint8_t, 256> MakeTable(CaseFolding folding) {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
    // Every table maps ASCII a..z onto A..Z and leaves every other byte as itself before any
    // code-page additions.
    for (int b = 'a'; b <= 'z'; ++b) t[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b - 32);
    if (folding == CaseFolding::Windows1252) {
        // The lower-case letters of Windows-1252 and their capitals: à..þ (but ÷) take 0x20 off;
        // š, œ, ž and ÿ have their capitals elsewhere. ß and µ have none in the code page.
        for (int b = 0xE0; b <= 0xFE; ++b)
            if (b != 0xF7) t[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b - 0x20);
        t[0x9A] = 0x8A;
        t[0x9C] = 0x8C;
        t[0x9E] = 0x8E;
        t[0xFF] = 0x9F;
    }
    return t;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string InvalidHexDigitText(std::string_view text, std::size_t at) {
    // Quotes the whole UTF-8 character at `at`, clipped to the end of the text, so that a
    // multi-byte character is not cut in the message.
    const std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(text[at])), text.size() - at);
    return "\"" + std::string(text.substr(at, n)) + "\" is not a valid hex digit.";
}

std::string PatternTooLongText(std::size_t maxBytes) {
    return "The search string is longer than the " + std::to_string(maxBytes) +
           " bytes of one cluster, so it cannot be found.";
}

std::optional<std::string> SearchStringProblem(std::string_view text, bool hexBytes, std::size_t maxPatternBytes) {
    if (text.empty()) return std::string(kNoSearchString);
    std::size_t bytes = text.size();
    if (hexBytes) {
        std::size_t digits = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == ' ') continue;
            if (HexValue(c) < 0) return InvalidHexDigitText(text, i);
            ++digits;
        }
        // Blanks don't count as digits: "4D 5A" has four digits and gives two bytes, while "4D5"
        // is refused as odd.
        if (digits == 0 || digits % 2 != 0) return std::string(kOddHexDigits);
        bytes = digits / 2;
    }
    // A limit of 0 accepts any length.
    if (maxPatternBytes > 0 && bytes > maxPatternBytes) return PatternTooLongText(maxPatternBytes);
    return std::nullopt;
}

std::string HexFormOf(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        // Each byte becomes two upper-case digits and a blank, so "MZ" gives "4D 5A " with a
        // trailing blank.
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

SearchRequest BuildSearchRequest(std::string text, bool caseSensitive, bool hexBytes, CaseFolding folding) {
    SearchRequest r;
    r.HexBytes = hexBytes;
    // Hex bytes are matched exactly and never folded.
    r.CaseSensitive = caseSensitive || hexBytes;
    r.Folding = folding;
    if (hexBytes) {
        int high = -1;
        for (unsigned char c : text) {
            const int v = HexValue(c);
            if (v < 0) continue;  // blanks (the dialog refused anything else)
            if (high < 0) {
                high = v;
            } else {
                // Two digits make one byte, the first as the high nibble.
                r.Pattern.push_back(static_cast<char>(high * 16 + v));
                high = -1;
            }
        }
    } else {
        r.Pattern = text;
    }
    // The pattern is folded here so that PatternFinder can compare folded data bytes to it
    // directly; Text keeps the form as typed.
    if (!r.CaseSensitive) {
        UpperCase(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(r.Pattern.data()), r.Pattern.size()), folding);
    }
    r.Text = std::move(text);
    return r;
}

const std::array<std::uint8_t, 256>& FoldTable(CaseFolding folding) {
    // Function-local statics: each table is built on the first call and reused after that.
    static const std::array<std::uint8_t, 256> ascii = MakeTable(CaseFolding::Ascii);
    static const std::array<std::uint8_t, 256> ansi = MakeTable(CaseFolding::Windows1252);
    return folding == CaseFolding::Ascii ? ascii : ansi;
}

void UpperCase(std::span<std::uint8_t> bytes, CaseFolding folding) {
    const auto& t = FoldTable(folding);
    for (std::uint8_t& b : bytes) b = t[b];
}

}  // namespace tw::search
