/*
 * Builds small FAT12, FAT16 and FAT32 images in memory with TinyFat, loads them, and checks what
 * the engine derives. The checks cover boot-sector geometry, entry decoding, link corrections made
 * at load time and the reverse (previous-cluster) table. They also cover chain reads that merge
 * adjacent clusters and stop at loops, and on-disk free checks served from a cached pair of FAT
 * sectors. MemorySource gives the tests the image bytes behind a volume and a read counter, so
 * they can count disk reads and change the disk under a loaded volume.
 */
#include "test_image.h"

#include "fat/engine/byte_order.h"

#include <cstring>

#include <gtest/gtest.h>

namespace tw::fat::test {
namespace {

// Each image is 4096 sectors with 2 sectors per cluster, and 1024-byte clusters imply 512-byte
// sectors. Cluster n starts at DataStart + (n - 2) * 2, so cluster 5 is DataStart + 6. For FAT12
// and FAT16, cluster 0 maps to the fixed root area.
TEST(CheckDrive, GeometryOfEachKind) {
    struct Case { FatKind kind; bool fat32, fat16; unsigned bits; } cases[] = {
        {FatKind::Fat12, false, false, 12}, {FatKind::Fat16, false, true, 16}, {FatKind::Fat32, true, false, 32}};
    for (const auto& c : cases) {
        TinyFat t = TinyFat::Make(c.kind, 4096, 2);
        auto v = Load(t.bytes, false);
        ASSERT_TRUE(v);
        const FatGeometry& g = v->Geometry();
        EXPECT_EQ(g.IsFat32, c.fat32);
        EXPECT_EQ(g.IsFat16, c.fat16);
        EXPECT_EQ(g.DriveLetter, 'C');
        EXPECT_EQ(g.DataStart, t.dataStart());
        EXPECT_EQ(g.BytesPerCluster, 1024u);
        // Data clusters + 2, from the data area, not from the FAT's capacity.
        EXPECT_EQ(g.ClusterLimit, (4096 - t.dataStart()) / 2 + 2);
        EXPECT_EQ(v->ClusterToSector(2), t.dataStart());
        EXPECT_EQ(v->ClusterToSector(5), t.dataStart() + 6);
        EXPECT_EQ(v->ClusterToSector(0), c.fat32 ? 2 : t.rootStart());
    }
}

// Bytes 54 to 61 hold the boot sector's type text. An image built as FAT16 but labelled "FAT16  x"
// sets neither IsFat16 nor IsFat32. The entry width therefore follows this text exactly, not the
// cluster count.
TEST(CheckDrive, TypeTextOtherThanFat16IsDecodedWith12BitEntries) {
    TinyFat t = TinyFat::Make(FatKind::Fat16);
    std::memcpy(&t.bytes[54], "FAT16  x", 8);
    auto v = Load(t.bytes, false);
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->Geometry().IsFat16);
    EXPECT_FALSE(v->Geometry().IsFat32);
}

// Two sectors per FAT hold 2 * 512 / 2 = 512 sixteen-bit entries, so the limit drops to 512. Entry
// 511 is the last one readable, and 512 reads as bad like any cluster out of range.
TEST(CheckDrive, ClusterLimitNeverExceedsOneFatCopy) {
    TinyFat t = TinyFat::Make(FatKind::Fat16, 4096);
    putLe16(std::span<std::uint8_t>(t.bytes), boot::kSectorsPerFat16, 2);  // 512 entries, far fewer than clusters
    auto v = Load(t.bytes);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Geometry().ClusterLimit, 512);
    EXPECT_EQ(v->NextCluster(511), kClusterFree);
    EXPECT_EQ(v->NextCluster(512), kClusterBad);
}

