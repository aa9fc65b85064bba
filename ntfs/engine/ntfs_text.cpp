#include "ntfs/engine/ntfs_text.h"

#include <cstdio>
#include <ctime>

namespace tw::ntfs {

namespace {

void putUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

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
    for (std::size_t i = 0; i < chars; ++i) {
        std::uint32_t u = p[2 * i] | (std::uint32_t(p[2 * i + 1]) << 8);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < chars) {
            const std::uint32_t lo = p[2 * i + 2] | (std::uint32_t(p[2 * i + 3]) << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                putUtf8(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), out);
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        putUtf8(u, out);
    }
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
