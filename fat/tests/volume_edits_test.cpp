// Edits of on-disk structures inside the write lock, on tiny volumes built in memory: purging slot
// sets (long names, a set across a cluster border, entries of a deleted directory, the FAT12/16
// root area), deleting a live entry as the file system does (slots, every FAT copy, the FAT32 free
// count), the checks that refuse a stale file list, and the undo of an edit whose write fails.
#include "fat/engine/byte_order.h"
#include "fat/engine/fsinfo_layout.h"
#include "fat/engine/volume_edits.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tw::fat::test {
namespace {

const std::vector<std::uint8_t> kPurged = [] {
    std::vector<std::uint8_t> s(32, 0);
    s[0] = 0xE5;
    return s;
}();

std::vector<std::uint8_t> SlotBytes(const std::vector<std::uint8_t>& image, const TinyFat& t, std::int64_t dir, std::size_t i) {
    const std::uint8_t* base = const_cast<TinyFat&>(t).slot(dir, i);
    const std::size_t at = static_cast<std::size_t>(base - t.bytes.data());
    return {image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + 32)};
}

// A tiny volume loaded and scanned, with its write lock taken.
struct Locked {
    explicit Locked(const TinyFat& t) : volume(Load(t.bytes)) {
        EXPECT_TRUE(volume);
        if (!volume) return;
        volume->LoadDirectoryTree("C:");
        std::string message;
        EXPECT_TRUE(volume->LockDriveForWriting(&message)) << message;
    }
    const TFileInfo& record(const std::string& name) {
        for (const TFileInfo& r : volume->Files())
            if (r.Name == name) return r;
        ADD_FAILURE() << "no record " << name;
        return volume->Files()[0];
    }
    std::vector<std::uint8_t>& image() { return MemorySource(*volume).bytes(); }
    std::unique_ptr<FatVolume> volume;
};

std::uint32_t FatEntryIn(const std::vector<std::uint8_t>& image, const TinyFat& t, int copy, std::int64_t c) {
    std::span<const std::uint8_t> fat(image.data() + (t.reservedSectors + std::size_t(copy) * t.sectorsPerFat) * t.bytesPerSector,
                                      std::size_t{t.sectorsPerFat} * t.bytesPerSector);
    const std::uint64_t at = FatEntryOffset(t.kind == FatKind::Fat12 ? FatKind::Fat12 : t.kind, c);
    switch (t.kind) {
    case FatKind::Fat12: return (c & 1) ? le16(fat, at) >> 4 : le16(fat, at) & 0xFFF;
    case FatKind::Fat16: return le16(fat, at);
    case FatKind::Fat32: break;
    }
    return le32(fat, at) & 0x0FFFFFFF;
}

// A deleted file with a three-slot long name, then a live file, in the root directory.
TinyFat LongNameVolume(FatKind kind) {
    TinyFat t = TinyFat::Make(kind);
    const std::int64_t root = t.rootCluster();
    const std::size_t first = kind == FatKind::Fat32 ? 0 : 0;
    const std::u16string full = u"A deleted document with a long name.txt";
    t.putLongPart(root, first + 0, 0xE5, full.substr(26));
    t.putLongPart(root, first + 1, 0xE5, full.substr(13, 13));
    t.putLongPart(root, first + 2, 0xE5, full.substr(0, 13));
    t.putEntry(root, first + 3, "\xE5" "DELET~1TXT", 0x20, 10, 1234);
    t.putEntry(root, first + 4, "KEEP    TXT", 0x20, 3, 10);
    t.chain({3});
    return t;
}

TEST(PurgeSlotSet, LongNameSetBecomesPurgedSlotsAndTheNextEntryStays) {
    for (FatKind kind : {FatKind::Fat12, FatKind::Fat16, FatKind::Fat32}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TinyFat t = LongNameVolume(kind);
        Locked v(t);
        const TFileInfo& r = v.record("A deleted document with a long name.txt");
        EXPECT_EQ(r.NRec, 4);
        const auto before = v.image();
        EXPECT_EQ(PurgeSlotSet(*v.volume, r.DirCluster, r.FRec, r.NRec, &r), "");
        const auto& after = v.image();
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(SlotBytes(after, t, t.rootCluster(), i), kPurged) << i;
        EXPECT_EQ(SlotBytes(after, t, t.rootCluster(), 4), SlotBytes(before, t, t.rootCluster(), 4));
        // Nothing else of the volume changed.
        std::size_t changed = 0;
        for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
        EXPECT_LE(changed, 4u * 32u);
        // The scan skips purged slots: only the live file is left.
        auto reloaded = Load(after);
        reloaded->LoadDirectoryTree("C:");
        EXPECT_EQ(reloaded->Files().size(), 2u);
    }
}