// FAT12 packs two entries into three bytes: entry n starts at byte n * 3 / 2, using the low 12
// bits for even n and the high 12 for odd n. Entry 3 therefore starts at byte 4, whose low nibble
// belongs to entry 2. 0xFF7 reads as bad, 0xFF8 as end, 0xFF3 and 0x001 as reserved, and clusters
// 0 and 1 as reserved.
TEST(FatTable, Fat12OddAndEvenEntries) {
    TinyFat t = TinyFat::Make(FatKind::Fat12);
    t.setFat(2, 0xEEE);  // a link value, but past the volume's clusters
    t.setFat(3, 0x004);
    t.setFat(4, 0xFF7);
    t.setFat(5, 0xFF8);
    t.setFat(6, 0xFF3);
    t.setFat(7, 0x001);
    auto v = Load(t.bytes);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->NextCluster(2), kClusterEnd);  // corrected by the load
    EXPECT_EQ(v->NextCluster(3), 4);
    EXPECT_EQ(v->NextCluster(4), kClusterBad);
    EXPECT_EQ(v->NextCluster(5), kClusterEnd);
    EXPECT_EQ(v->NextCluster(6), kClusterReserved);
    EXPECT_EQ(v->NextCluster(7), kClusterReserved);
    EXPECT_EQ(v->NextCluster(0), kClusterReserved);
    EXPECT_EQ(v->NextCluster(1), kClusterReserved);
    EXPECT_EQ(v->NextCluster(-1), kClusterBad);
    EXPECT_EQ(v->NextCluster(v->Geometry().ClusterLimit), kClusterBad);

    // Clearing the odd entry 3 keeps the low nibble that its shared byte holds for entry 2.
    const std::uint8_t shared = v->FatTable()[4];
    v->MarkClustersFree(std::vector<std::int64_t>{3});
    EXPECT_EQ(v->NextCluster(3), kClusterFree);
    EXPECT_EQ(v->FatTable()[4] & 0x0F, shared & 0x0F);
    EXPECT_EQ(v->NextCluster(2), kClusterEnd);
    // Freeing a cluster also updates the reverse table.
    EXPECT_EQ(v->PrevCluster(3), kClusterFree);
}

// For the chain 10→11→12, the reverse table gives each cluster its predecessor, and a chain's
// first cluster gets kClusterEnd. On FAT32, 0xF0000031 keeps only its low 28 bits (0x31), and
// 0xFFFFFFFF reads as end.
TEST(FatTable, LoadCorrectsLinksAndBuildsTheReverseTable) {
    for (FatKind kind : {FatKind::Fat12, FatKind::Fat16, FatKind::Fat32}) {
        TinyFat t = TinyFat::Make(kind, 4096);
        t.chain({10, 11, 12});
        t.setFat(20, 0xFEF);  // a link value of every kind, past the volume
        if (kind == FatKind::Fat32) {
            t.setFat(30, 0xF0000031);  // top four bits set: only the low 28 count
            t.setFat(31, 0xFFFFFFFF);
        }
        auto v = Load(t.bytes);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->NextCluster(10), 11);
        EXPECT_EQ(v->NextCluster(12), kClusterEnd);
        EXPECT_EQ(v->PrevCluster(10), kClusterEnd) << "first cluster of a chain";
        EXPECT_EQ(v->PrevCluster(11), 10);
        EXPECT_EQ(v->PrevCluster(12), 11);
        EXPECT_EQ(v->NextCluster(20), kClusterEnd);
        EXPECT_EQ(v->PrevCluster(13), kClusterFree) << "a free cluster keeps its own meaning";
        if (kind == FatKind::Fat32) {
            EXPECT_EQ(v->NextCluster(30), 0x31);
            EXPECT_EQ(v->NextCluster(31), kClusterEnd);
        }
    }
}

// TinyFat's default clusters are 512 bytes, or 16 slots of 32 bytes. Clusters 7 to 9 are
// contiguous and take one read, and 20 takes a second, giving two reads. Cluster 20's data lands
// at offset 3 * 512 because the buffer follows chain order.
TEST(ReadChain, MergesConsecutiveClustersIntoOneRead) {
    TinyFat t = TinyFat::Make(FatKind::Fat16);
    t.chain({7, 8, 9, 20});
    for (int c : {7, 8, 9, 20}) t.cluster(c)[0] = static_cast<std::uint8_t>(c);
    auto v = Load(t.bytes);
    ASSERT_TRUE(v);
    auto before = MemorySource(*v).readCount();
    ASSERT_TRUE(v->ReadChain('C', 7, false));
    EXPECT_EQ(MemorySource(*v).readCount() - before, 2u);
    EXPECT_EQ(v->ClusterChain(), (std::vector<std::int64_t>{7, 8, 9, 20}));
    EXPECT_EQ(v->ChainSlotCount(), 4u * 16);
    EXPECT_EQ(v->ChainBuffer()[0], 7);
    EXPECT_EQ(v->ChainBuffer()[3 * 512], 20);

    // Passing true stops after the first cluster. Start cluster 0 reads the fixed root area,
    // rootEntries slots. A start at the limit or below zero fails, and a failed read leaves no
    // slots.
    ASSERT_TRUE(v->ReadChain('C', 7, true));
    EXPECT_EQ(v->ChainSlotCount(), 16u);
    ASSERT_TRUE(v->ReadChain('C', 0, false));
    EXPECT_EQ(v->ChainSlotCount(), t.rootEntries);
    EXPECT_FALSE(v->ReadChain('C', v->Geometry().ClusterLimit, false));
    EXPECT_EQ(v->ChainSlotCount(), 0u);
    EXPECT_FALSE(v->ReadChain('C', -3, false));
}

