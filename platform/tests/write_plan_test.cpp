#include "platform/drive_handles.h"
#include "platform/volume_source.h"
#include "platform/write_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace tw::platform {
namespace {

constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();

TEST(WritePlan, CoversOnlyWhatWasPlanned) {
    WritePlan plan;
    plan.add(1000, 100, "slack of C:\\A.TXT");
    plan.add(1100, 50, "slack of C:\\B.TXT");  // touches the first: one run
    plan.add(4096, 512, "free cluster 8");
    plan.add(4200, 10, "inside the cluster");  // overlaps: counted once
    plan.add(9000, 0, "nothing");
    struct Case {
        std::uint64_t offset, length;
        bool covered;
    } cases[] = {
        {1000, 150, true},  {1000, 151, false}, {999, 1, false},   {1149, 1, true},  {1150, 1, false},
        {4096, 512, true},  {4095, 2, false},   {4607, 1, true},   {4608, 1, false}, {2000, 0, true},
        {0, 1, false},      {kTop, 1, false},   {1100, kTop, false},
    };
    for (const auto& c : cases) EXPECT_EQ(plan.covers(c.offset, c.length), c.covered) << c.offset << "+" << c.length;
    EXPECT_EQ(plan.totalBytes(), 150u + 512u);
    EXPECT_EQ(plan.items().size(), 4u);
    ASSERT_EQ(plan.runs().size(), 2u);
    plan.add(1150, 2946, "the gap");
    EXPECT_TRUE(plan.covers(1000, 4608 - 1000));
    EXPECT_EQ(plan.runs().size(), 1u);
}

TEST(WritePlan, ExtentAtTheTopOfTheRangeIsCut) {
    WritePlan plan;
    plan.add(kTop - 10, 100, "end");
    EXPECT_TRUE(plan.covers(kTop - 10, 10));
    EXPECT_EQ(plan.totalBytes(), 10u);
}

// A live file's run inside another file's run, and a run nested in a longer one that starts
// earlier: each owner is found wherever it reaches, not only the one with the largest start.
TEST(ClaimMap, FindsEveryOverlappingOwner) {
    ClaimMap claims;
    claims.claim(100, 1000, 1);  // a long run
    claims.claim(500, 10, 2);    // nested inside it
    claims.claim(2000, 5, 3);
    claims.claim(2005, 5, 3);    // the same owner again, touching
    claims.claim(3000, 0, 4);    // claims nothing
    claims.seal();
    struct Case {
        std::uint64_t first, count;
        std::int64_t self;
        bool hit;
        std::uint64_t unit;
        std::int64_t owner;
    } cases[] = {
        {0, 100, ClaimMap::kNoOwner, false, 0, 0},
        {0, 101, ClaimMap::kNoOwner, true, 100, 1},
        {600, 10, ClaimMap::kNoOwner, true, 600, 1},  // past the nested run, still inside the long one
        {500, 10, 2, true, 500, 1},                   // the nested file is not alone on its clusters
        {500, 10, 1, true, 500, 2},                   // nor is the long one there
        {100, 400, 1, false, 0, 0},                   // but alone before the nested run
        {505, 600, 1, true, 505, 2},
        {1100, 900, ClaimMap::kNoOwner, false, 0, 0},
        {1099, 2, 1, false, 0, 0},
        {2000, 10, 3, false, 0, 0},
        {2009, 100, ClaimMap::kNoOwner, true, 2009, 3},
        {3000, 10, ClaimMap::kNoOwner, false, 0, 0},
        {kTop - 5, 100, ClaimMap::kNoOwner, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto hit = claims.otherClaim(c.first, c.count, c.self);
        ASSERT_EQ(hit.has_value(), c.hit) << c.first << "+" << c.count << " self " << c.self;
        if (hit) {
            EXPECT_EQ(hit->unit, c.unit) << c.first;
            EXPECT_EQ(hit->owner, c.owner) << c.first;
        }
    }
    const auto shared = claims.firstSharedUnit();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->unit, 500u);
    using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(claims.claimedRuns(), (Runs{{100, 1000}, {2000, 10}}));
}

TEST(ClaimMap, ManyRunsStayCheapToQuery) {
    // One owner claiming the whole range up front and a million small runs after it: every query is
    // answered from the pieces around it, whatever claimed earlier.
    ClaimMap claims;
    claims.claim(0, 1, 0);
    for (std::uint64_t i = 0; i < 1'000'000; ++i) claims.claim(10 + 3 * i, 2, static_cast<std::int64_t>(i + 1));
    claims.seal();
    for (std::uint64_t i = 0; i < 1'000'000; i += 997) {
        const std::uint64_t gap = 10 + 3 * i + 2;
        EXPECT_FALSE(claims.otherClaim(gap, 1)) << gap;
        EXPECT_TRUE(claims.otherClaim(gap, 2)) << gap;
    }
}

TEST(WriteSession, ConfinedSessionRefusesWritesOutsideThePlan) {
    MemoryVolumeSource source(std::vector<std::uint8_t>(8192, 0xAA));
    std::string why;
    auto session = source.beginWriteSession(&why);
    ASSERT_TRUE(session) << why;
    auto plan = std::make_shared<WritePlan>();
    plan->add(1024, 512, "slot");
    session->confine(plan);
    const std::vector<std::uint8_t> zeros(1024, 0);
    EXPECT_TRUE(session->write(1024, zeros.data(), 512));
    EXPECT_FALSE(session->write(1024, zeros.data(), 513));  // one byte past the plan: none of it lands
    EXPECT_FALSE(session->write(0, zeros.data(), 1));
    EXPECT_EQ(session->outsidePlan(), std::optional<std::uint64_t>(1024));
    EXPECT_TRUE(session->anyWriteFailed());
    EXPECT_EQ(session->bytesWritten(), 512u);
    EXPECT_EQ(source.bytes()[1536], 0xAA);
    EXPECT_EQ(source.bytes()[0], 0xAA);
    EXPECT_EQ(source.bytes()[1024], 0x00);
    EXPECT_FALSE(session->end());
}

TEST(WriteSession, DriveHandlesConfineTheLockedLetter) {
    DriveHandles drives([](char) { return std::make_unique<MemoryVolumeSource>(std::vector<std::uint8_t>(4096, 1)); });
    auto plan = std::make_shared<WritePlan>();
    plan->add(0, 512, "boot");
    EXPECT_FALSE(drives.confine('C', plan));  // not locked
    ASSERT_TRUE(drives.lock('C'));
    ASSERT_TRUE(drives.confine('C', plan));
    const std::vector<std::uint8_t> data(512, 7);
    EXPECT_TRUE(drives.write('C', 0, data.data(), 512));
    EXPECT_FALSE(drives.write('C', 512, data.data(), 512));
    ASSERT_NE(drives.session('C'), nullptr);
    EXPECT_EQ(drives.session('C')->outsidePlan(), std::optional<std::uint64_t>(512));
    auto* mem = static_cast<MemoryVolumeSource*>(drives.source('C'));
    EXPECT_EQ(mem->bytes()[512], 1);
    EXPECT_EQ(mem->bytes()[0], 7);
}

}  // namespace
}  // namespace tw::platform
