// Row arithmetic of the cluster data grid: offsets, file and slack bytes, texts.
#include "fat/app/commands/cluster_rows.h"

#include <gtest/gtest.h>

#include <array>

namespace tw::fat {
namespace {

std::array<std::uint8_t, 16> Bytes(std::uint8_t first) {
    std::array<std::uint8_t, 16> b{};
    for (int i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

TEST(ClusterRowLayout, FileAndSlackBytesPerRow) {
    // A 10-byte file in 512-byte clusters: 10 file bytes in row 0, then slack only.
    const ClusterRowLayout tenBytes(512, 1, 10);
    struct Case { const ClusterRowLayout& layout; std::uint64_t row; bool selected; int expect; };
    const ClusterRowLayout exact(512, 2, 1024), zero(512, 1, 0), big(1024, 3, 2000);
    const Case cases[] = {
        {tenBytes, 0, false, 10}, {tenBytes, 1, false, 0}, {tenBytes, 31, false, 0},
        {tenBytes, 5, true, 16},  // a selected row is drawn in one piece
        {zero, 0, false, 16},     // size 0 (no subject): all rows are data
        {exact, 63, false, 16},   {big, 124, false, 16}, {big, 125, false, 0}, {big, 124, true, 16},
    };
    for (const Case& c : cases) EXPECT_EQ(c.layout.fileBytes(c.row, c.selected), c.expect) << "row " << c.row;
    EXPECT_EQ(ClusterRowLayout(1000, 0, 0).rowCount(), 0u);
    EXPECT_EQ(big.rowCount(), 192u);
    EXPECT_EQ(big.chainPosition(64), 1u);
    EXPECT_EQ(big.clusterOffset(65), 16u);
    EXPECT_EQ(big.firstRowOf(2), 128u);
}

TEST(ClusterRowLayout, RowTexts) {
    const ClusterRowLayout layout(512, 1, 21);
    auto b = Bytes(0x41);
    b[2] = 0x00;
    b[3] = 0x7F;
    const ClusterRowText t = layout.rowText(1, b, false);  // offset 16: 5 file bytes, 11 slack
    EXPECT_EQ(t.prefix, "00000010  0010  ");
    EXPECT_EQ(t.hexFile, "41 42 00 7F 45 ");
    EXPECT_EQ(t.hexSlack, "46 47 48 49 4A 4B 4C 4D 4E 4F 50  ");
    EXPECT_EQ(t.textFile, "AB..E");
    EXPECT_EQ(t.textSlack, "FGHIJKLMNOP");
    const std::string whole = t.prefix + t.hexFile + t.hexSlack + t.textFile + t.textSlack;
    EXPECT_EQ(whole.size(), 16u + 49u + 16u);
    EXPECT_EQ(std::string(kClusterGridHeading).find("Text Data"), whole.find("AB..E"));
}

TEST(ClusterRowLayout, StatusText) {
    const ClusterRowLayout layout(1024, 2, 2000);
    EXPECT_EQ(ClusterStatusText(layout, 65), " Decimal offsets, File = 1040  Cluster = 16");
}

}  // namespace
}  // namespace tw::fat
