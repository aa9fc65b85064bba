// Sector access, the read-ahead cache and the volume load, on mkntfs images held in memory.
#include "ntfs_test_support.h"

#include "ntfs/engine/ntfs_claims.h"
#include "ntfs/engine/raw_volume.h"

#include <sys/wait.h>
#include <unistd.h>

namespace tw::ntfs::test {
namespace {

std::vector<std::uint8_t> sectors(std::size_t count) {
    std::vector<std::uint8_t> v(count * 512);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint8_t(i / 512);
    return v;
}

struct CachedVolume {
    MemoryDrive drive{sectors(100)};
    RawVolume raw{drive.opener()};
    CachedVolume() {
        raw.setBytesPerSector(512);
        raw.setTotalSectors(100);
    }
};

TEST(RawVolumeTest, LettersAreUpperCasedAndOthersFailWithoutOpening) {
    CachedVolume v;
    std::vector<std::uint8_t> buf(512);
    for (char bad : {'1', '@', '[', ' '}) EXPECT_FALSE(v.raw.ReadSectors(bad, 0, 1, buf.data()));
    EXPECT_EQ(v.drive.opens, 0);
    EXPECT_TRUE(v.raw.ReadSectors('c', 3, 1, buf.data()));
    EXPECT_EQ(buf[0], 3);
    EXPECT_FALSE(v.raw.UnlockVolume('D'));  // never opened
    EXPECT_EQ(v.drive.opens, 1);
}

TEST(RawVolumeTest, ReadAheadServesLaterReadsFromOneDiskRead) {
    CachedVolume v;
    tbytearray out;
    ASSERT_TRUE(v.raw.ReadSectorsCached('C', 10, 2, out));
    EXPECT_EQ(out.size(), 1024u);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[512], 11);
    ASSERT_TRUE(v.raw.ReadSectorsCached('C', 40, 4, out));  // inside 10..73
    EXPECT_EQ(out[0], 40);
    EXPECT_EQ(v.drive.raw->readCount(), 1u);
    ASSERT_TRUE(v.raw.ReadSectorsCached('C', 74, 1, out));  // past the cached range
    EXPECT_EQ(v.drive.raw->readCount(), 2u);
    v.raw.InvalidateReadCache();
    ASSERT_TRUE(v.raw.ReadSectorsCached('C', 74, 1, out));
    EXPECT_EQ(v.drive.raw->readCount(), 3u);
}

TEST(RawVolumeTest, LastSectorsRefillOnlyUpToTheVolumeEnd) {
    CachedVolume v;
    tbytearray out;
    ASSERT_TRUE(v.raw.ReadSectorsCached('C', 90, 10, out));
    EXPECT_EQ(out[512 * 9], 99);
    const auto reads = v.drive.raw->readCount();
    EXPECT_FALSE(v.raw.ReadSectorsCached('C', 95, 6, out));  // reaches past 100 sectors
    EXPECT_FALSE(v.raw.ReadSectorsCached('C', -1, 1, out));
    EXPECT_FALSE(v.raw.ReadSectorsCached('C', INT64_MAX, 2, out));
    EXPECT_EQ(v.drive.raw->readCount(), reads);
}

TEST(RawVolumeTest, ReadAheadStopsAtTheEndOfAShorterSource) {
    // A cut image: the boot record gives 100 sectors, the source holds 60. Every sector inside it
    // reads, with the read-ahead cut at its end; a range reaching past the end fails.
    MemoryDrive drive{sectors(60)};
    RawVolume raw{drive.opener()};
    raw.setBytesPerSector(512);
    raw.setTotalSectors(100);
    tbytearray out;
    for (std::int64_t s : {0, 30, 50, 58, 59}) {
        raw.InvalidateReadCache();
        ASSERT_TRUE(raw.ReadSectorsCached('C', s, 1, out)) << "sector " << s;
        EXPECT_EQ(out[0], s);
    }
    raw.InvalidateReadCache();
    ASSERT_TRUE(raw.ReadSectorsCached('C', 55, 5, out));
    EXPECT_EQ(out[512 * 4], 59);
    EXPECT_FALSE(raw.ReadSectorsCached('C', 59, 2, out));
    EXPECT_FALSE(raw.ReadSectorsCached('C', 60, 1, out));
    EXPECT_FALSE(raw.ReadSectorsCached('C', 99, 1, out));
}

TEST(RawVolumeTest, AFailedReadAheadStillReadsTheSectorsAskedFor) {
    // A read-ahead that fails (a bad sector beyond the range asked for) is tried again with the
    // range alone; only when that fails too is the read a failure.
    CachedVolume v;
    tbytearray out;
    v.drive.raw->setFailReadsFrom(20 * 512);
    ASSERT_TRUE(v.raw.ReadSectorsCached('C', 10, 2, out));
    EXPECT_EQ(out[512], 11);
    EXPECT_FALSE(v.raw.ReadSectorsCached('C', 19, 2, out));
    EXPECT_FALSE(v.raw.ReadSectorsCached('C', 20, 1, out));
}

TEST(RawVolumeTest, FailedRefillEmptiesTheCache) {
    CachedVolume v;
    tbytearray out;
    ASSERT_TRUE(v.raw.ReadSectorsCached('C', 0, 1, out));
    v.drive.raw->setFailReads(true);
    EXPECT_FALSE(v.raw.ReadSectorsCached('C', 80, 1, out));
    EXPECT_FALSE(v.raw.ReadSectorsCached('C', 0, 1, out));  // the earlier range is gone too
}

TEST(RawVolumeTest, LockIsTheSourcesLock) {
    CachedVolume v;
    std::string why;
    v.raw.source('C');
    v.drive.raw->setRefuseLock(true);
    EXPECT_FALSE(v.raw.LockVolume('C', &why));
    v.drive.raw->setRefuseLock(false);
    tbytearray sector(512, 0xEE);
    EXPECT_FALSE(v.raw.WriteSectors('C', 3, 1, sector.data())) << "a write without the lock must be refused";
    EXPECT_TRUE(v.raw.LockVolume('c', &why));
    EXPECT_TRUE(v.drive.raw->inWriteSession());
    EXPECT_TRUE(v.raw.WriteSectors('C', 3, 1, sector.data()));
    EXPECT_TRUE(v.raw.UnlockVolume('C'));
    EXPECT_FALSE(v.drive.raw->inWriteSession());
    EXPECT_FALSE(v.raw.WriteSectors('C', 4, 1, sector.data()));
    EXPECT_EQ(v.drive.raw->bytes()[3 * 512], 0xEE);
    EXPECT_NE(v.drive.raw->bytes()[4 * 512], 0xEE);
}

// ---- LoadVolume on a real mkntfs image

std::vector<std::uint8_t> mainImage() { return readFile(fixture("ntfs-main.img")); }

TEST(LoadVolumeTest, LoadsTheGeometryOfAnMkntfsImage) {
    MemoryDrive drive(mainImage());
    ASSERT_GT(drive.raw->size(), 0u) << "fixture image missing";
    NtfsVolume vol(drive.opener());
    ASSERT_EQ(vol.LoadVolume('c'), kLoaded);
    const NtfsGeometry& g = vol.geometry();
    EXPECT_EQ(g.DriveLetter, 'C');
    EXPECT_EQ(g.BytesPerSector, 512);
    EXPECT_EQ(g.SectorsPerCluster, 8);
    EXPECT_EQ(g.BytesPerCluster, 4096);
    EXPECT_EQ(g.BytesPerMftRecord, 1024);
    EXPECT_EQ(g.SectorsPerMftRecord, 2);
    EXPECT_EQ(g.TotalClusters, g.TotalSectors() / 8);
    EXPECT_EQ(g.MftStartSector, g.MftLcn() * 8);
    EXPECT_EQ(vol.MftRecordToSector(0), g.MftStartSector);
    EXPECT_EQ(vol.MftRecordToSector(g.MftRecordCount), -1);
    EXPECT_GT(g.MftRecordCount, 300);
    ASSERT_FALSE(g.BitmapRuns.empty());
    // The boot sector's clusters are in use; the last cluster of an almost empty volume is not.
    EXPECT_TRUE(vol.IsClusterInUse(0));
    EXPECT_TRUE(vol.IsClusterInUse(g.TotalClusters + 1000000));  // beyond $Bitmap's runs
    tbytearray c;
    EXPECT_TRUE(vol.ReadCluster(-1, c));
    EXPECT_EQ(c, tbytearray(4096, 0));
    EXPECT_FALSE(vol.WriteCluster(-1, c));
    tbytearray rec;
    ASSERT_TRUE(vol.ReadMftRecord('C', true, rec, 5));
    tbytearray part;
    EXPECT_TRUE(vol.ReadMftRecordPart(0, 4, part, 5));
    EXPECT_EQ(std::string(part.begin(), part.end()), "FILE");
    EXPECT_FALSE(vol.ReadMftRecordPart(1020, 5, part, 5));  // past the record's end
    EXPECT_FALSE(vol.WriteMftRecord(tbytearray(1000), 5));
}

struct BootPatch {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    int code;
};

class LoadVolumeCodeTest : public ::testing::TestWithParam<BootPatch> {};

TEST_P(LoadVolumeCodeTest, ResultCode) {
    const BootPatch& p = GetParam();
    auto img = mainImage();
    ASSERT_GT(img.size(), 0u);
    std::copy(p.bytes.begin(), p.bytes.end(), img.begin() + std::ptrdiff_t(p.offset));
    MemoryDrive drive(std::move(img));
    NtfsVolume vol(drive.opener());
    EXPECT_EQ(vol.LoadVolume('C'), p.code) << p.what;
    EXPECT_EQ(vol.DriveLetter(), p.code == 0 ? 'C' : '?');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadVolumeCodeTest,
    ::testing::Values(BootPatch{"system id NTFS with a dot", 3, {'N', 'T', 'F', 'S', ' ', ' ', ' ', '.'}, kNotNtfs},
                      BootPatch{"lower-case system id", 3, {'n'}, kNotNtfs},
                      BootPatch{"zero bytes per sector", 11, {0, 0}, kMftNotFound},
                      BootPatch{"zero sectors per cluster", 13, {0}, kMftNotFound},
                      BootPatch{"huge record size", 64, {0x80}, kMftNotFound},
                      BootPatch{"$MFT beyond the volume", 48, {0, 0, 0, 0, 0, 0, 0, 0x40}, kMftNotFound},
                      BootPatch{"negative $MFT cluster", 48, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kMftNotFound}));

TEST(LoadVolumeTest, UnreadableBootRecordKeepsTheSectorSize4096) {
    MemoryDrive drive(std::vector<std::uint8_t>(40));
    NtfsVolume vol(drive.opener());
    EXPECT_EQ(vol.LoadVolume('C'), kBootRecordUnreadable);
    EXPECT_EQ(vol.DriveLetter(), '?');
    EXPECT_EQ(layout::le16(vol.geometry().BootRecord.data(), 80, 11), 4096);
    EXPECT_EQ(vol.LoadVolume('#'), kBootRecordUnreadable);
}

TEST(LoadVolumeTest, DamagedSystemRecordsGiveCodes3And4) {
    auto img = mainImage();
    ASSERT_GT(img.size(), 0u);
    const std::int64_t mftLcn = std::int64_t(layout::le64(img.data(), img.size(), 48));
    const std::size_t mft = std::size_t(mftLcn) * 4096;
    auto noMft = img;
    noMft[mft] = 'X';  // record 0 signature
    MemoryDrive d1(std::move(noMft));
    NtfsVolume v1(d1.opener());
    EXPECT_EQ(v1.LoadVolume('C'), kMftNotFound);
    auto noBitmap = img;
    noBitmap[mft + 6 * 1024] = 'X';  // record 6 signature
    MemoryDrive d2(std::move(noBitmap));
    NtfsVolume v2(d2.opener());
    EXPECT_EQ(v2.LoadVolume('C'), kBitmapNotFound);
}

TEST(LoadVolumeTest, MessagesAreComposed) {
    EXPECT_EQ(NtfsVolume::LoadVolumeMessage(2, 'd'),
              "Non-NTFS file system detected for drive D. This module only supports the NTFS file system. Run the "
              "Tarnwick FAT module for FAT and exFAT file systems. CD-ROM and remote network drives are not supported.");
    EXPECT_EQ(NtfsVolume::LoadVolumeMessage(1, 'C').substr(0, 40), "Error loading boot record for drive C. T");
    EXPECT_EQ(NtfsVolume::LoadVolumeMessage(3, 'C').substr(0, 23), "Error loading $MFT file");
    EXPECT_EQ(NtfsVolume::LoadVolumeMessage(4, 'C').substr(0, 26), "Error loading $Bitmap file");
    EXPECT_EQ(NtfsVolume::LoadVolumeMessage(0, 'C'), "");
}

TEST(LoadVolumeTest, RecordSizeEncodings) {
    auto img = mainImage();
    ASSERT_GT(img.size(), 0u);
    img[64] = 2;  // two 4 KiB clusters
    MemoryDrive drive(std::move(img));
    NtfsVolume vol(drive.opener());
    vol.LoadVolume('C');  // the records are not 8 KiB, so $MFT is not found; the geometry is derived
    EXPECT_EQ(vol.geometry().BytesPerMftRecord, 8192);
    EXPECT_EQ(vol.geometry().SectorsPerMftRecord, 16);
}

TEST(LoadVolumeTest, TruncatedImageLoadsWhatItHolds) {
    auto img = mainImage();
    ASSERT_GT(img.size(), 0u);
    const std::size_t mft = std::size_t(layout::le64(img.data(), img.size(), 48)) * 4096;
    img.resize(mft + 100 * 1024);  // $MFT cut after record 99
    MemoryDrive drive(std::move(img));
    NtfsVolume vol(drive.opener());
    ASSERT_EQ(vol.LoadVolume('C'), kLoaded);
    MftModel model(vol);
    ASSERT_TRUE(model.LoadAllMftRecords());
    const auto& recs = model.MftRecList();
    EXPECT_LE(recs.size() * 1024, drive.raw->size());  // the count is bounded by what the source holds
    EXPECT_FALSE(recs[5].Deleted);
    for (std::size_t n = 100; n < recs.size(); ++n) {
        EXPECT_TRUE(recs[n].Deleted);
        EXPECT_EQ(model.Names(std::int32_t(n)).size(), 0u);
    }
}

TEST(LoadVolumeTest, MftRunsClaimingMoreRecordsThanTheVolumeHolds) {
    auto img = mainImage();
    ASSERT_GT(img.size(), 0u);
    MemoryDrive probe(img);
    NtfsVolume pv(probe.opener());
    ASSERT_EQ(pv.LoadVolume('C'), kLoaded);
    // Give $MFT one run of 32767 clusters at its own start: far more records than the volume holds.
    tbytearray rec;
    ASSERT_TRUE(pv.ReadMftRecord('C', true, rec, 0));
    std::size_t dataAttr = 0;
    for (std::size_t p = layout::le16(rec.data(), rec.size(), 20); p + 8 < rec.size();) {
        const auto type = layout::le32(rec.data(), rec.size(), p);
        if (type == 0x80) { dataAttr = p; break; }
        p += layout::le32(rec.data(), rec.size(), p + 4);
    }
    ASSERT_NE(dataAttr, 0u);
    const std::size_t pairs = dataAttr + layout::le16(rec.data(), rec.size(), dataAttr + 32);
    ASSERT_GE(layout::le32(rec.data(), rec.size(), dataAttr + 4) + dataAttr, pairs + 6);
    const std::size_t mft = std::size_t(pv.geometry().MftStartSector) * 512;
    const auto lcn = std::uint64_t(pv.geometry().MftLcn());
    ASSERT_LT(lcn, 0x8000u);
    const std::uint8_t runs[] = {0x22, 0xFF, 0x7F, std::uint8_t(lcn), std::uint8_t(lcn >> 8), 0x00};
    std::copy(std::begin(runs), std::end(runs), img.begin() + std::ptrdiff_t(mft + pairs));
    MemoryDrive drive(std::move(img));
    NtfsVolume vol(drive.opener());
    ASSERT_EQ(vol.LoadVolume('C'), kLoaded);
    EXPECT_LE(vol.geometry().MftRecordCount, std::int64_t(drive.raw->size() / 1024));
    MftModel model(vol);
    EXPECT_TRUE(model.LoadAllMftRecords());
}

TEST(LoadVolumeTest, ProgressIsReportedAndCancelStops) {
    MemoryDrive drive(mainImage());
    NtfsVolume vol(drive.opener());
    ASSERT_EQ(vol.LoadVolume('C'), kLoaded);
    MftModel model(vol);
    std::vector<std::string> messages;
    int last = -1;
    ASSERT_TRUE(model.LoadAllMftRecords([&](const std::string& m, int percent) {
        messages.push_back(m);
        EXPECT_GE(percent, last);
        last = percent;
        return true;
    }));
    EXPECT_EQ(last, 100);
    EXPECT_EQ(messages.back(), "MFT records loaded: " + std::to_string(vol.geometry().MftRecordCount));
    EXPECT_EQ(messages.front(), "Loading MFT record: 0");
    EXPECT_LE(messages.size(), 110u);
    int calls = 0;
    EXPECT_FALSE(model.LoadAllMftRecords([&](const std::string&, int) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);
}

TEST(HugeVolumeTest, SectorNumbersBeyond32Bits) {
    const std::string path = fixture("ntfs-huge.img");
    NtfsVolume vol([&](char l) { return l == 'C' ? platform::openVolumeSource(path) : nullptr; });
    ASSERT_EQ(vol.LoadVolume('C'), kLoaded);
    const NtfsGeometry& g = vol.geometry();
    EXPECT_GT(g.TotalSectors(), std::int64_t(1) << 32);
    tbytearray c;
    EXPECT_TRUE(vol.ReadCluster(g.TotalClusters - 1, c));
    EXPECT_FALSE(vol.ReadCluster(g.TotalClusters + 1, c));
    tbytearray last;
    EXPECT_TRUE(vol.raw().ReadSectorsCached('C', g.TotalSectors() - 1, 1, last));
    EXPECT_TRUE(vol.IsClusterInUse(0));
    EXPECT_FALSE(vol.IsClusterInUse(g.TotalClusters / 4 * 3 + 12345));
    MftModel model(vol);
    ASSERT_TRUE(model.LoadAllMftRecords());
    bool found = false;
    for (const tfileinfo& e : model.FileInfoList()) found = found || model.Name(e) == "hello.txt";
    EXPECT_TRUE(found);
}

// The run claims 2^30 clusters, the data size the 17 clusters really used: the records counted
// are the ones that hold $MFT's data; the volume lists as before.
TEST(HugeVolumeTest, ForgedMftRunLengthCountsOnlyTheRecordsOfItsData) {
    const std::string path = ForgedHugeCopy("forged-run", 0);
    NtfsVolume vol([&](char l) { return l == 'C' ? platform::openVolumeSource(path) : nullptr; });
    ASSERT_EQ(vol.LoadVolume('C'), kLoaded);
    EXPECT_EQ(vol.geometry().MftRuns, (tclusterruns{{1ll << 30, vol.geometry().MftLcn()}}));
    EXPECT_EQ(vol.geometry().MftRecordCount, (vol.geometry().MftDataSize + 4095) / 4096 * 4);
    int status = 0;
    const std::string list = run(std::string(TARNWICK_NTFS_BIN) + " --list '" + path + "' 2>&1", &status);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << list.substr(0, 400);
    EXPECT_NE(list.find("\"C:\\\",\"hello.txt\""), std::string::npos) << list.substr(0, 400);
    std::remove(path.c_str());
}

// With the data size forged as well, the volume claims more records than this computer can hold:
// the load ends with a message (exit 2), never with an abort.
TEST(HugeVolumeTest, RecordsBeyondMemoryEndTheLoadWithAMessage) {
    const std::string path = ForgedHugeCopy("forged-size", std::int64_t(1) << 42);
    int status = 0;
    const std::string err = run(std::string(TARNWICK_NTFS_BIN) + " --list '" + path + "' 2>&1 >/dev/null", &status);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(err, "tarnwick-ntfs: Not enough memory to load the 2147483647 MFT records of drive C:\n");
    std::remove(path.c_str());
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory that runs out while the records are read (an address space limit of 512 MiB for a $MFT
// of 32 million records) ends the load with a message as well. Not under AddressSanitizer, whose
// shadow memory needs more address space than any such limit leaves.
TEST(HugeVolumeTest, MemoryRunningOutDuringTheLoadEndsItWithAMessage) {
    requireTool("prlimit");
    const std::string path = ForgedHugeCopy("forged-32m", std::int64_t(1) << 35);
    int status = 0;
    const std::string err = run("prlimit --as=536870912 " + std::string(TARNWICK_NTFS_BIN) + " --list '" + path +
                                    "' 2>&1 >/dev/null",
                                &status);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << err;
    EXPECT_EQ(err.rfind("tarnwick-ntfs: Not enough memory to load the 33554432 MFT records of drive C: (", 0), 0u) << err;
    std::remove(path.c_str());
}
#endif

}  // namespace
}  // namespace tw::ntfs::test

namespace tw::ntfs {
namespace {

using namespace test;

// ---- Free clusters on a damaged volume (crossed.img: OUTER2.bin's $Bitmap bits cleared, INNER2.bin's
// run inside OUTER2.bin's run)

TEST(FreeClustersTest, ClaimedClustersAreNeverFreeAndTheBitmapIsReadAgain) {
    MemoryDrive drive(readFile(fixture("crossed.img")));
    ASSERT_GT(drive.raw->size(), 0u) << "fixture image missing";
    NtfsVolume vol(drive.opener());
    ASSERT_EQ(vol.LoadVolume('C'), kLoaded);
    MftModel model(vol);
    ASSERT_TRUE(model.LoadAllMftRecords());
    const NtfsClaims claims(model);
    const NtfsGeometry& g = vol.geometry();
    const FreeClusters all = FindFreeClusters(vol, claims, 0, g.TotalClusters);
    // Every cluster is free or allocated (the refused ones among them); no free one is claimed.
    for (const auto& [first, count] : all.runs) EXPECT_FALSE(claims.map().otherClaim(std::uint64_t(first), std::uint64_t(count)));
    ASSERT_EQ(all.conflicts.size(), 1u);
    const ClaimConflict& c = all.conflicts.front();
    EXPECT_EQ(c.kind, ClaimConflict::FreeInBitmap);
    EXPECT_EQ(c.cluster, 373);
    EXPECT_EQ(model.Name(model.Names(c.owner).front()), "OUTER2.bin");
    EXPECT_EQ(all.clusters + all.allocated, g.TotalClusters);
    // Ranges that begin and end anywhere (inside claimed runs, inside free gaps before one): each
    // cluster of the range is counted once, free or allocated, and no free run is listed twice.
    for (const std::int64_t count : {1, 7, 37, 300})
        for (std::int64_t first = 0; first < g.TotalClusters; first += 23) {
            SCOPED_TRACE("clusters " + std::to_string(first) + " +" + std::to_string(count));
            const FreeClusters f = FindFreeClusters(vol, claims, first, count);
            const std::int64_t inside = std::min(count, g.TotalClusters - first);
            EXPECT_EQ(f.clusters + f.allocated, inside);
            std::int64_t listed = 0, end = first;
            for (const auto& [at, n] : f.runs) {
                EXPECT_GE(at, end) << "a free run listed twice or out of order";
                listed += n;
                end = at + n;
            }
            EXPECT_EQ(listed, f.clusters);
            EXPECT_LE(end, first + inside);
        }
    // A limit ends the walk inside a free run.
    ASSERT_FALSE(all.runs.empty());
    EXPECT_EQ(FindFreeClusters(vol, claims, 0, g.TotalClusters, 5).clusters, 5);
    // A cluster taken after the plan was made is seen at the check before its write, though the
    // bitmap sector was read before.
    const std::int64_t free = all.runs.back().first;
    EXPECT_FALSE(FirstUsedNow(vol, free, 1).has_value());
    ASSERT_FALSE(g.BitmapRuns.empty());
    const std::uint64_t byte = std::uint64_t(g.BitmapRuns.front().Lcn) * std::uint64_t(g.BytesPerCluster) + std::uint64_t(free) / 8;
    drive.raw->bytes()[byte] |= std::uint8_t(1u << (free % 8));
    EXPECT_EQ(FirstUsedNow(vol, free, 1), std::optional<std::int64_t>(free));
}

}  // namespace
}  // namespace tw::ntfs
