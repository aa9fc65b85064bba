// Records that cannot be taken as they stand on disk: torn by an interrupted write (a sector's end
// does not hold the update sequence number), marked BAAD, signed with neither, or unreadable. Each
// is listed and flagged with its number, counted, and never taken for a deleted file; The Sleuth
// Kit, reading the same volume, reports the torn record too.
#include "ntfs/engine/file_list_text.h"
#include "ntfs_test_support.h"
#include "platform/tests/system_tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace tw::ntfs::test {
namespace {

using platform::test::RunCommand;
using platform::test::TempDir;

constexpr std::uint64_t kMftOffset = 16384;  // mkntfs puts $MFT at cluster 4 of 4 KiB
constexpr std::uint64_t kRecordBytes = 1024;

struct Damage {
    std::int64_t record;
    const char* what;
    std::uint8_t kind;
    void (*edit)(std::uint8_t* rec);
};

const Damage kDamage[] = {
    {17, "a sector's end changed after the write", kRecordTorn, [](std::uint8_t* r) { r[510] ^= 0x5A; }},
    {18, "marked BAAD", kRecordBaad, [](std::uint8_t* r) { std::memcpy(r, "BAAD", 4); }},
    {19, "signed with neither FILE nor BAAD", kRecordUnsigned, [](std::uint8_t* r) { std::memcpy(r, "JUNK", 4); }},
};

// An 8 MiB volume made by mkntfs.
std::string MakeSoundVolume(const TempDir& dir, const std::string& name) {
    const std::string image = dir.path(name);
    const auto made = RunCommand("truncate -s 8M " + image + " && mkntfs -F -q -Q " + image);
    EXPECT_EQ(made.status, 0) << made.out;
    return image;
}

// The same with the records of kDamage damaged (records 16-23 are the reserved records mkntfs
// writes, 0-26 its records in all).
std::string MakeDamagedVolume(const TempDir& dir) {
    const std::string image = MakeSoundVolume(dir, "damaged.img");
    std::vector<std::uint8_t> bytes = readFile(image);
    for (const Damage& d : kDamage) d.edit(bytes.data() + kMftOffset + std::uint64_t(d.record) * kRecordBytes);
    std::ofstream(image, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  std::streamsize(bytes.size()));
    return image;
}

bool Flagged(const MftModel& m, std::int64_t record) {
    const auto names = m.Names(static_cast<std::int32_t>(record));
    return !names.empty() && CellText(m, names.front(), 2).ends_with("!");
}

TEST(DamagedRecords, ListedFlaggedAndCounted) {
    requireTool("mkntfs");
    TempDir dir;
    const std::string image = MakeDamagedVolume(dir);
    MemoryDrive drive(readFile(image));
    // Record 26 cannot be read, nor anything after it.
    drive.raw->setFailReadsFrom(kMftOffset + 26 * kRecordBytes);
    NtfsVolume volume(drive.opener());
    ASSERT_EQ(volume.LoadVolume('C'), kLoaded);
    MftModel model(volume);
    ASSERT_TRUE(model.LoadAllMftRecords());
    ASSERT_GE(model.MftRecList().size(), 27u);

    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.what);
        const tmftrec& r = model.MftRecList()[std::size_t(d.record)];
        EXPECT_EQ(r.Damage, d.kind);
        EXPECT_TRUE(Flagged(model, d.record));
    }
    // A record whose state could not be read is no deleted file that a command could recover or purge.
    EXPECT_FALSE(model.MftRecList()[18].Deleted);
    EXPECT_FALSE(model.MftRecList()[26].Deleted);
    EXPECT_EQ(model.MftRecList()[26].Damage, kRecordUnreadable);
    EXPECT_TRUE(Flagged(model, 26));
    // Sound records around them are not flagged; $MFT's own names survive.
    EXPECT_EQ(model.MftRecList()[20].Damage, kRecordSound);
    EXPECT_FALSE(Flagged(model, 20));
    EXPECT_FALSE(Flagged(model, 0));

    const LoadDamage& damage = model.Damage();
    EXPECT_EQ(damage.damagedRecords, (std::vector<std::int64_t>{17, 18, 19}));
    std::vector<std::int64_t> records, sectors;
    for (std::int64_t n = 26; n < std::int64_t(model.MftRecList().size()); ++n) {
        records.push_back(n);
        sectors.push_back(std::int64_t((kMftOffset + std::uint64_t(n) * kRecordBytes) / 512));
    }
    EXPECT_EQ(damage.unreadableRecords, records);
    EXPECT_EQ(damage.unreadableSectors, sectors);

    // The Sleuth Kit finds the same torn record, and reads the sound one next to it.
    requireTool("istat");
    EXPECT_NE(RunCommand("istat -f ntfs " + image + " 17").out.find("Incorrect update sequence value"), std::string::npos);
    EXPECT_EQ(RunCommand("istat -f ntfs " + image + " 20").out.find("Incorrect update sequence value"), std::string::npos);
}

