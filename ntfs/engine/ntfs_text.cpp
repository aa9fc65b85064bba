#include "ntfs/engine/ntfs_text.h"

#include "platform/utf8.h"

#include <cstdio>
#include <ctime>

namespace tw::ntfs {

namespace {

// Next code point of a UTF-8 text; malformed bytes come back one by one as themselves.
std::uint32_t nextCodePoint(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    if (b >= 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        std::uint32_t cp = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
        i += 4;
        return cp;
    }
    if (b >= 0xE0 && cont(i + 1) && cont(i + 2)) {
        std::uint32_t cp = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
        i += 3;
        return cp;
    }
    if (b >= 0xC0 && cont(i + 1)) {
        std::uint32_t cp = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
        i += 2;
        return cp;
    }
    ++i;
    return b;
}

std::uint32_t foldCase(std::uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c < 0x80) return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;             // Latin-1
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138) {           // Latin Extended-A pairs
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
        return c & ~1u;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;           // Greek
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;                         // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

}  // namespace

void AppendUtf16AsUtf8(const std::uint8_t* p, std::size_t chars, std::string& out) {
    platform::AppendUtf16AsUtf8(
        chars, [p](std::size_t i) { return char32_t(p[2 * i] | (std::uint32_t(p[2 * i + 1]) << 8)); }, out, true);
}

std::string Utf16ToUtf8(const std::uint8_t* p, std::size_t chars) {
    std::string s;
    AppendUtf16AsUtf8(p, chars, s);
    return s;
}

std::string FormatFileTime(std::uint64_t filetime) {
    static const std::string kZero = "0000-00-00  00:00:00.00";
    // Times at or above 2^63 are refused by the Windows conversion as well.
    if (filetime == 0 || filetime >= 0x8000000000000000ull) return kZero;
    constexpr std::int64_t kEpochDelta = 11644473600;  // seconds from 1601-01-01 to 1970-01-01
    const std::int64_t secs = static_cast<std::int64_t>(filetime / 10000000) - kEpochDelta;
    const unsigned centis = static_cast<unsigned>((filetime / 10000) % 1000) / 10;
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return kZero;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d  %02d:%02d:%02d.%02u", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, centis);
    return buf;
}

int CompareNamesIgnoreCase(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t ca = foldCase(nextCodePoint(a, i));
        const std::uint32_t cb = foldCase(nextCodePoint(b, j));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace tw::ntfs
