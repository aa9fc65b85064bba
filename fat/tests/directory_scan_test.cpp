/*
 * Builds small FAT images in memory with TinyFat, loads them and checks the records the directory
 * tree scan produces. The cases cover long names of deleted files, the end-of-directory slot,
 * deleted and shared directory clusters, record order, cancellation, very deep nesting and damage
 * accounting. Each test writes slots with putEntry, putLongPart and putDots and links clusters
 * with chain before it scans. The scan helper wires a ScanObserver that collects messages and
 * progress pairs and can cancel. The results are then read from the volume's file list, where
 * index 0 is the root record.
 */
#include "test_image.h"

#include "fat/app/commands/fat_filter_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace tw::fat::test {
namespace {

// Result of one scan: when Load rejects the bytes, volume is null, the vectors stay empty and
// completed stays false.
struct Scan {
    std::unique_ptr<FatVolume> volume;
    std::vector<std::string> messages;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    bool completed = false;
    const FileList& files() const { return volume->Files(); }
    // Linear search by directory path and name that returns the first match or nullptr, so of
    // duplicate names in one directory only the first is found.
    const TFileInfo* find(const std::string& path, const std::string& name) const {
        for (const auto& r : files())
            if (r.Path() == path && r.Name == name) return &r;
        return nullptr;
    }
};

// A negative cancelAfter never cancels; otherwise the progress callback returns false on call
// cancelAfter + 1, e.g. cancelAfter = 1 lets the first call go on and stops at the second.
Scan scan(const TinyFat& t, int cancelAfter = -1) {
    Scan s;
    s.volume = Load(t.bytes);
    if (!s.volume) return s;
    ScanObserver o;
    // The lambdas capture s by reference, which holds because LoadDirectoryTree calls them before
    // s is returned.
    o.message = [&s](const std::string& m) { s.messages.push_back(m); };
    o.progress = [&s, cancelAfter](std::uint64_t f, std::uint64_t d) {
        s.progress.emplace_back(f, d);
        return cancelAfter < 0 || static_cast<int>(s.progress.size()) <= cancelAfter;
    };
    s.completed = s.volume->LoadDirectoryTree("C:", o);
    return s;
}

TEST(DirectoryScan, DeletedFileWithThreeLongNameSlotsGetsItsNameBack) {
    TinyFat t = TinyFat::Make(FatKind::Fat16);
    t.putEntry(0, 0, "KEEP    TXT", 0x20, 3, 10);
    // "A deleted document with a long name.txt" = 39 characters: three parts, last part first.
    std::u16string full = u"A deleted document with a long name.txt";
    // Slots 1 to 3 hold characters 26–38, 13–25 and 0–12 (26 + 13 = 39), so the part next to the
    // short entry at slot 4 is the name's start; all three carry the deleted mark 0xE5.
    t.putLongPart(0, 1, 0xE5, full.substr(26));
    t.putLongPart(0, 2, 0xE5, full.substr(13, 13));
    t.putLongPart(0, 3, 0xE5, full.substr(0, 13));
    // The alias's first byte is the deleted mark, which DosAlias shows as '?'.
    t.putEntry(0, 4, "\xE5" "DELET~1TXT", 0x20, 4, 1234);
    t.chain({3});
    Scan s = scan(t);
    ASSERT_TRUE(s.completed);
    // The root, KEEP.TXT and the recovered file.
    ASSERT_EQ(s.files().size(), 3u);
    const TFileInfo& r = s.files()[2];
    EXPECT_EQ(r.Name, "A deleted document with a long name.txt");
    // FRec is the first long-name slot counted from 1 (slot 1 gives 2), and NRec counts three long
    // parts plus the short entry.
    EXPECT_EQ(r.FRec, 2);
    EXPECT_EQ(r.NRec, 4);
    EXPECT_TRUE(r.Deleted);
    // Cluster 4 is not chained in the FAT, while KEEP.TXT's cluster 3 is.
    EXPECT_FALSE(r.ClusterReused);
    EXPECT_EQ(r.DosAlias(), "?DELET~1.TXT");
    EXPECT_EQ(r.Path(), "C:\\");
    EXPECT_EQ(r.Depth, 1);
    EXPECT_EQ(r.Size, 1234u);
    EXPECT_EQ(r.Modified(), "2025-04-04  13:41:30");
}

TEST(DirectoryScan, EndSlotStopsAndPurgedSlotIsSkipped) {
    TinyFat t = TinyFat::Make(FatKind::Fat16);
    t.putEntry(0, 0, "FIRST   TXT", 0x20, 0, 0);
    // A zeroed slot with only the deleted mark yields no record at all.
    std::memset(t.slot(0, 1), 0, 32);
    t.slot(0, 1)[0] = 0xE5;  // purged
    t.putEntry(0, 2, "SECOND  TXT", 0x20, 0, 0);
    // A zero first byte ends the directory, so HIDDEN.TXT at slot 4 is never read.
    std::memset(t.slot(0, 3), 0, 32);  // end of directory
    t.putEntry(0, 4, "HIDDEN  TXT", 0x20, 0, 0);
    Scan s = scan(t);
    ASSERT_EQ(s.files().size(), 3u);
    EXPECT_EQ(s.files()[1].Name, "FIRST.TXT");
    EXPECT_EQ(s.files()[2].Name, "SECOND.TXT");
    EXPECT_EQ(s.files()[2].FRec, 3);
    // The root's ChildCount counts only the two entries before the end slot.
    EXPECT_EQ(s.files()[0].ChildCount, 2);
}

TEST(DirectoryScan, DeletedDirectories) {
    // 5: deleted directory, cluster free, begins with dots: its files count as deleted.
    // 6: deleted directory whose cluster now belongs to a file: listed, not scanned.
    // 7: deleted directory without dot entries: listed, not scanned.
    // 8: a deleted file whose first cluster another file uses now.
    TinyFat t = TinyFat::Make(FatKind::Fat16);
    // Each deleted name loses its first letter to the 0xE5 mark, shown as '?' in the records.
    t.putEntry(0, 0, "\xE5" "LDDIR     ", 0x10, 5, 0);
    t.putEntry(0, 1, "\xE5" "EUSED     ", 0x10, 6, 0);
    t.putEntry(0, 2, "\xE5" "ODOTS     ", 0x10, 7, 0);
    t.putEntry(0, 3, "\xE5" "EUSED  TXT", 0x20, 8, 10);
    t.putEntry(0, 4, "LIVE    TXT", 0x20, 6, 10);
    // Chaining 6 and 8 marks them in use, which makes the deleted records pointing at them count
    // as reused; clusters 5 and 7 stay free.
    t.chain({6});
    t.chain({8});
    // Dot entries let the free deleted directory at 5 be scanned; cluster 7 gets none, so it is
    // listed but not read.
    t.putDots(5, 0);
    t.putEntry(5, 2, "INSIDE  TXT", 0x20, 9, 1);
    t.putDots(6, 0);
    t.putEntry(6, 2, "NOTSEEN TXT", 0x20, 0, 0);
    t.putEntry(7, 0, "NOTSEEN TXT", 0x20, 0, 0);
    Scan s = scan(t);
    // The path keeps the '?' of the deleted directory.
    const TFileInfo* inside = s.find("C:\\?LDDIR\\", "INSIDE.TXT");
    ASSERT_TRUE(inside);
    EXPECT_TRUE(inside->Deleted) << "its own slot is live, its directory is not";
    // DirCluster is the directory cluster the record was read from.
    EXPECT_EQ(inside->DirCluster, 5u);
    EXPECT_EQ(s.find("C:\\", "?EUSED")->ChildCount, 0);
    EXPECT_EQ(s.find("C:\\", "?ODOTS")->ChildCount, 0);
    for (const auto& r : s.files()) EXPECT_NE(r.Name, "NOTSEEN.TXT");
    EXPECT_TRUE(s.find("C:\\", "?EUSED.TXT")->ClusterReused);
    EXPECT_TRUE(s.find("C:\\", "?EUSED")->ClusterReused);
    EXPECT_FALSE(s.find("C:\\", "?LDDIR")->ClusterReused);
    EXPECT_FALSE(s.find("C:\\", "LIVE.TXT")->ClusterReused) << "only deleted records";
    EXPECT_TRUE(s.messages.empty());
}

TEST(DirectoryScan, TwoLiveDirectoriesSharingAClusterAndADirectoryHoldingItsParent) {
    TinyFat t = TinyFat::Make(FatKind::Fat16);
    t.putEntry(0, 0, "DIR1       ", 0x10, 5, 0);
    t.putEntry(0, 1, "DIR2       ", 0x10, 5, 0);
    t.chain({5});
    t.putDots(5, 0);
    t.putEntry(5, 2, "FILE    TXT", 0x20, 0, 3);
    t.putEntry(5, 3, "LOOP       ", 0x10, 5, 0);  // a subdirectory that is its own parent
    Scan s = scan(t);
    ASSERT_TRUE(s.completed);
    int files = 0;
    for (const auto& r : s.files()) files += r.Name == "FILE.TXT";
    // Cluster 5 is read for the first directory that claims it only.
    EXPECT_EQ(files, 1);
    // Messages follow the depth-first walk: DIR1 is read first, its child LOOP is refused before
    // the scan returns to DIR2, which is refused next.
    EXPECT_EQ(s.messages, (std::vector<std::string>{
                              "Cluster 5 claimed by C:\\DIR1\\LOOP is already in use by another directory.",
                              "Cluster 5 claimed by C:\\DIR2 is already in use by another directory."}));
}

// The root record has zero dates in the forms of the other records' dates, so the empty filter
// (whose created range starts at "0000-00-00  00:00:00.00") keeps it.
TEST(DirectoryScan, RootRecordHasZeroDatesAndPassesTheEmptyFilter) {
    for (FatKind kind : {FatKind::Fat12, FatKind::Fat32}) {
        TinyFat t = TinyFat::Make(kind);
        Scan s = scan(t);
        ASSERT_FALSE(s.files().empty());
        const TFileInfo& root = s.files()[0];
        EXPECT_EQ(root.Name, "C:\\");
        EXPECT_EQ(root.Modified(), "0000-00-00  00:00:00");
        EXPECT_EQ(root.Accessed(), "0000-00-00");
        EXPECT_EQ(root.Created(), "0000-00-00  00:00:00.00");
        // Both the default filter and one built from no settings must keep the root.
        EXPECT_TRUE(FatRecordPassesFilter(filter::ActiveFilter::Defaults(filter::FilterModule::Fat), root));
        std::string error;
        const auto created = filter::BuildActiveFilter(filter::FilterModule::Fat, {}, &error);
        ASSERT_TRUE(created.has_value()) << error;
        EXPECT_TRUE(FatRecordPassesFilter(*created, root));
    }
}

TEST(DirectoryScan, RecordOrderIsDepthFirstInSlotOrderAndLabelsAreRecords) {
    TinyFat t = TinyFat::Make(FatKind::Fat32);
    const std::int64_t root = t.rootCluster();
    // Attribute 0x28 is a volume label with the archive bit; it still becomes a record, shown as
    // "av".
    t.putEntry(root, 0, "MYLABEL    ", 0x28, 0, 0);
    t.putEntry(root, 1, "A          ", 0x10, 10, 0);
    t.putEntry(root, 2, "B          ", 0x10, 11, 0);
    t.putEntry(root, 3, "C       TXT", 0x20, 0, 0);
    t.chain({10});
    t.chain({11});
    t.chain({12});
    t.putDots(10, 0);
    t.putEntry(10, 2, "A1         ", 0x10, 12, 0);
    t.putEntry(10, 3, "A2      TXT", 0x20, 0, 0);
    // A1's dot entries name A at cluster 10 as its parent.
    t.putDots(12, 10);
    t.putEntry(12, 2, "A11     TXT", 0x20, 0, 0);
    t.putDots(11, 0);
    t.putEntry(11, 2, "B1      TXT", 0x20, 0, 0);
    Scan s = scan(t);
    std::vector<std::string> order;
    for (const auto& r : s.files()) order.push_back(r.Path() + r.Name);
    // Each directory's entries form one block in slot order, and the blocks follow a depth-first
    // walk: root, A, A's subdirectory A1, then B, giving A index 2, A1 index 5 and A11 index 7.
    EXPECT_EQ(order, (std::vector<std::string>{"C:\\", "C:\\MYLABEL", "C:\\A", "C:\\B", "C:\\C.TXT", "C:\\A\\A1",
                                               "C:\\A\\A2.TXT", "C:\\A\\A1\\A11.TXT", "C:\\B\\B1.TXT"}));
    EXPECT_EQ(s.files()[0].FirstCluster, 2u) << "FAT32 root record carries the root cluster";
    EXPECT_EQ(s.files()[1].Attr(), "av");
    EXPECT_EQ(s.files()[2].ChildCount, 2);
    EXPECT_EQ(s.files()[5].ParentIndex, 2);
    EXPECT_EQ(s.files()[7].ParentIndex, 5);
    EXPECT_EQ(s.files()[7].Depth, 3);
    // Once per directory, counting the directories found so far (root = 1).
    ASSERT_EQ(s.progress.size(), 4u);
    // The pair is files and directories found so far: before the root is read {0, 1}; after it,
    // MYLABEL and C.TXT make 2 files, and A and B raise the directories to 3.
    EXPECT_EQ(s.progress[0], (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
    EXPECT_EQ(s.progress[1], (std::pair<std::uint64_t, std::uint64_t>{2, 3}));
    // The label counts as a file: MYLABEL, C.TXT, A2.TXT, A11.TXT and B1.TXT make 5; root, A, B
    // and A1 make 4 directories.
    EXPECT_EQ(s.volume->FileCount(), 5u);
    EXPECT_EQ(s.volume->DirCount(), 4u);
}

TEST(DirectoryScan, CancelStopsTheScan) {
    TinyFat t = TinyFat::Make(FatKind::Fat16);
    t.putEntry(0, 0, "A          ", 0x10, 5, 0);
    t.chain({5});
    t.putDots(5, 0);
    // With cancelAfter 1 the second progress call returns false, which stops the scan and makes
    // LoadDirectoryTree return false.
    Scan s = scan(t, 1);
    EXPECT_FALSE(s.completed);
    EXPECT_EQ(s.progress.size(), 2u);
}

TEST(DirectoryScan, DeepTreeNeedsNoDeepCallStack) {
    // 20,000 nested directories, one cluster each.
    const int depth = 20000;
    TinyFat t = TinyFat::Make(FatKind::Fat16, depth + 200);
    t.putEntry(0, 0, "D          ", 0x10, 2, 0);
    for (int i = 0; i < depth; ++i) {
        // Directory i lives in cluster 2 + i; its dot entries name the previous cluster as parent,
        // or 0 for the first, whose parent is the root.
        const std::int64_t c = 2 + i;
        t.chain({c});
        t.putDots(c, i == 0 ? 0 : static_cast<std::uint32_t>(c - 1));
        if (i + 1 < depth) t.putEntry(c, 2, "D          ", 0x10, static_cast<std::uint32_t>(c + 1), 0);
        else t.putEntry(c, 2, "LEAF    TXT", 0x20, 0, 7);
    }
    Scan s = scan(t);
    ASSERT_TRUE(s.completed);
    // One record per directory plus the root and LEAF.TXT: 20,002.
    ASSERT_EQ(s.files().size(), static_cast<std::size_t>(depth + 2));
    EXPECT_EQ(s.files()[s.files().size() - 1].Name, "LEAF.TXT");
    // "C:\" has 3 characters and each level adds "D\", so 3 + 2 × 20,000.
    EXPECT_EQ(s.files()[s.files().size() - 1].Path().size(), 3u + 2u * depth);
}

// A directory cluster that cannot be read costs only its own entries, and is counted with its
// number; a live file whose chain ends before its size is counted with the last cluster reached.
TEST(DirectoryScan, UnreadableDirectoryClusterAndShortChainAreCounted) {
    TinyFat t = TinyFat::Make(FatKind::Fat16);
    // Clusters are numbered from 2, so the data cluster count plus 1 is the last cluster's number.
    const std::int64_t last = (t.totalSectors - t.dataStart()) / t.sectorsPerCluster + 1;  // the volume's last cluster
    t.putEntry(0, 0, "DIR1       ", 0x10, 1500, 0);
    t.putEntry(0, 1, "SHORT   TXT", 0x20, 20, 3 * 512);  // three clusters' worth, a chain of two
    // 1500 bytes need three 512-byte clusters, which its chain has.
    t.putEntry(0, 2, "WHOLE   TXT", 0x20, 30, 1500);
    t.chain({20, 21});
    t.chain({30, 31, 32});
    // DIR1's chain runs from cluster 1500 to the last cluster, whose reads fail below.
    t.chain({1500, last});
    t.putDots(1500, 0);
    t.putEntry(1500, 2, "FIRST   TXT", 0x20, 0, 0);
    t.putEntry(last, 0, "SECOND  TXT", 0x20, 0, 0);
    std::unique_ptr<FatVolume> v = Load(t.bytes);
    ASSERT_TRUE(v);
    // Reads fail from the byte where the last cluster starts: data start plus (last - 2) clusters
    // in sectors, times bytes per sector.
    MemorySource(*v).setFailReadsFrom(std::uint64_t(t.dataStart() + (last - 2) * t.sectorsPerCluster) * t.bytesPerSector);
    // Scans without an observer; the unreadable cluster does not make the scan fail.
    ASSERT_TRUE(v->LoadDirectoryTree("C:"));

    auto found = [&](const std::string& name) {
        for (const TFileInfo& r : v->Files())
            if (r.Name == name && !r.Deleted) return true;
        return false;
    };
    EXPECT_TRUE(found("FIRST.TXT")) << "the readable cluster of the directory is still read";
    EXPECT_FALSE(found("SECOND.TXT"));
    EXPECT_EQ(v->Damage().unreadableClusters, std::vector<std::int64_t>{last});
    ASSERT_EQ(v->Damage().shortChains.size(), 1u);
    // Each short chain is a record index with the last cluster reached: SHORT.TXT stopped at 21.
    const auto [record, cluster] = v->Damage().shortChains.front();
    EXPECT_EQ(v->Files()[std::size_t(record)].Name, "SHORT.TXT");
    EXPECT_EQ(cluster, 21);

    // A sound volume skips nothing.
    t.chain({20, 21, 22});
    std::unique_ptr<FatVolume> sound = Load(t.bytes);
    ASSERT_TRUE(sound && sound->LoadDirectoryTree("C:"));
    EXPECT_FALSE(sound->Damage().any());
}

}  // namespace
}  // namespace tw::fat::test
