/*
 * Formats one 16-byte row of the cluster grid and cuts its text into a prefix, file and slack hex,
 * and file and slack text. The cuts fall where fileBytes ends the file data.
 */
#include "fat/app/commands/cluster_rows.h"

#include "shared/views/hex_row.h"

namespace tw::fat {

int ClusterRowLayout::fileBytes(std::uint64_t row, bool selected) const {
    const std::uint64_t o = fileOffset(row);
    // A selected row, an unknown size (0) or a row wholly inside the file counts all 16 bytes. For
    // example, with size 1000, row 62 at offset 992 has 8 file bytes and row 63 has none.
    if (selected || size_ == 0 || o + 16 <= size_) return 16;
    if (o < size_) return static_cast<int>(size_ - o);
    return 0;
}

ClusterRowText ClusterRowLayout::rowText(std::uint64_t row, std::span<const std::uint8_t, 16> bytes,
                                         bool selected) const {
    // The five parts are substrings cut at the offsets FormatHexRow returns. Joined in order, they
    // give its whole text.
    const views::HexRow r = views::FormatHexRow({8}, fileOffset(row), clusterOffset(row), bytes, fileBytes(row, selected));
    const std::string& t = r.text;
    return {t.substr(0, r.hexStart), t.substr(r.hexStart, r.hexFileEnd - r.hexStart),
            t.substr(r.hexFileEnd, r.textStart - r.hexFileEnd), t.substr(r.textStart, r.textFileEnd - r.textStart),
            t.substr(r.textFileEnd)};
}

std::string ClusterStatusText(const ClusterRowLayout& layout, std::uint64_t row) {
    return " Decimal offsets, File = " + std::to_string(layout.fileOffset(row)) +
           "  Cluster = " + std::to_string(layout.clusterOffset(row));
}

}  // namespace tw::fat