// The last case weaves far-apart clusters before looping back to 6. The walk must remember every
// cluster visited, not only compare neighbours.
TEST(ReadChain, LoopsEndBeforeTheFirstRepeatedCluster) {
    struct Case { std::vector<std::int64_t> links; std::vector<std::int64_t> expected; } cases[] = {
        {{5, 5}, {5}},                              // 5 -> 5
        {{5, 6, 7, 5}, {5, 6, 7}},                  // back to the start
        {{5, 6, 7, 8, 9, 7}, {5, 6, 7, 8, 9}},      // into the middle
        {{5, 40, 6, 41, 7, 42, 8, 43, 9, 44, 10, 45, 11, 46, 12, 6},
         {5, 40, 6, 41, 7, 42, 8, 43, 9, 44, 10, 45, 11, 46, 12}},
    };
    for (const auto& c : cases) {
        TinyFat t = TinyFat::Make(FatKind::Fat16);
        // Each element links to the next. The final element is only a target, which closes the
        // loop.
        for (std::size_t i = 0; i + 1 < c.links.size(); ++i) t.setFat(c.links[i], static_cast<std::uint32_t>(c.links[i + 1]));
        auto v = Load(t.bytes);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->WalkChain(c.links[0]), c.expected);
        ASSERT_TRUE(v->ReadChain('C', c.links[0], false));
        EXPECT_EQ(v->ChainSlotCount(), c.expected.size() * 16);
    }
}

// A FAT16 entry n sits at byte 2n of the first copy, 256 entries per sector. Clusters 3 and 5 fall
// in sector 0, 300 in sector 1, and 600 in sector 2. One read caches sectors 0 and 1, and 600
// needs a second read.
TEST(IsClusterFreeOnDisk, ReadsTheFirstCopyOnceForTwoSectors) {
    TinyFat t = TinyFat::Make(FatKind::Fat16, 4096);
    t.chain({3, 4});
    t.chain({300});  // FAT16 entry 300 lies in the FAT's second sector
    // The second FAT copy says otherwise: the check reads the first copy whichever was loaded.
    putLe16(std::span<std::uint8_t>(t.bytes).subspan((1 + t.sectorsPerFat) * 512), 2 * 5, 0xFFFF);
    auto v = Load(t.bytes, false);
    ASSERT_TRUE(v);
    // Loads the second copy, which marks cluster 5 as end, into the working table. The on-disk
    // check still reports 5 free from the first copy.
    ASSERT_TRUE(v->LoadFat(2));
    auto& src = MemorySource(*v);
    auto before = src.readCount();
    EXPECT_FALSE(v->IsClusterFreeOnDisk('C', 3));
    EXPECT_TRUE(v->IsClusterFreeOnDisk('C', 5));
    EXPECT_FALSE(v->IsClusterFreeOnDisk('C', 300));  // second sector of the cached pair
    EXPECT_EQ(src.readCount() - before, 1u);
    EXPECT_TRUE(v->IsClusterFreeOnDisk('C', 600));    // a sector outside the pair
    EXPECT_EQ(src.readCount() - before, 2u);
    // The disk, not the working copy, decides, as it was when the sector was cached; a reset
    // reads it again.
    EXPECT_FALSE(v->IsClusterFreeOnDisk('C', 3));
    v->MarkClustersFree(std::vector<std::int64_t>{3});
    // The first FAT copy starts at byte 512, after one reserved sector. Entry 3 is at bytes 6 and
    // 7, so this frees it on disk after the sector was cached.
    src.bytes()[512 + 3 * 2] = 0;
    src.bytes()[512 + 3 * 2 + 1] = 0;
    EXPECT_FALSE(v->IsClusterFreeOnDisk('C', 3)) << "cached sector";
    v->ResetDiskFatCache();
    EXPECT_TRUE(v->IsClusterFreeOnDisk('C', 3));
    // Reserved cluster 1 and clusters at or past the limit never count as free.
    EXPECT_FALSE(v->IsClusterFreeOnDisk('C', 1));
    EXPECT_FALSE(v->IsClusterFreeOnDisk('C', v->Geometry().ClusterLimit));
}

}  // namespace
}  // namespace tw::fat::test
