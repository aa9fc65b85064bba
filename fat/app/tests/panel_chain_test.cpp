// The chains behind the lower panels and the jump box, over small hand-made FATs.
#include "fat/app/commands/panel_chain.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tw::fat {
namespace {

// A decoded FAT: entries not listed are free (0); 0 and 1 are reserved.
struct Fat {
    // Entries at or above limit read as bad (-2), so a walk past the last cluster sees a bad entry
    // and not a free one.
    std::int64_t limit;
    // The listed (cluster, value) links, searched in order; for a cluster listed twice, the first
    // pair wins.
    std::vector<std::pair<std::int64_t, std::int64_t>> next;
    // The lookup handed to BuildPanelChain. It returns 1 for clusters 0 and 1, -2 at or past
    // limit, the listed value, and otherwise 0. Example: Fat{10, {{3, -1}}} gives -1 for 3, 0 for
    // 4 and -2 for 10.
    std::int64_t operator()(std::int64_t c) const {
        if (c < 2) return 1;
        if (c >= limit) return -2;
        for (const auto& [k, v] : next)
            if (k == c) return v;
        return 0;
    }
};

// One row of the table: the lookup and geometry passed in, then the clusters and the two flags
// BuildPanelChain must return.
struct ChainCase {
    const char* what;
    Fat fat;
    std::uint32_t bytesPerCluster;
    std::int64_t first;
    bool deleted;
    std::uint32_t size;
    std::vector<std::int64_t> expect;
    bool guessed, reused;
};

// A guessed chain's length comes from the size, rounded up to whole clusters. In the wrap case
// 1536 / 512 is 3 clusters: 8 and 9 are free, 10 is the limit, so the walk goes on at 2. In the
// "back at the first" case 5, 2 and 3 are allocated, so after wrapping the walk is back at 4 and
// stops with only {4}.
TEST(BuildPanelChain, Cases) {
    const std::vector<ChainCase> cases = {
        {"live chain follows the links", {20, {{2, 3}, {3, 5}, {5, -1}}}, 512, 2, false, 1500, {2, 3, 5}, false, false},
        {"deleted: free clusters after the first, skipping the allocated one",
         {200, {{101, -1}}}, 1024, 100, true, 3000, {100, 102, 103}, true, false},
        {"guessed chain wraps from the last cluster to 2",
         {10, {{3, -1}}}, 512, 8, true, 1536, {8, 9, 2}, true, false},
        {"guessed chain stops when it is back at the first cluster",
         {6, {{2, -1}, {3, -1}, {5, -1}}}, 512, 4, true, 100000, {4}, true, false},
        {"deleted file of size 0 still shows its first cluster", {20, {}}, 512, 7, true, 0, {7}, true, false},
        {"deleted file whose first cluster is in use", {20, {{7, 8}, {8, -1}}}, 512, 7, true, 100, {}, false, true},
        {"a linked loop ends before a repeat", {20, {{2, 3}, {3, 4}, {4, 2}}}, 512, 2, false, 0, {2, 3, 4}, false, false},
        {"root area of FAT12/16 has no chain", {20, {}}, 512, 0, false, 0, {}, false, false},
        {"deleted entry with cluster 0 is not a reused one", {20, {}}, 512, 0, true, 10, {}, false, false},
    };
    for (const auto& c : cases) {
        // The Fat is both the lookup and the source of the cluster limit, so every case keeps them
        // in step.
        const PanelChain chain = BuildPanelChain(c.fat, c.fat.limit, c.bytesPerCluster, c.first, c.deleted, c.size);
        EXPECT_EQ(chain.clusters, c.expect) << c.what;
        EXPECT_EQ(chain.guessed, c.guessed) << c.what;
        EXPECT_EQ(chain.reused, c.reused) << c.what;
    }
}

// Here each entry names a cluster's predecessor. From 5 the walk goes 5 -> 4 -> 3, and the 0
// stored for 3 ends it with 3 as the head. A start below 2 gives 0.
TEST(FindChainHead, FollowsReverseLinksAndEnds) {
    const Fat prev{20, {{5, 4}, {4, 3}, {3, 0}, {9, 10}, {10, 9}}};
    EXPECT_EQ(FindChainHead(prev, 20, 5), 3);
    EXPECT_EQ(FindChainHead(prev, 20, 3), 3);
    EXPECT_EQ(FindChainHead(prev, 20, 1), 0);
    EXPECT_EQ(FindChainHead(prev, 20, 0), 0);
    // Reverse links that form a loop: the walk ends at the last cluster not yet visited.
    EXPECT_EQ(FindChainHead(prev, 20, 9), 10);
}

TEST(FatEntryText, DecodedValues) {
    // The cluster number is left-aligned in 10 columns, then comes the decoded value: 1 is <res>,
    // -1 <eof>, -2 <bad>, 0 <unused>. A 10-digit number leaves no space before the value.
    EXPECT_EQ(FatEntryText(2, 3), "2         3");
    EXPECT_EQ(FatEntryText(0, 1), "0         <res>");
    EXPECT_EQ(FatEntryText(17, -1), "17        <eof>");
    EXPECT_EQ(FatEntryText(18, -2), "18        <bad>");
    EXPECT_EQ(FatEntryText(1234567890, 0), "1234567890<unused>");
}

TEST(FindJumpTarget, NumbersAndCommands) {
    // 0,1 reserved; 2 eof; 3 free; 4 -> 5; 5 eof; 6 bad; 7 free; limit 8.
    const Fat fat{8, {{2, -1}, {4, 5}, {5, -1}, {6, -2}}};
    // The expected cluster is only meaningful when the expected kind is Cluster.
    struct Case { const char* text; std::int64_t selected; JumpResult::Kind kind; std::int64_t cluster; };
    const Case cases[] = {
        {"", 0, JumpResult::Nothing, 0},
        {"5", 0, JumpResult::Cluster, 5},
        {"0", 4, JumpResult::Cluster, 0},
        {"7", 0, JumpResult::Cluster, 7},
        {"8", 0, JumpResult::Invalid, 0},
        {"-5", 0, JumpResult::Invalid, 0},
        {"-1", 0, JumpResult::Invalid, 0},
        {"x", 0, JumpResult::Invalid, 0},
        {"u", 0, JumpResult::Cluster, 3},
        {"U", 3, JumpResult::Cluster, 7},
        {"u", 7, JumpResult::EndReached, 0},
        {"u-", 7, JumpResult::Cluster, 3},
        {"e-", 0, JumpResult::StartReached, 0},
        {"e", 2, JumpResult::Cluster, 5},
        {"a", 2, JumpResult::Cluster, 4},
        {"a-", 4, JumpResult::Cluster, 2},
        {"r", 0, JumpResult::Cluster, 1},
        {"b", 0, JumpResult::Cluster, 6},
        {"b", 6, JumpResult::EndReached, 0},
    };
    // Traced on this FAT: "u" from 0 skips reserved 1 and eof 2 to reach free 3, and "U" from 3
    // gives 7, so case does not matter. "a-" from 4 lands on 2, so an eof entry counts as
    // allocated. "u" from 7 meets the limit 8 and gives EndReached. "0" is a valid number, while
    // "8" (the limit) and any negative number are Invalid.
    for (const Case& c : cases) {
        const JumpResult r = FindJumpTarget(c.text, c.selected, fat.limit, fat);
        EXPECT_EQ(r.kind, c.kind) << c.text << " from " << c.selected;
        if (c.kind == JumpResult::Cluster) {
            EXPECT_EQ(r.cluster, c.cluster) << c.text << " from " << c.selected;
        }
    }
}

// The upper end of the range is the limit minus one (2000 gives 1999), and the lines are separated
// by a lone CR.
TEST(JumpErrorText, NamesTheRangeAndCommands) {
    EXPECT_EQ(JumpErrorText(2000),
              "Invalid cluster number or jump command.\r\rCluster range for this drive: 0 to 1999\r\r"
              "Jump commands:\r\ru/u- for next/previous <unused> cluster\r"
              "a/a- for next/previous allocated cluster\re/e- for next/previous <eof> cluster\r"
              "r/r- for next/previous <res> cluster\rb/b- for next/previous <bad> cluster");
}

}  // namespace
}  // namespace tw::fat
