// The purge of one raw file record: the header fields and the attribute space as the table gives
// them, the last two bytes of every sector kept for the update sequence, and records whose own
// offsets do not fit refused with nothing changed.
#include "ntfs/engine/record_purge.h"

#include "ntfs/engine/ntfs_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw::ntfs {
namespace {

// A raw 1 KiB record of two 512-byte sectors: update sequence array at 48 (number 0x1234), first
// attribute at 56, every other byte 0xAB.
std::vector<std::uint8_t> RawRecord() {
    std::vector<std::uint8_t> r(1024, 0xAB);
    const auto put16 = [&r](std::size_t at, std::uint16_t v) { platform::putLe16(r, at, v); };
    r[0] = 'F', r[1] = 'I', r[2] = 'L', r[3] = 'E';
    put16(4, 48);
    put16(6, 3);
    put16(20, 56);
    put16(22, 1 | 2);
    put16(48, 0x1234);
    put16(510, 0x1234);
    put16(1022, 0x1234);
    return r;
}

TEST(PurgeRecordImage, ClearsTheRecordAndKeepsTheSectorEnds) {
    std::vector<std::uint8_t> r = RawRecord();
    ASSERT_TRUE(PurgeRecordImage(r, 512));
    namespace f = layout::record;
    const auto le = [&r](std::size_t at, unsigned w) { return platform::readLe(r.data(), r.size(), at, w); };
    EXPECT_EQ(le(f::kLsn, 8), 0u);
    EXPECT_EQ(le(f::kLinkCount, 2), 0u);
    EXPECT_EQ(le(f::kFirstAttribute, 2), 56u);
    EXPECT_EQ(le(f::kFlags, 2), 0u);
    EXPECT_EQ(le(f::kBytesInUse, 4), 64u);
    EXPECT_EQ(le(f::kBaseRecord, 8), 0u);
    EXPECT_EQ(le(f::kNextAttributeId, 2), 0u);
    EXPECT_EQ(le(48, 2), 0x1234u);  // the update sequence number stays
    EXPECT_EQ(le(50, 4), 0u);       // the saved sector ends go
    EXPECT_EQ(le(56, 4), 0xFFFFFFFFu);
    for (std::size_t i = 60; i < r.size(); ++i) {
        if (i == 510 || i == 511 || i == 1022 || i == 1023) continue;
        ASSERT_EQ(r[i], 0) << i;
    }
    EXPECT_EQ(le(510, 2), 0x1234u);
    EXPECT_EQ(le(1022, 2), 0x1234u);
    // Bytes the table does not name are kept: the signature, the sequence number, the size.
    EXPECT_EQ(r[0], 'F');
    EXPECT_EQ(le(16, 2), 0xABABu);
    EXPECT_EQ(le(28, 4), 0xABABABABu);
}

TEST(PurgeRecordImage, RecordsWhoseOffsetsDoNotFitAreRefusedUnchanged) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint16_t value;
        std::uint32_t bytesPerSector;
    } cases[] = {
        {"first attribute past the end", 20, 1020, 512},
        {"first attribute inside the array", 20, 48, 512},
        {"first attribute not aligned", 20, 60, 512},
        {"array past the first attribute", 4, 56, 512},
        {"array offset odd", 4, 49, 512},
        {"array over the header", 4, 40, 512},
        {"array of the wrong count", 6, 9, 512},
        {"no sectors", 6, 3, 0},
        {"sectors that do not divide the record", 6, 3, 600},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> r = RawRecord();
        platform::putLe16(r, c.at, c.value);
        const std::vector<std::uint8_t> before = r;
        EXPECT_FALSE(PurgeRecordImage(r, c.bytesPerSector)) << c.what;
        EXPECT_EQ(r, before) << c.what;
    }
}

}  // namespace
}  // namespace tw::ntfs