TEST(PurgeSlotSet, SetAcrossAClusterBorderFollowsTheDirectorysChain) {
    TinyFat t = TinyFat::Make(FatKind::Fat16);
    t.putEntry(0, 0, "SUB        ", 0x10, 5, 0);
    t.chain({5, 9});  // a directory of two clusters that are not neighbours
    t.putDots(5, 0);
    for (std::size_t i = 2; i < 15; ++i) t.putEntry(5, i, "FILL" + std::to_string(100 + i) + " TXT", 0x20, 0, 0);
    // Slots 16 and 17 of the directory: the last slot of cluster 5 and the first of cluster 9.
    t.putLongPart(5, 15, 0xE5, u"crossing.txt");
    t.putEntry(9, 0, "\xE5" "ROSSINGTXT", 0x20, 0, 0);
    t.putEntry(9, 1, "AFTER   TXT", 0x20, 0, 0);
    Locked v(t);
    const TFileInfo& r = v.record("crossing.txt");
    EXPECT_EQ(r.FRec, 16);
    EXPECT_EQ(r.NRec, 2);
    const auto before = v.image();
    EXPECT_EQ(PurgeSlotSet(*v.volume, r.DirCluster, r.FRec, r.NRec, &r), "");
    EXPECT_EQ(SlotBytes(v.image(), t, 5, 15), kPurged);
    EXPECT_EQ(SlotBytes(v.image(), t, 9, 0), kPurged);
    EXPECT_EQ(SlotBytes(v.image(), t, 9, 1), SlotBytes(before, t, 9, 1));
    EXPECT_EQ(SlotBytes(v.image(), t, 5, 14), SlotBytes(before, t, 5, 14));
}

TEST(PurgeSlotSet, EntryOfADeletedDirectoryOnlyWhileItsClusterIsFree) {
    // A deleted directory at cluster 6 whose entries keep their first byte.
    auto make = [](bool clusterReused) {
        TinyFat t = TinyFat::Make(FatKind::Fat16);
        t.putEntry(0, 0, "\xE5" "LDDIR     ", 0x10, 6, 0);
        t.putDots(6, 0);
        t.putEntry(6, 2, "INNER   TXT", 0x20, 7, 100);
        if (clusterReused) t.chain({6});
        return t;
    };
    {
        TinyFat t = make(false);
        Locked v(t);
        const TFileInfo& r = v.record("INNER.TXT");
        ASSERT_TRUE(r.Deleted);
        EXPECT_EQ(PurgeSlotSet(*v.volume, r.DirCluster, r.FRec, r.NRec, &r), "");
        EXPECT_EQ(SlotBytes(v.image(), t, 6, 2), kPurged);
    }
    {
        // Loaded while free, allocated on disk since: the slot is now someone's data.
        TinyFat t = make(false);
        Locked v(t);
        const TFileInfo& r = v.record("INNER.TXT");
        TinyFat now = t;
        now.chain({6});
        v.image() = now.bytes;
        v.volume->ResetDiskFatCache();
        const auto before = v.image();
        EXPECT_EQ(PurgeSlotSet(*v.volume, r.DirCluster, r.FRec, r.NRec, &r),
                  "Offset 0040 of cluster 6 is not an erased directory entry. Reload drive to refresh the file tree.");
        EXPECT_EQ(v.image(), before);
    }
}