// The command line says what it skipped: one warning line with --list, a section with --stats.
TEST(DamagedRecords, CommandLineSaysWhatWasSkipped) {
    requireTool("mkntfs");
    TempDir dir;
    const std::string image = MakeDamagedVolume(dir);
    const std::string bin = TARNWICK_NTFS_BIN;
    const auto list = RunCommand("(" + bin + " --list " + image + " >" + dir.path("list") + " 2>" + dir.path("err") + ")");
    EXPECT_EQ(list.status, 0);
    const auto err = readFile(dir.path("err"));
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "Warning: 3 damaged and 0 unreadable MFT record(s), 0 unreadable cluster(s): they are listed or flagged, "
              "not read (see the drive statistics).\n");
    const auto listed = readFile(dir.path("list"));
    EXPECT_NE(std::string(listed.begin(), listed.end()).find("\"<none>\",\"!\""), std::string::npos);

    const auto stats = RunCommand(bin + " --stats " + image);
    EXPECT_EQ(stats.status, 0) << stats.out;
    for (const char* line : {"Damaged records:            3", "  record 17: torn (update sequence mismatch)",
                             "  record 18: marked BAAD", "  record 19: not a file record", "Unreadable records:         0",
                             "Unreadable clusters:        0"})
        EXPECT_NE(stats.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << stats.out;
}

TEST(DamagedRecords, SoundVolumeHasNoDamage) {
    requireTool("mkntfs");
    TempDir dir;
    MemoryDrive drive(readFile(MakeSoundVolume(dir, "sound.img")));
    NtfsVolume volume(drive.opener());
    ASSERT_EQ(volume.LoadVolume('C'), kLoaded);
    MftModel model(volume);
    ASSERT_TRUE(model.LoadAllMftRecords());
    EXPECT_FALSE(model.Damage().any());
    for (std::int32_t n = 0; n < 27; ++n) EXPECT_FALSE(Flagged(model, n)) << n;
}

// The update sequence check itself: the array must cover every sector, and every sector's end
// must hold the sequence number before the array's entry replaces it.
TEST(DamagedRecords, UpdateSequenceCheck) {
    struct Case {
        const char* what;
        std::uint16_t count;
        std::size_t changedEnd;  // 0: none
        bool sound;
    } cases[] = {
        {"every sector end holds the number", 3, 0, true},
        {"the second sector's end differs", 3, 1022, false},
        {"the first sector's end differs", 3, 510, false},
        {"the array covers one sector of two", 2, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> rec(1024, 0);
        layout::putLe(rec.data(), rec.size(), 4, 48, 2);
        layout::putLe(rec.data(), rec.size(), 6, c.count, 2);
        layout::putLe(rec.data(), rec.size(), 48, 0x0007, 2);  // the sequence number
        layout::putLe(rec.data(), rec.size(), 510, 0x0007, 2);
        layout::putLe(rec.data(), rec.size(), 1022, 0x0007, 2);
        if (c.changedEnd) rec[c.changedEnd] = 0x99;
        EXPECT_EQ(ApplyFixups(rec.data(), rec.size(), 512), c.sound) << c.what;
    }
}

// Clusters that a run read could not take from the disk are named, not silently zeroed.
TEST(DamagedRecords, RunDataReadNamesUnreadableClusters) {
    requireTool("mkntfs");
    TempDir dir;
    MemoryDrive drive(readFile(MakeSoundVolume(dir, "runs.img")));
    NtfsVolume volume(drive.opener());
    ASSERT_EQ(volume.LoadVolume('C'), kLoaded);
    drive.raw->setFailReadsFrom(1000 * 4096);
    tbytearray out;
    std::vector<std::int64_t> unreadable;
    volume.ReadRunData({{4, 998}, {2, -1}}, out, UINT64_MAX, &unreadable);
    EXPECT_EQ(out.size(), 6u * 4096);
    EXPECT_EQ(unreadable, (std::vector<std::int64_t>{1000, 1001}));
}

}  // namespace
}  // namespace tw::ntfs::test
