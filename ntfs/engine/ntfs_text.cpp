#include "ntfs/engine/ntfs_text.h"

#include "platform/case_fold.h"
#include "platform/utf8.h"

#include <cstdio>
#include <ctime>

namespace tw::ntfs {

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

std::string IsoFileTime(std::uint64_t filetime) {
    if (filetime == 0 || filetime >= 0x8000000000000000ull) return {};
    constexpr std::int64_t kEpochDelta = 11644473600;  // seconds from 1601-01-01 to 1970-01-01
    const std::time_t t = static_cast<std::time_t>(static_cast<std::int64_t>(filetime / 10000000) - kEpochDelta);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07uZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<unsigned>(filetime % 10000000));
    return buf;
}

int CompareNamesIgnoreCase(const std::string& a, const std::string& b) { return platform::CompareFolded(a, b); }

}  // namespace tw::ntfs