TEST(PurgeSlotSet, AStaleListPurgesNothing) {
    TinyFat t = LongNameVolume(FatKind::Fat16);
    struct Case {
        const char* what;
        std::function<void(TinyFat&)> change;
        std::string message;
    } cases[] = {
        {"a live entry took the slots",
         [](TinyFat& x) { x.putEntry(0, 3, "NEWFILE TXT", 0x20, 0, 0); },
         "Offset 0060 of cluster 0 is not an erased directory entry. Reload drive to refresh the file tree."},
        {"another deleted entry took the slots",
         [](TinyFat& x) { x.putEntry(0, 3, "\xE5" "THER   TXT", 0x20, 0, 0); },
         "Offset 0000 of cluster 0 is not an erased directory entry. Reload drive to refresh the file tree."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Locked v(t);
        const TFileInfo r = v.record("A deleted document with a long name.txt");
        TinyFat now = t;
        c.change(now);
        v.image() = now.bytes;
        const auto before = v.image();
        EXPECT_EQ(PurgeSlotSet(*v.volume, r.DirCluster, r.FRec, r.NRec, &r), c.message);
        EXPECT_EQ(v.image(), before);
    }
}

TEST(PurgeSlotSet, AFailedWriteGivesTheFirstClusterItsBytesBack) {
    TinyFat t = TinyFat::Make(FatKind::Fat16);
    t.putEntry(0, 0, "SUB        ", 0x10, 5, 0);
    t.chain({5, 9});
    t.putDots(5, 0);
    for (std::size_t i = 2; i < 15; ++i) t.putEntry(5, i, "FILL" + std::to_string(100 + i) + " TXT", 0x20, 0, 0);
    t.putLongPart(5, 15, 0xE5, u"crossing.txt");
    t.putEntry(9, 0, "\xE5" "ROSSINGTXT", 0x20, 0, 0);
    // Only the bytes that change are written, piece by piece; the last piece lies in cluster 9.
    std::uint64_t writes = 0;
    {
        Locked probe(t);
        const TFileInfo& pr = probe.record("crossing.txt");
        const std::uint64_t start = MemorySource(*probe.volume).writeCount();
        ASSERT_EQ(PurgeSlotSet(*probe.volume, pr.DirCluster, pr.FRec, pr.NRec, &pr), "");
        writes = MemorySource(*probe.volume).writeCount() - start;
    }
    Locked v(t);
    const TFileInfo& r = v.record("crossing.txt");
    const auto before = v.image();
    MemorySource(*v.volume).setFailWriteNumber(MemorySource(*v.volume).writeCount() + writes);
    EXPECT_EQ(PurgeSlotSet(*v.volume, r.DirCluster, r.FRec, r.NRec, &r), "Error writing to cluster 9");
    EXPECT_EQ(v.image(), before);
}

TEST(PurgeSlotSet, AFailedWriteInTheRootAreaNamesTheRootDirectory) {
    // FAT12/16 keep the root outside every cluster: the message must not speak of "cluster 0".
    Locked v(LongNameVolume(FatKind::Fat16));
    const TFileInfo r = v.record("A deleted document with a long name.txt");
    const auto before = v.image();
    MemorySource(*v.volume).setFailWriteNumber(MemorySource(*v.volume).writeCount() + 1);
    const std::string error = PurgeSlotSet(*v.volume, r.DirCluster, r.FRec, r.NRec, &r);
    EXPECT_EQ(error.rfind("Error writing to sector ", 0), 0u) << error;
    EXPECT_NE(error.find(" of the root directory"), std::string::npos) << error;
    EXPECT_EQ(v.image(), before);
}

TEST(PurgeSlotSet, ASlotBeyondTheDirectoryIsReportedNotWritten) {
    TinyFat t = LongNameVolume(FatKind::Fat32);
    Locked v(t);
    const auto before = v.image();
    // The root of this volume is one cluster of 16 slots; slot 20 lies behind its end of chain.
    EXPECT_EQ(PurgeSlotSet(*v.volume, 2, 20, 1), "Error reading cluster -1");
    EXPECT_EQ(PurgeSlotSet(*v.volume, 0, 1, 1), "Error reading cluster 0");
    EXPECT_EQ(v.image(), before);
}

// A live file of several clusters, with a FAT32 FSInfo sector when FAT32.
TinyFat LiveFileVolume(FatKind kind, std::vector<std::int64_t> chain) {
    TinyFat t = TinyFat::Make(kind);
    const std::int64_t root = t.rootCluster();
    t.putLongPart(root, 0, 0x41, u"live data.bin");
    t.putEntry(root, 1, "LIVEDA~1BIN", 0x21, static_cast<std::uint32_t>(chain.front()),
               static_cast<std::uint32_t>(chain.size() * 512 - 100));
    t.putEntry(root, 2, "OTHER   TXT", 0x20, 40, 10);
    t.chain({40});
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) t.setFat(chain[i], static_cast<std::uint32_t>(chain[i + 1]));
    t.setFat(chain.back(), kind == FatKind::Fat12 ? 0xFFF : kind == FatKind::Fat16 ? 0xFFFF : 0x0FFFFFFF);
    if (kind == FatKind::Fat32) {
        putLe16(t.bytes, boot::kFsInfoSector, 1);
        std::span<std::uint8_t> info(t.bytes.data() + 512, 512);
        putLe32(info, fsinfo::kLeadSignature, fsinfo::kLeadValue);
        putLe32(info, fsinfo::kStructSignature, fsinfo::kStructValue);
        putLe32(info, fsinfo::kTrailSignature, fsinfo::kTrailValue);
        putLe32(info, fsinfo::kFreeCount, 1000);
        putLe32(info, fsinfo::kNextFree, 3);
    }
    return t;
}

