// The row arithmetic of the lower panels: clusters of a chain row, the data lines with their
// slack split, the map and heading texts and the jump box commands.
#include "ntfs/app/commands/panel_logic.h"

#include <gtest/gtest.h>

#include <set>

namespace tw::ntfs {
namespace {

const tclusterruns kRuns = {{3, 100}, {2, -1}, {4, 5000}};

TEST(VcnToLcn, WalksRunsThroughSparseAndPastTheEnd) {
    struct Case { std::int64_t vcn, lcn; } cases[] = {
        {0, 100}, {2, 102}, {3, kVcnSparse}, {4, kVcnSparse}, {5, 5000}, {8, 5003}, {9, kVcnBeyond}, {-1, kVcnBeyond},
    };
    for (const auto& c : cases) EXPECT_EQ(VcnToLcn(c.vcn, kRuns), c.lcn) << c.vcn;
    EXPECT_EQ(VcnToLcn(0, {}), kVcnBeyond);  // a resident attribute: its one row reads "<resident>"
    // Clusters beyond 32 bits keep their value.
    const tclusterruns far = {{10, 0x1'2345'6789LL}};
    EXPECT_EQ(VcnToLcn(9, far), 0x1'2345'6789LL + 9);
    EXPECT_EQ(RunClusterCount(kRuns), 9);
}

TEST(ChainRowOfCluster, FindsTheRowOrNothing) {
    EXPECT_EQ(ChainRowOfCluster(101, kRuns), 1);
    EXPECT_EQ(ChainRowOfCluster(5002, kRuns), 7);  // after 3 + 2 sparse rows
    EXPECT_FALSE(ChainRowOfCluster(103, kRuns));
    EXPECT_FALSE(ChainRowOfCluster(-1, kRuns));    // a sparse run holds no cluster
}

TEST(PanelTexts, ChainMapAndHeading) {
    EXPECT_EQ(ChainCellText(kVcnBeyond), "<resident>");
    EXPECT_EQ(ChainCellText(kVcnSparse), "<sparse>");
    EXPECT_EQ(ChainCellText(42), "42");
    EXPECT_EQ(MapCellText(7, 12), "7         12");
    EXPECT_EQ(MapCellText(123456789, -1), "123456789 <none>");
    EXPECT_EQ(MapCellText(12345678901LL, 0), "12345678901 0");
    EXPECT_EQ(ClusterHeading(100, 8), "Cluster: 100  (Sectors: 800 - 807)");
    EXPECT_EQ(ClusterHeading(7, 1), "Cluster: 7  (Sector: 7)");
    EXPECT_EQ(DataStatusText(4100, 4096), " Decimal offsets, File = 4100  Cluster = 4");
}

TEST(FormatDataLine, ClusterLineWithSlackFromTheNinthByte) {
    // 5000 bytes in 4096-byte clusters: line 0x138 (offset 0x1380) holds the last 8 bytes.
    std::vector<std::uint8_t> bytes(16);
    for (int i = 0; i < 16; ++i) bytes[std::size_t(i)] = std::uint8_t(0x41 + i);
    const DataLine line = FormatDataLine(0x1380, 4096, false, bytes, 5000);
    EXPECT_EQ(line.text, "0000001380  0380  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
    EXPECT_EQ(line.normalEnd, 18 + 3 * 8);
    EXPECT_EQ(line.textStart, 67);
    EXPECT_EQ(line.textNormal, 8);
    const DataLine beyond = FormatDataLine(0x1390, 4096, false, bytes, 5000);
    EXPECT_EQ(beyond.normalEnd, 18);
    EXPECT_EQ(beyond.textNormal, 0);
    const DataLine inside = FormatDataLine(0, 4096, false, bytes, 5000);
    EXPECT_EQ(inside.normalEnd, 66);
    EXPECT_EQ(inside.textNormal, 16);
}

TEST(FormatDataLine, ResidentLineLeavesClusterOffsetAndMissingBytesBlank) {
    const std::vector<std::uint8_t> bytes = {'h', 'i', 0x00, 0x7F};
    const DataLine line = FormatDataLine(0x10, 4096, true, bytes, 20);
    EXPECT_EQ(line.text.substr(0, 18), "0000000010        ");
    EXPECT_EQ(line.text.substr(18, 12), "68 69 00 7F ");
    EXPECT_EQ(line.text.substr(30, 36), std::string(36, ' '));
    EXPECT_EQ(line.text.substr(67), "hi..            ");
    EXPECT_EQ(line.text.size(), std::string(kDataHeading).size() - 9 + 16);
}

TEST(ResolveJump, CommandsAndMessages) {
    // Clusters 10..19 (two runs that meet) and 30 are owned, on a volume of 40 clusters.
    const std::vector<ClusterMapEntry> map = {{10, 6, 1, 0}, {16, 4, 2, 0}, {30, 1, 3, 0}};
    const ClusterOwnership owners(map);
    struct Case { const char* text; std::int64_t m; JumpResult::Kind kind; std::int64_t target; } cases[] = {
        {"", 0, JumpResult::Nothing, -1},
        {"a", 0, JumpResult::Target, 10},
        {"A", 19, JumpResult::Target, 30},
        {"a", 30, JumpResult::EndReached, -1},   // on the last allocated cluster
        {"a-", 30, JumpResult::Target, 19},
        {"a-", 10, JumpResult::StartReached, -1},
        {"u", 10, JumpResult::Target, 20},
        {"u-", 12, JumpResult::Target, 9},
        {"u-", 0, JumpResult::StartReached, -1},
        {"u", 9, JumpResult::Target, 20},        // across both runs
        {"u-", 20, JumpResult::Target, 9},
        {"a-", 39, JumpResult::Target, 30},
        {"u", 39, JumpResult::EndReached, -1},
        {"+5", 3, JumpResult::Target, 8},
        {"+500", 3, JumpResult::Target, 39},     // at most the last cluster
        {"-5", 3, JumpResult::Target, 0},        // at least cluster 0
        {"-0", 3, JumpResult::Instructions, -1},
        {"+x", 3, JumpResult::Instructions, -1},
        {"25", 3, JumpResult::Target, 25},
        {"40", 3, JumpResult::EndReached, -1},
        {"99999999999999999999", 3, JumpResult::Instructions, -1},
        {"hello", 3, JumpResult::Instructions, -1},
    };
    for (const auto& c : cases) {
        const JumpResult r = ResolveJump(c.text, c.m, 40, owners);
        EXPECT_EQ(r.kind, c.kind) << c.text << " from " << c.m;
        if (c.kind == JumpResult::Target) {
            EXPECT_EQ(r.target, c.target) << c.text;
        }
    }
    for (std::int64_t c = -1; c <= 40; ++c) {
        const bool owned = (c >= 10 && c < 20) || c == 30;
        ASSERT_EQ(owners.owned(c), owned) << c;
    }
    EXPECT_STREQ(JumpResult{JumpResult::EndReached}.message(), "End of drive reached");
    EXPECT_STREQ(JumpResult{JumpResult::StartReached}.message(), "Start of drive reached");
}

}  // namespace
}  // namespace tw::ntfs
