/*
 * Case folding of UTF-8 text for comparing names. NextCodePoint decodes one code point or one
 * malformed byte; FoldCase maps it by ASCII arithmetic or by a binary search over the compiled-in
 * kFoldRuns. AppendFolded and CompareFolded walk whole texts with both, with a byte-wise shortcut
 * for ASCII.
 */
#include "platform/case_fold.h"

#include "platform/utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tw::platform {

namespace {

// A run folds each c in first..last whose distance from first is a multiple of stride, by adding
// delta. With first 0x100, last 0x104, stride 2 and delta 1, 0x102 gives 0x103 and 0x101 stays.
struct FoldRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint8_t stride;
};

// Must be sorted by first, without overlaps: FoldCase binary-searches it and checks only one run.
constexpr FoldRun kFoldRuns[] = {
#include "platform/case_fold_table.inc"
};

constexpr bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

char32_t foldAscii(unsigned char b) { return (b >= 'A' && b <= 'Z') ? char32_t(b + 32) : char32_t(b); }

}  // namespace

char32_t FoldCase(char32_t c) {
    if (c < 0x80) return foldAscii(static_cast<unsigned char>(c));
    // The run before upper_bound's result is the last one starting at or below c.
    const auto it = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), c,
                                     [](char32_t v, const FoldRun& r) { return v < r.first; });
    if (it == std::begin(kFoldRuns)) return c;
    const FoldRun& r = *std::prev(it);
    if (c > r.last || (c - r.first) % r.stride != 0) return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta);
}

char32_t NextCodePoint(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    const std::size_t left = s.size() - i;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    char32_t cp = 0;
    std::size_t len = 0;
    if (b >= 0xC2 && b <= 0xDF && left >= 2 && isCont(at(1))) {
        cp = (char32_t(b & 0x1F) << 6) | (at(1) & 0x3F);
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && left >= 3 && isCont(at(1)) && isCont(at(2))) {
        cp = (char32_t(b & 0x0F) << 12) | (char32_t(at(1) & 0x3F) << 6) | (at(2) & 0x3F);
        // Overlong forms below U+0800 and encoded surrogates count as malformed.
        len = (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ? 3 : 0;
    } else if (b >= 0xF0 && b <= 0xF4 && left >= 4 && isCont(at(1)) && isCont(at(2)) && isCont(at(3))) {
        cp = (char32_t(b & 0x07) << 18) | (char32_t(at(1) & 0x3F) << 12) | (char32_t(at(2) & 0x3F) << 6) | (at(3) & 0x3F);
        len = (cp >= 0x10000 && cp <= 0x10FFFF) ? 4 : 0;
    }
    // Only the lead byte is consumed, so E2 28 gives U+DCE2 and then '('.
    if (len == 0) {
        ++i;
        return 0xDC00 + b;
    }
    i += len;
    return cp;
}

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void AppendFolded(std::string_view s, std::string& out) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(foldAscii(b)));
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t cp = NextCodePoint(s, i);
        // The byte is copied raw rather than re-encoded as U+DCxx, so malformed input comes
        // through folding byte for byte.
        if (cp >= 0xDC80 && cp <= 0xDCFF && i == start + 1) {
            out.push_back(s[start]);  // a malformed byte stays as it is
            continue;
        }
        AppendUtf8(out, FoldCase(cp));
    }
}

std::string Folded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    AppendFolded(s, out);
    return out;
}

int CompareFolded(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[j]);
        char32_t ca, cb;
        // Otherwise both sides decode whole code points, which also handles an ASCII byte facing a
        // multi-byte one.
        if ((x | y) < 0x80) {
            ca = foldAscii(x);
            cb = foldAscii(y);
            ++i;
            ++j;
        } else {
            ca = FoldCase(NextCodePoint(a, i));
            cb = FoldCase(NextCodePoint(b, j));
        }
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // A folded prefix sorts first: "ab" before "abc".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace tw::platform