TEST(DeleteEntryOnDisk, MarksSlotsFreesTheChainInEveryCopyAndCountsFreeClusters) {
    // On FAT12 entries 341 and 342 share the bytes across the first FAT sector's end.
    const std::vector<std::int64_t> chains[] = {{340, 341, 342, 500}, {7, 8, 20, 9}, {5, 6, 30}};
    const FatKind kinds[] = {FatKind::Fat12, FatKind::Fat16, FatKind::Fat32};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(static_cast<int>(kinds[k]));
        TinyFat t = LiveFileVolume(kinds[k], chains[k]);
        // Neighbours of the chain's entries must keep their values.
        t.setFat(chains[k].front() - 1, 77);
        t.setFat(chains[k].back() + 1, 78);
        Locked v(t);
        const TFileInfo& r = v.record("live data.bin");
        const std::vector<std::int64_t> chain = v.volume->WalkChain(r.FirstCluster);
        EXPECT_EQ(chain, chains[k]);
        EXPECT_EQ(CheckLiveFileOnDisk(*v.volume, r, chain), "");
        EXPECT_EQ(DeleteEntryOnDisk(*v.volume, r, chain), "");
        const auto& img = v.image();
        EXPECT_EQ(SlotBytes(img, t, t.rootCluster(), 0)[0], 0xE5);
        EXPECT_EQ(SlotBytes(img, t, t.rootCluster(), 1)[0], 0xE5);
        EXPECT_EQ(SlotBytes(img, t, t.rootCluster(), 2)[0], 'O');
        for (int copy = 0; copy < 2; ++copy) {
            for (std::int64_t c : chain) EXPECT_EQ(FatEntryIn(img, t, copy, c), 0u) << copy << " " << c;
            EXPECT_EQ(FatEntryIn(img, t, copy, chains[k].front() - 1), 77u);
            EXPECT_EQ(FatEntryIn(img, t, copy, chains[k].back() + 1), 78u);
            EXPECT_NE(FatEntryIn(img, t, copy, 40), 0u);
        }
        if (kinds[k] == FatKind::Fat32) {
            std::span<const std::uint8_t> info(img.data() + 512, 512);
            EXPECT_EQ(le32(info, fsinfo::kFreeCount), 1003u);
            EXPECT_EQ(le32(info, fsinfo::kNextFree), 3u);
        }
        auto reloaded = Load(img);
        for (std::int64_t c : chain) EXPECT_EQ(reloaded->NextCluster(c), 0);
    }
}

TEST(DeleteEntryOnDisk, AFailedWriteLeavesTheVolumeAsItWas) {
    for (std::uint64_t failAt : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(failAt);
        TinyFat t = LiveFileVolume(FatKind::Fat32, {5, 6, 300});
        Locked v(t);
        const TFileInfo& r = v.record("live data.bin");
        const auto chain = v.volume->WalkChain(r.FirstCluster);
        const auto before = v.image();
        MemorySource(*v.volume).setFailWriteNumber(MemorySource(*v.volume).writeCount() + failAt);
        EXPECT_NE(DeleteEntryOnDisk(*v.volume, r, chain), "");
        EXPECT_EQ(v.image(), before);
    }
}

