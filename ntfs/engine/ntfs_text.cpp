/*
 * Turns NTFS values into text: UTF-16LE names become UTF-8 through the platform converter, and
 * FILETIMEs (100-nanosecond ticks counted from 1601) become local "YYYY-MM-DD  HH:MM:SS.cc" text
 * or ISO 8601 UTC text. FormatFileTime asks localtime_r about each time. FileTimeText keeps one
 * UTC offset per UTC hour in a 64-slot cache and builds the date itself with civilFromDays, going
 * back to FormatFileTime for any hour that one offset cannot give exactly.
 */
#include "ntfs/engine/ntfs_text.h"

#include "platform/case_fold.h"
#include "platform/utf8.h"

#include <cstdio>
#include <ctime>
#include <string_view>

namespace tw::ntfs {

void AppendUtf16AsUtf8(const std::uint8_t* p, std::size_t chars, std::string& out) {
    // Code unit i is built from byte 2i (low) and byte 2i + 1 (high), so `p` needs 2 * chars
    // readable bytes.
    platform::AppendUtf16AsUtf8(
        chars, [p](std::size_t i) { return char32_t(p[2 * i] | (std::uint32_t(p[2 * i + 1]) << 8)); }, out, true);
}

std::string Utf16ToUtf8(const std::uint8_t* p, std::size_t chars) {
    std::string s;
    AppendUtf16AsUtf8(p, chars, s);
    return s;
}

namespace {

// Same layout as appendTime's output, with two spaces between date and time.
constexpr std::string_view kZeroTime = "0000-00-00  00:00:00.00";
constexpr std::int64_t kEpochDelta = 11644473600;  // seconds from 1601-01-01 to 1970-01-01

// Times at or above 2^63 are refused by the Windows conversion as well.
bool convertible(std::uint64_t filetime) { return filetime != 0 && filetime < 0x8000000000000000ull; }

// Writes v as `width` decimal digits, zero-padded, ending before `end`; returns where they begin.
char* putDigits(char* end, std::int64_t v, int width) {
    // The do-while writes at least one digit even for v = 0, and goes on past `width` while digits
    // remain: v = 12345 with width 4 writes all five.
    do {
        *--end = char('0' + v % 10);
        v /= 10;
    } while (--width > 0 || v > 0);
    return end;
}

void appendTime(std::string& out, std::int64_t year, int month, int day, int hour, int minute, int second, unsigned centis) {
    // "YYYY-MM-DD  HH:MM:SS.cc", the year with more digits where it needs them.
    char buf[40];
    char* const end = buf + sizeof buf;
    // Built backwards from the end of buf, so the year, written last, takes as many digits as it
    // needs; the 19 fixed characters plus at most 19 digits of an int64 fit in 40 bytes.
    char* p = putDigits(end, centis, 2);
    *--p = '.';
    p = putDigits(p, second, 2);
    *--p = ':';
    p = putDigits(p, minute, 2);
    *--p = ':';
    p = putDigits(p, hour, 2);
    *--p = ' ';
    *--p = ' ';
    p = putDigits(p, day, 2);
    *--p = '-';
    p = putDigits(p, month, 2);
    *--p = '-';
    p = putDigits(p, year, 4);
    out.append(p, std::size_t(end - p));
}

// The civil date of a day count from 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    // Moves the origin to a 1 March so that each year ends with its leap day, and counts in eras
    // of 146097 days (400 years); the era uses floor division so that days before the origin fall
    // in the right era.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Year of era, 0..399, after taking out the leap days of every 4, 100 and 400 years. Trace for
    // z = 0: doe 135080, yoe 369, doy 306, mp 10, giving 1970-01-01.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March; mp 10 and 11 are January and February, which belong to the next
    // civil year, hence the + (m <= 2).
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// True only when adding `offset` to `secs` and converting with civilFromDays gives exactly the
// fields localtime_r produced; any mismatch, such as a zone that counts leap seconds, makes the
// hour inexact.
bool sameAsOffset(std::int64_t secs, std::int64_t offset, const std::tm& tm) {
    const std::int64_t local = secs + offset;
    // Floor division: local = -1 gives days = -1 and sod = 86399, not day 0 and a negative second.
    const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const std::int64_t sod = local - days * 86400;
    std::int64_t y;
    int m, d;
    civilFromDays(days, y, m, d);
    return y == tm.tm_year + 1900 && m == tm.tm_mon + 1 && d == tm.tm_mday && sod / 3600 == tm.tm_hour &&
           sod / 60 % 60 == tm.tm_min && sod % 60 == tm.tm_sec;
}

}  // namespace

std::string FormatFileTime(std::uint64_t filetime) {
    if (!convertible(filetime)) return std::string(kZeroTime);
    const std::int64_t secs = static_cast<std::int64_t>(filetime / 10000000) - kEpochDelta;
    // filetime / 10000 is milliseconds; the milliseconds within the second divided by 10 are
    // centiseconds, truncated: ticks ending 1234567 give 123 ms, then 12.
    const unsigned centis = static_cast<unsigned>((filetime / 10000) % 1000) / 10;
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::string(kZeroTime);
    std::string out;
    appendTime(out, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, centis);
    return out;
}

void FileTimeText::Append(std::uint64_t filetime, std::string& out) {
    if (!convertible(filetime)) {
        out += kZeroTime;
        return;
    }
    const std::int64_t secs = static_cast<std::int64_t>(filetime / 10000000) - kEpochDelta;
    // Floor division again, so a time before 1970 lands in the hour that holds it.
    const std::int64_t hour = (secs >= 0 ? secs : secs - 3599) / 3600;
    // The slot is the hour modulo 64; a negative hour cast to size_t still lands in a consistent
    // slot, because 2^64 is a multiple of 64. Two hours 64 apart share a slot and evict each
    // other.
    Hour& h = hours_[std::size_t(hour) % hours_.size()];
    if (h.hour != hour) {
        h.hour = hour;
        h.exact = false;
        const std::time_t first = static_cast<std::time_t>(hour * 3600), last = first + 3599;
        std::tm a{}, b{};
        // A change of offset inside the hour shows as different tm_gmtoff values at its two ends;
        // both ends must also pass sameAsOffset.
        if (localtime_r(&first, &a) && localtime_r(&last, &b) && a.tm_gmtoff == b.tm_gmtoff &&
            sameAsOffset(first, a.tm_gmtoff, a) && sameAsOffset(last, b.tm_gmtoff, b)) {
            h.exact = true;
            h.offset = a.tm_gmtoff;
        }
    }
    // An inexact hour stays cached as inexact, so its lookup is not repeated, but each of its
    // times is converted in full.
    if (!h.exact) {
        out += FormatFileTime(filetime);
        return;
    }
    const unsigned centis = static_cast<unsigned>((filetime / 10000) % 1000) / 10;
    const std::int64_t local = secs + h.offset;
    const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const std::int64_t sod = local - days * 86400;
    std::int64_t y;
    int m, d;
    civilFromDays(days, y, m, d);
    appendTime(out, y, m, d, int(sod / 3600), int(sod / 60 % 60), int(sod % 60), centis);
}

std::string IsoFileTime(std::uint64_t filetime) {
    // Uses gmtime_r, so no local zone is involved; the seven-digit fraction is the remaining
    // 100-nanosecond ticks, printed without rounding.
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
