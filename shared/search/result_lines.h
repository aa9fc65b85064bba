// The lines of the results window: one "Found at" line per match in fixed columns, the summary
// lines, and the reading back of a "Found at" line by "Locate Item".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::search {

inline constexpr int kMatchLimit = 30000;
inline constexpr const char* kMatchLimitText = "Search limit of 30000 matches has been reached.";
inline constexpr const char* kSearchAborted = "Search aborted";
inline constexpr const char* kSelectFoundLine = "Select a \"Found at\" line";

// "Searching for: " and the text as typed in double quotes: the first line of every search.
std::string SearchingForLine(std::string_view text);

// Offsets are upper-case hex with at least the given digits.
std::string FatFileFoundLine(std::uint64_t offset, std::string_view fullPath);                 // 8 digits
std::string NtfsAttributeFoundLine(std::uint64_t offset, std::string_view fullPath, int index); // 10 digits
std::string ClusterFoundLine(std::uint64_t offset, std::int64_t cluster);                       // 4 digits
// A match that begins in the previous cluster and ends in the current one.
std::string ClusterBoundaryFoundLine(std::uint64_t offsetInPrevious, std::int64_t previous, std::int64_t current);

// A located hit: a cluster hit (`cluster` holds the cluster where the match starts), or a file
// hit with its path (and, NTFS, the attribute index).
struct LocatedItem {
    bool isCluster = false;
    std::uint64_t offset = 0;
    std::int64_t cluster = 0;  // FAT file hits 0, NTFS file hits -1
    std::string path;
    int attributeIndex = 0;    // NTFS; -1 for cluster hits
};

enum class LineModule { Fat, Ntfs };

// Reads a "Found at" line back. Nothing when the line is no "Found at" line or its numbers cannot
// be read. A boundary line locates the cluster where the match starts (with its offset there).
std::optional<LocatedItem> ParseFoundLine(std::string_view line, LineModule module);
bool IsFoundLine(std::string_view line);

}  // namespace tw::search