TEST(CheckLiveFileOnDisk, RefusesWhatChangedSinceTheLoad) {
    struct Case {
        const char* what;
        std::function<void(TinyFat&)> change;
        const char* reason;
    } cases[] = {
        {"unchanged", [](TinyFat&) {}, ""},
        {"chain relinked", [](TinyFat& x) { x.setFat(8, 21); }, "Its cluster chain changed on the drive."},
        {"chain cut short", [](TinyFat& x) { x.setFat(8, 0xFFFF); }, "Its cluster chain changed on the drive."},
        {"entry renamed", [](TinyFat& x) { x.slot(0, 1)[2] = 'X'; }, "Its directory entry changed on the drive."},
        {"entry deleted", [](TinyFat& x) { x.slot(0, 1)[0] = 0xE5; }, "Its directory entry changed on the drive."},
        {"size changed", [](TinyFat& x) { x.slot(0, 1)[28] ^= 1; }, "Its directory entry changed on the drive."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TinyFat t = LiveFileVolume(FatKind::Fat16, {7, 8, 20});
        Locked v(t);
        const TFileInfo r = v.record("live data.bin");
        const auto chain = v.volume->WalkChain(r.FirstCluster);
        TinyFat now = t;
        c.change(now);
        v.image() = now.bytes;
        v.volume->ResetDiskFatCache();
        EXPECT_EQ(CheckLiveFileOnDisk(*v.volume, r, chain), c.reason);
    }
}

TEST(ChainIsExclusive, SharedClustersAreFound) {
    struct Case {
        const char* what;
        std::function<void(TinyFat&)> change;
        bool exclusive;
    } cases[] = {
        {"alone", [](TinyFat&) {}, true},
        {"another chain runs into it", [](TinyFat& x) { x.setFat(40, 8); }, false},
        {"another entry starts inside it", [](TinyFat& x) { x.putEntry(0, 3, "CROSS   TXT", 0x20, 20, 5); }, false},
        {"another entry starts at its head", [](TinyFat& x) { x.putEntry(0, 3, "TWIN    TXT", 0x20, 7, 5); }, false},
        {"a deleted entry names its clusters", [](TinyFat& x) { x.putEntry(0, 3, "\xE5" "OLD    TXT", 0x20, 8, 5); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TinyFat t = LiveFileVolume(FatKind::Fat16, {7, 8, 20});
        c.change(t);
        Locked v(t);
        const TFileInfo& r = v.record("live data.bin");
        const auto chain = v.volume->WalkChain(r.FirstCluster);
        const ClusterClaims claims = CountClusterClaims(*v.volume, {chain.begin(), chain.end()});
        EXPECT_EQ(ChainIsExclusive(claims, r, chain), c.exclusive);
    }
}

TEST(ClearAttributesOnDisk, OnlyTheAttributeByteChanges) {
    TinyFat t = LiveFileVolume(FatKind::Fat12, {7, 8});
    Locked v(t);
    const TFileInfo& r = v.record("live data.bin");
    const auto before = v.image();
    EXPECT_EQ(ClearAttributesOnDisk(*v.volume, r), "");
    auto slotNow = SlotBytes(v.image(), t, 0, 1);
    auto slotBefore = SlotBytes(before, t, 0, 1);
    EXPECT_EQ(slotBefore[11], 0x21);
    slotBefore[11] = 0;
    EXPECT_EQ(slotNow, slotBefore);
}

TEST(NextClusterOnDisk, ReadsTheFirstCopyAsItIsNow) {
    TinyFat t = LiveFileVolume(FatKind::Fat12, {340, 341, 342});
    Locked v(t);
    std::int64_t next = 0;
    EXPECT_TRUE(v.volume->NextClusterOnDisk('C', 341, &next));
    EXPECT_EQ(next, 342);
    EXPECT_TRUE(v.volume->NextClusterOnDisk('C', 342, &next));
    EXPECT_EQ(next, kClusterEnd);
    EXPECT_FALSE(v.volume->NextClusterOnDisk('C', 1, &next));
    EXPECT_FALSE(v.volume->NextClusterOnDisk('C', v.volume->Geometry().ClusterLimit, &next));
}

}  // namespace
}  // namespace tw::fat::test
