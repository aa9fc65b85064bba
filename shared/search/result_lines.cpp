/*
 * Formats the results window's "Searching for" and "Found at" lines, and reads a "Found at" line
 * back into a LocatedItem. After the shared prefix comes a zero-padded hex offset, then either "
 * in cluster " and a decimal number, or " in " and a path; an NTFS path is followed by a colon and
 * an attribute index.
 */
#include "shared/search/result_lines.h"

#include <cinttypes>
#include <cstdio>

namespace tw::search {
namespace {

constexpr std::string_view kFoundAt = "Found at hex offset ";
constexpr std::string_view kInCluster = " in cluster ";
constexpr std::string_view kIn = " in ";

std::string Hex(std::uint64_t v, int digits) {
    char buf[32];
    // Upper-case hex padded with zeros to at least `digits`: Hex(0x1A, 4) gives "001A", and wider
    // values keep all their digits.
    std::snprintf(buf, sizeof buf, "%0*" PRIX64, digits, v);
    return buf;
}

bool ReadHex(std::string_view s, std::uint64_t* v) {
    // More than 16 hex digits would overflow 64 bits, so such text is refused.
    if (s.empty() || s.size() > 16) return false;
    std::uint64_t x = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        x = x * 16 + static_cast<std::uint64_t>(d);
    }
    *v = x;
    return true;
}

bool ReadDecimal(std::string_view s, std::int64_t* v) {
    // At most 18 digits, so x stays below 10^18 and cannot overflow the signed 64-bit value.
    if (s.empty() || s.size() > 18) return false;
    std::int64_t x = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        x = x * 10 + (c - '0');
    }
    *v = x;
    return true;
}

}  // namespace

std::string SearchingForLine(std::string_view text) { return "Searching for: \"" + std::string(text) + "\""; }

std::string FatFileFoundLine(std::uint64_t offset, std::string_view fullPath) {
    return std::string(kFoundAt) + Hex(offset, 8) + std::string(kIn) + std::string(fullPath);
}

std::string NtfsAttributeFoundLine(std::uint64_t offset, std::string_view fullPath, int index) {
    return std::string(kFoundAt) + Hex(offset, 10) + std::string(kIn) + std::string(fullPath) + ":" +
           std::to_string(index);
}

std::string ClusterFoundLine(std::uint64_t offset, std::int64_t cluster) {
    return std::string(kFoundAt) + Hex(offset, 4) + std::string(kInCluster) + std::to_string(cluster);
}

std::string ClusterBoundaryFoundLine(std::uint64_t offsetInPrevious, std::int64_t previous, std::int64_t current) {
    return ClusterFoundLine(offsetInPrevious, previous) + " and into start of cluster " + std::to_string(current);
}

// Only the first five characters are compared, whereas ParseFoundLine needs the whole prefix.
bool IsFoundLine(std::string_view line) { return line.substr(0, 5) == "Found"; }

std::optional<LocatedItem> ParseFoundLine(std::string_view line, LineModule module) {
    if (line.substr(0, kFoundAt.size()) != kFoundAt) return std::nullopt;
    // The hex offset runs from character 21 to the next blank: 4 digits in a cluster line, 8 in
    // a FAT file line, 10 in an NTFS line (more only where the value needs them).
    std::string_view rest = line.substr(kFoundAt.size());
    const std::size_t blank = rest.find(' ');
    LocatedItem item;
    if (blank == std::string_view::npos || !ReadHex(rest.substr(0, blank), &item.offset)) return std::nullopt;
    rest = rest.substr(blank);
    if (rest.substr(0, kInCluster.size()) == kInCluster) {
        rest = rest.substr(kInCluster.size());
        const std::size_t end = rest.find(' ');
        // Only the number up to the next blank is read, so a boundary line "... in cluster 56 and
        // into start of cluster 57" locates cluster 56.
        if (!ReadDecimal(rest.substr(0, end), &item.cluster)) return std::nullopt;
        item.isCluster = true;
        item.attributeIndex = -1;
        return item;
    }
    if (rest.substr(0, kIn.size()) != kIn) return std::nullopt;
    rest = rest.substr(kIn.size());
    if (module == LineModule::Fat) {
        // FAT paths take the rest of the line, colons included.
        item.path = std::string(rest);
        item.cluster = 0;
        return item;
    }
    // NTFS: the path ends at the first ":" from its third character on (after a drive's "C:"),
    // followed by the attribute index.
    item.cluster = -1;
    // Searching from index 2 skips a drive letter's colon: "C:\a.txt:3" gives path "C:\a.txt" and
    // index 3.
    const std::size_t colon = rest.size() > 2 ? rest.find(':', 2) : std::string_view::npos;
    if (colon == std::string_view::npos) {
        item.path = std::string(rest);
        item.attributeIndex = 0;
        return item;
    }
    item.path = std::string(rest.substr(0, colon));
    std::int64_t index = 0;
    const std::string_view digits = rest.substr(colon + 1, 10);
    // Up to ten characters after the colon are read; a non-number or a value above INT32_MAX gives
    // index 0.
    item.attributeIndex = ReadDecimal(digits, &index) && index <= INT32_MAX ? static_cast<int>(index) : 0;
    return item;
}

}  // namespace tw::search
