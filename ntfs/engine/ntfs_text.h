// Text forms of NTFS values: UTF-16 names as UTF-8, file times as local-time text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tw::ntfs {

// Appends `chars` UTF-16LE code units from `p` as UTF-8, stopping at the first zero unit. A lone
// surrogate becomes U+FFFD.
void AppendUtf16AsUtf8(const std::uint8_t* p, std::size_t chars, std::string& out);
std::string Utf16ToUtf8(const std::uint8_t* p, std::size_t chars);

// "YYYY-MM-DD  HH:MM:SS.cc" in local time; "0000-00-00  00:00:00.00" for 0 or a time that cannot be
// converted.
std::string FormatFileTime(std::uint64_t filetime);
// FormatFileTime's text appended to `out`, for the long runs of times of a listing. The local time
// zone's offset is looked up once per hour of UTC and kept in a small cache; an hour whose two ends
// do not agree on the offset, or whose local time the offset does not give exactly (a zone with leap
// seconds), is converted time by time as FormatFileTime does.
class FileTimeText {
public:
    void Append(std::uint64_t filetime, std::string& out);

private:
    struct Hour {
        std::int64_t hour = INT64_MIN;
        std::int64_t offset = 0;  // seconds east of UTC
        bool exact = false;
    };
    std::array<Hour, 64> hours_{};
};

// A FILETIME as ISO 8601 UTC with its 100-nanosecond part ("2024-01-02T03:04:05.1234567Z"); empty
// for none (0, or at or above 2^63).
std::string IsoFileTime(std::uint64_t filetime);

// Case-insensitive comparison of two UTF-8 names (simple case folding of every script), for the
// tree order.
int CompareNamesIgnoreCase(const std::string& a, const std::string& b);

}  // namespace tw::ntfs
