#include "fat/app/commands/cluster_rows.h"

#include <cstdio>

namespace tw::fat {

int ClusterRowLayout::fileBytes(std::uint64_t row, bool selected) const {
    const std::uint64_t o = fileOffset(row);
    if (selected || size_ == 0 || o + 16 <= size_) return 16;
    if (o < size_) return static_cast<int>(size_ - o);
    return 0;
}

ClusterRowText ClusterRowLayout::rowText(std::uint64_t row, std::span<const std::uint8_t, 16> bytes,
                                         bool selected) const {
    ClusterRowText t;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08llX  %04X  ", static_cast<unsigned long long>(fileOffset(row)),
                  clusterOffset(row));
    t.prefix = buf;
    const int f = fileBytes(row, selected);
    std::string hex, text;
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        hex += buf;
        text += (b < 32 || b > 126) ? '.' : static_cast<char>(b);
    }
    hex += ' ';
    t.hexFile = hex.substr(0, static_cast<std::size_t>(3 * f));
    t.hexSlack = hex.substr(static_cast<std::size_t>(3 * f));
    t.textFile = text.substr(0, static_cast<std::size_t>(f));
    t.textSlack = text.substr(static_cast<std::size_t>(f));
    return t;
}

std::string ClusterStatusText(const ClusterRowLayout& layout, std::uint64_t row) {
    return " Decimal offsets, File = " + std::to_string(layout.fileOffset(row)) +
           "  Cluster = " + std::to_string(layout.clusterOffset(row));
}

}  // namespace tw::fat
