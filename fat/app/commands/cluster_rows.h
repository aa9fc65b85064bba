// Row arithmetic of the cluster data grid: 16 bytes per row over the clusters of the panel chain,
// which part of a row is file data and which is slack behind the end of the file, and the texts
// of a row. The painting lives in the window; the bytes come from the volume.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tw::fat {

inline constexpr const char* kClusterGridHeading =
    "FOfs      COfs  Hex Data                                         Text Data";

struct ClusterRowText {
    std::string prefix;    // file offset (8 hex digits), two blanks, cluster offset (4), two blanks
    std::string hexFile;   // "XX " per file byte
    std::string hexSlack;  // "XX " per slack byte, then one more blank
    std::string textFile;  // printable characters, "." for the others
    std::string textSlack;
};

class ClusterRowLayout {
public:
    ClusterRowLayout() = default;
    ClusterRowLayout(std::uint32_t bytesPerCluster, std::size_t chainCount, std::uint32_t fileSize)
        : bytesPerCluster_(bytesPerCluster), chainCount_(chainCount), size_(fileSize) {}

    std::uint32_t rowsPerCluster() const { return bytesPerCluster_ / 16; }
    // Data rows (without the heading).
    std::uint64_t rowCount() const { return static_cast<std::uint64_t>(chainCount_) * rowsPerCluster(); }
    // Data row k (0-based) at file offset k * 16.
    std::uint64_t fileOffset(std::uint64_t row) const { return row * 16; }
    std::size_t chainPosition(std::uint64_t row) const {
        return bytesPerCluster_ ? static_cast<std::size_t>(fileOffset(row) / bytesPerCluster_) : 0;
    }
    std::uint32_t clusterOffset(std::uint64_t row) const {
        return bytesPerCluster_ ? static_cast<std::uint32_t>(fileOffset(row) % bytesPerCluster_) : 0;
    }
    std::uint64_t firstRowOf(std::size_t chainPosition) const {
        return static_cast<std::uint64_t>(chainPosition) * rowsPerCluster();
    }
    // Bytes of the row that belong to the file; the rest of the 16 are slack.
    int fileBytes(std::uint64_t row, bool selected) const;
    // The texts of the row from its 16 bytes.
    ClusterRowText rowText(std::uint64_t row, std::span<const std::uint8_t, 16> bytes, bool selected) const;

private:
    std::uint32_t bytesPerCluster_ = 0;
    std::size_t chainCount_ = 0;
    std::uint32_t size_ = 0;
};

// `ClusterStatus` for a data row: " Decimal offsets, File = ...  Cluster = ...".
std::string ClusterStatusText(const ClusterRowLayout& layout, std::uint64_t row);

}  // namespace tw::fat
