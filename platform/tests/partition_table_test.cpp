// Partition tables written by sfdisk, read back and compared with mmls; damaged tables as one
// table of cases; the drive table turning a whole disk into one drive per partition of a module.
#include "platform/digests.h"
#include "platform/disk_layout.h"
#include "platform/drive_table.h"
#include "platform/fuzz/partition_fuzz_target.h"
#include "platform/partition_table.h"
#include "platform/tests/disk_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tw::platform;
using namespace tw::platform::test;

namespace {

// 64 MiB: two primaries, an extended partition holding two logical ones.
const char* kMbrScript =
    "label: dos\\n"
    "start=2048, size=4096, type=1\\n"
    "start=6144, size=8192, type=7\\n"
    "start=14336, size=32768, type=5\\n"
    "start=16384, size=4096, type=6\\n"
    "start=22528, size=8192, type=c\\n";

// 64 MiB: a FAT partition, an NTFS one, a Linux one.
const char* kGptScript =
    "label: gpt\\n"
    "start=2048, size=4096, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n"
    "start=6144, size=8192, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n"
    "start=14336, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n";

// Opens the path as a volume source and reads its table, passing the path as the name used in
// problem texts. A path that cannot be opened gives a default-constructed table.
PartitionTable Read(const std::string& path) {
    auto src = openVolumeSource(path);
    if (!src) return {};
    return ReadPartitionTable(*src, path);
}

// Pairs each partition's number with its start sector, which is the byte offset divided by the
// table's own sector size, so tables with 4 KiB sectors compare in their own units.
std::vector<std::pair<unsigned, std::uint64_t>> NumbersAndStarts(const PartitionTable& t) {
    std::vector<std::pair<unsigned, std::uint64_t>> out;
    for (const auto& p : t.partitions) out.emplace_back(p.number, p.offset / t.sectorSize);
    return out;
}

std::string AllProblems(const PartitionTable& t) {
    std::string s;
    for (const auto& p : t.problems) s += p + "\n";
    return s;
}

// The sector of the second extended boot record (the link entry of the first one).
std::uint64_t SecondEbr(const std::string& disk) {
    // The first extended boot record is at sector 14336, the start of the extended partition in
    // kMbrScript. MBR entries begin at byte 446 and are 16 bytes each.
    const auto ebr = ReadBytes(disk, 14336 * 512, 512);
    // Bytes 8 to 11 of the second entry hold the link's first sector, counted from the start of
    // the extended partition, so 14336 is added to make it absolute.
    return 14336 + layout::Le32(ebr.data() + 446 + 16 + 8);
}

// Recomputes the CRCs of the primary GPT (the entries' too unless told not) after a change.
void ResealPrimaryGpt(const std::string& disk, bool entries = true) {
    // Takes 512-byte sectors, so the primary GPT header is sector 1.
    auto header = ReadBytes(disk, 512, 512);
    // Header fields: the entry count is at 80 and the entry size at 84; the entries' first sector,
    // read below, is at 72.
    const std::uint32_t count = layout::Le32(header.data() + 80), size = layout::Le32(header.data() + 84);
    if (entries) {
        const auto bytes = ReadBytes(disk, layout::Le64(header.data() + 72) * 512, std::size_t(count) * size);
        // The entries' CRC at offset 88 covers count times size bytes, read from the entries'
        // first sector.
        layout::PutLe32(header.data() + 88, Crc32(bytes.data(), bytes.size()));
    }
    // The header CRC at offset 16 is computed over the header size stored at 12 with the CRC field
    // itself set to zero, so the field is cleared first.
    layout::PutLe32(header.data() + 16, 0);
    layout::PutLe32(header.data() + 16, Crc32(header.data(), layout::Le32(header.data() + 12)));
    PatchBytes(disk, 512, header);
}

// Four little-endian bytes, for patching a 32-bit field in place.
std::vector<std::uint8_t> Le32Bytes(std::uint32_t v) {
    std::vector<std::uint8_t> b(4);
    layout::PutLe32(b.data(), v);
    return b;
}

// Each table is written by sfdisk into a 64 MiB image and read back, and mmls gives the reference
// starts and lengths.
TEST(PartitionTable, SfdiskTablesReadAsMmlsReadsThem) {
    ASSERT_NO_FATAL_FAILURE(RequireTool("mmls"));
    TempDir dir;
    for (const char* script : {kMbrScript, kGptScript}) {
        const std::string disk = dir.path("disk.img");
        ASSERT_NO_FATAL_FAILURE(MakeDisk(disk, 64, script));
        const PartitionTable t = Read(disk);
        // A sound table reports no problems at all.
        EXPECT_EQ(t.problems, std::vector<std::string>{});
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ours;
        for (const auto& p : t.partitions) ours.emplace_back(p.offset / 512, p.length / 512);
        // The reader and mmls must agree on every start and length in 512-byte sectors, in the
        // same order.
        EXPECT_EQ(ours, MmlsPartitions(disk)) << script;
        if (t.scheme == TableScheme::Mbr) {
            // The extended container at 14336 is not listed, and the logical partitions are
            // numbered from 5.
            EXPECT_EQ(NumbersAndStarts(t), (std::vector<std::pair<unsigned, std::uint64_t>>{
                                               {1, 2048}, {2, 6144}, {5, 16384}, {6, 22528}}));
            // sfdisk types 1 and c; partitions[3] is partition 6.
            EXPECT_EQ(t.partitions[0].type, "FAT12 (0x01)");
            EXPECT_EQ(t.partitions[3].type, "FAT32 LBA (0x0C)");
        } else {
            ASSERT_EQ(t.scheme, TableScheme::Gpt);
            ASSERT_EQ(t.partitions.size(), 3u);
            // The FAT and NTFS entries share one type GUID, so both read as "Basic data".
            EXPECT_EQ(t.partitions[0].type, "Basic data");
            EXPECT_EQ(t.partitions[2].type, "Linux filesystem");
        }
    }
}

// Three primary FAT16 partitions from sfdisk, and an extended partition whose first boot record,
// written by hand as some tools write it, holds two data entries and the link in its third
// entry: all six partitions are found, numbered as Linux numbers them, and each reads in The
// Sleuth Kit at its offset as its volume alone does.
TEST(PartitionTable, EveryDataEntryOfEveryExtendedRecordAndALinkInAnyEntry) {
    // mkfs.fat and mcopy build a volume for each partition, and mmls and fls are the references.
    ASSERT_NO_FATAL_FAILURE(RequireTool("mmls"));
    ASSERT_NO_FATAL_FAILURE(RequireTool("mcopy"));
    TempDir dir;
    const std::string disk = dir.path("disk.img");
    // The three primaries end at 26624, where the extended partition begins and runs 40960 sectors
    // to 67584.
    ASSERT_NO_FATAL_FAILURE(MakeDisk(disk, 64,
                                     "label: dos\\n"
                                     "start=2048, size=8192, type=6\\n"
                                     "start=10240, size=8192, type=6\\n"
                                     "start=18432, size=8192, type=6\\n"
                                     "start=26624, size=40960, type=5\\n"));
    // Fills one 16-byte entry of a boot record: the type at byte 4, the first sector at 8 and the
    // sector count at 12.
    auto entry = [](std::vector<std::uint8_t>& ebr, int slot, std::uint8_t type, std::uint32_t first, std::uint32_t count) {
        std::uint8_t* e = ebr.data() + 446 + 16 * slot;
        e[4] = type;
        layout::PutLe32(e + 8, first);
        layout::PutLe32(e + 12, count);
    };
    std::vector<std::uint8_t> first(512, 0), second(512, 0);
    entry(first, 0, 0x06, 2048, 8192);    // sector 28672
    entry(first, 1, 0x06, 10240, 8192);   // sector 36864
    entry(first, 2, 0x05, 20480, 10240);  // the next record at 47104, relative to the extended partition
    entry(second, 0, 0x06, 2048, 8192);   // sector 49152
    // Each record needs the 0x55 0xAA boot signature at bytes 510 and 511.
    for (auto* ebr : {&first, &second}) (*ebr)[510] = 0x55, (*ebr)[511] = 0xAA;
    // The first record sits at the start of the extended partition, so its data entries count from
    // 26624: 26624 + 2048 = 28672 and 26624 + 10240 = 36864.
    ASSERT_NO_FATAL_FAILURE(PatchBytes(disk, 26624ull * 512, first));
    // The second record goes where the link points, 26624 + 20480 = 47104, and its data entry
    // counts from there: 47104 + 2048 = 49152.
    ASSERT_NO_FATAL_FAILURE(PatchBytes(disk, 47104ull * 512, second));

    // Partitions 1 to 3 are the primaries. Number 4, the extended container, is left out, and the
    // logicals are 5, 6 and 7 in chain order.
    const std::vector<std::pair<unsigned, std::uint64_t>> expected = {{1, 2048},  {2, 10240}, {3, 18432},
                                                                      {5, 28672}, {6, 36864}, {7, 49152}};
    for (const auto& [number, start] : expected) {
        const std::string volume = dir.path("p" + std::to_string(number) + ".img");
        // One sector per cluster: enough clusters for FAT16 in 4 MiB.
        const RunResult made = RunCommand("mkfs.fat -F 16 -s 1 -C " + volume + " 4096");
        ASSERT_EQ(made.status, 0) << made.out;
        const std::string note = dir.path("P" + std::to_string(number) + ".TXT");
        std::ofstream(note) << "partition " << number << "\n";
        // The note goes into the volume's root directory, so each partition can be told apart by
        // its file.
        ASSERT_EQ(RunCommand("mcopy -i " + volume + " " + note + " ::/").status, 0);
        // Writes the volume into the disk at its partition's start.
        ASSERT_NO_FATAL_FAILURE(PutVolume(disk, volume, start * 512));
    }

    const PartitionTable t = Read(disk);
    EXPECT_EQ(AllProblems(t), "");
    EXPECT_EQ(NumbersAndStarts(t), expected);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ours;
    for (const auto& p : t.partitions) ours.emplace_back(p.offset / 512, p.length / 512);
    EXPECT_EQ(ours, MmlsPartitions(disk));
    for (const auto& p : t.partitions) {
        EXPECT_EQ(p.type, "FAT16 (0x06)");
        const RunResult atOffset = Fls(disk, p.offset / 512);
        ASSERT_EQ(atOffset.status, 0) << atOffset.out;
        // fls run at the partition's offset in the disk must list the same as fls on that volume's
        // own image.
        EXPECT_EQ(atOffset.out, Fls(dir.path("p" + std::to_string(p.number) + ".img")).out) << "partition " << p.number;
        EXPECT_NE(atOffset.out.find("P" + std::to_string(p.number) + ".TXT"), std::string::npos);
    }
}

// One damaged-table case: the script that makes the disk, the change made to it, the partitions
// still read, and text that the single problem must contain.
struct DamageCase {
    const char* name;
    const char* script;
    std::function<void(const std::string& disk)> damage;
    std::vector<std::pair<unsigned, std::uint64_t>> partitions;  // what is still read, in order
    const char* problem;                                         // part of the one problem text; "" none
};
// A case prints as its name (in test listings), not as a dump of its bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::vector<DamageCase> DamageCases() {
    // The partitions of the sound tables: kMbrScript without its extended container, and the three
    // GPT entries.
    const std::vector<std::pair<unsigned, std::uint64_t>> allMbr = {{1, 2048}, {2, 6144}, {5, 16384}, {6, 22528}};
    const std::vector<std::pair<unsigned, std::uint64_t>> allGpt = {{1, 2048}, {2, 6144}, {3, 14336}};
    // Entry 2 of the master record: a count of 200000 from 6144 runs past the 131072 sectors of 64
    // MiB, and a start of 4096 overlaps partition 1 at 2048..6144. In the first boot record at
    // 14336, a count of 30000 grows partition 5 to 16384..46384, over partition 6 at 22528, and a
    // link of 90000 points at 104336, past the extended end at 47104. In each case the bad entry,
    // or what lies behind it, is left out.
    return {
        {"EntryPastTheEnd", kMbrScript,
         [](const std::string& d) { PatchBytes(d, 446 + 16 + 12, Le32Bytes(200000)); },
         {{1, 2048}, {5, 16384}, {6, 22528}}, "Partition 2 of DISK lies beyond the end of the disk"},
        {"OverlappingEntries", kMbrScript,
         [](const std::string& d) { PatchBytes(d, 446 + 16 + 8, Le32Bytes(4096)); },
         {{1, 2048}, {5, 16384}, {6, 22528}}, "Partition 2 of DISK overlaps partition 1; it is left out."},
        {"LogicalPartitionsOverlap", kMbrScript,
         [](const std::string& d) { PatchBytes(d, 14336 * 512 + 446 + 12, Le32Bytes(30000)); },  // 5 grows
         {{1, 2048}, {2, 6144}, {5, 16384}}, "Partition 6 of DISK overlaps partition 5; it is left out."},
        {"LoopingExtendedChain", kMbrScript,
         [](const std::string& d) {
             // the second record's link points back at the first record
             const std::uint64_t second = SecondEbr(d);
             // The second record's link entry becomes type 0x05 with first sector 0, which counts
             // from the extended partition's start and so names the first record at 14336 again.
             PatchBytes(d, second * 512 + 446 + 16, {0x00, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0});
             PatchBytes(d, second * 512 + 446 + 16 + 12, Le32Bytes(100));
         },
         allMbr, "The chain of logical partitions of DISK loops back to sector 14336"},
        {"ChainLeavesTheExtendedPartition", kMbrScript,
         [](const std::string& d) { PatchBytes(d, 14336 * 512 + 446 + 16 + 8, Le32Bytes(90000)); },
         {{1, 2048}, {2, 6144}, {5, 16384}}, "points outside its extended partition"},
        {"BadGptHeaderCrcWithGoodBackup", kGptScript,
         [](const std::string& d) { PatchBytes(d, 512 + 56, {0x5A}); },  // a byte of the disk GUID
         allGpt, "The primary GUID partition table of DISK is damaged; its backup copy"},
        {"BadGptEntriesCrcWithGoodBackup", kGptScript,
         [](const std::string& d) { PatchBytes(d, 1024 + 32, {0x01}); },  // first LBA of entry 1
         allGpt, "its backup copy at the end of the disk is used"},
        {"BothGptCopiesDamaged", kGptScript,
         [](const std::string& d) {
             // Offset 56 of the header is the disk GUID, inside what the header CRC covers, so
             // this breaks the primary header's CRC.
             PatchBytes(d, 512 + 56, {0x5A});
             // The backup header is the last sector, 64 * 2048 - 1 = 131071. With both copies
             // broken no partition is read, yet the scheme is still not None.
             PatchBytes(d, (64ull * 2048 - 1) * 512 + 56, {0x5A});
         },
         {}, "Both GUID partition tables of DISK are damaged"},
        {"GptEntryPastTheEnd", kGptScript,
         [](const std::string& d) {
             std::vector<std::uint8_t> last(8);
             // 1 << 30 = 1073741824, far past the disk's last sector, 131071.
             layout::PutLe64(last.data(), 1u << 30);
             // Entries start at sector 2 (byte 1024) and are 128 bytes each; offset 40 of an entry
             // is its last sector, here for entry 2.
             PatchBytes(d, 1024 + 128 + 40, last);  // last LBA of entry 2
             // Both CRCs are computed again, so the primary copy passes its checks and the entry
             // itself is judged.
             ResealPrimaryGpt(d);
         },
         {{1, 2048}, {3, 14336}}, "Partition 2 of DISK lies beyond the end of the disk"},
        {"GptEntryEndsBeforeItBegins", kGptScript,
         [](const std::string& d) {
             // Entry 3's last sector becomes 0, below its first sector 14336.
             PatchBytes(d, 1024 + 2 * 128 + 40, std::vector<std::uint8_t>(8, 0));
             ResealPrimaryGpt(d);
         },
         {{1, 2048}, {2, 6144}}, "Partition 3 of DISK ends before it begins"},
        {"GptEntryCountBeyondBound", kGptScript,
         [](const std::string& d) {
             // 0x7FFFFFFF entries of 128 bytes would be about 256 GiB to read from a 64 MiB disk.
             PatchBytes(d, 512 + 80, Le32Bytes(0x7FFFFFFF));
             // Only the header CRC is redone, and the expected result is that the backup copy is
             // used and all three entries are read.
             ResealPrimaryGpt(d, false);  // a sound header CRC over a count no reader should follow
         },
         allGpt, "backup copy"},
    };
}

class DamagedTables : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTables, BadEntriesAreLeftOutWithAClearMessageAndTheRestIsRead) {
    const DamageCase& c = GetParam();
    TempDir dir;
    const std::string disk = dir.path("disk.img");
    ASSERT_NO_FATAL_FAILURE(MakeDisk(disk, 64, c.script));
    // The damage is applied after sfdisk has written the table and before it is read.
    c.damage(disk);
    const PartitionTable t = Read(disk);
    // Even when no partition can be read, a scheme is still recognised.
    EXPECT_NE(t.scheme, TableScheme::None);
    EXPECT_EQ(NumbersAndStarts(t), c.partitions);
    std::string problem = c.problem;
    // Only the first "DISK" in the expected text is replaced by the disk's path.
    if (auto at = problem.find("DISK"); at != std::string::npos) problem.replace(at, 4, disk);
    // Each case gives exactly one problem; if not, all of them are printed.
    ASSERT_EQ(t.problems.size(), 1u) << AllProblems(t);
    EXPECT_NE(t.problems[0].find(problem), std::string::npos) << t.problems[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedTables, ::testing::ValuesIn(DamageCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PartitionTable, AVolumeIsNotADiskEvenWithTableLikeBytes) {
    ASSERT_NO_FATAL_FAILURE(RequireTool("mkfs.fat"));
    TempDir dir;
    const std::string vol = dir.path("fat.img");
    // A FAT16 filesystem written straight into the image, with no partition table around it.
    ASSERT_NO_FATAL_FAILURE(MakeVolume(vol, "16", 16384));
    EXPECT_EQ(Read(vol).scheme, TableScheme::None);
    // Boot code bytes where a protective entry's type would be, and a sound-looking entry.
    PatchBytes(vol, 446, {0x00, 0, 0, 0, 0xEE, 0, 0, 0, 0x01, 0, 0, 0, 0xFF, 0xFF, 0, 0});
    const PartitionTable t = Read(vol);
    EXPECT_EQ(t.scheme, TableScheme::None);
    EXPECT_TRUE(t.partitions.empty());
    EXPECT_TRUE(t.problems.empty());
    // Junk with a boot signature is no table either.
    MemoryVolumeSource junk(std::vector<std::uint8_t>(1 << 20, 0x37));
    junk.bytes()[510] = 0x55;
    junk.bytes()[511] = 0xAA;
    EXPECT_EQ(ReadPartitionTable(junk, "junk").scheme, TableScheme::None);
}

TEST(PartitionTable, FourKibSectorGpt) {
    ASSERT_NO_FATAL_FAILURE(RequireTool("sfdisk"));
    ASSERT_NO_FATAL_FAILURE(RequireTool("losetup"));
    TempDir dir;
    const std::string disk = dir.path("4kn.img");
    // truncate makes a sparse 64 MiB image.
    ASSERT_EQ(RunCommand("truncate -s 64M " + disk).status, 0);
    // sfdisk takes the sector size from the device: a loop device with 4 KiB sectors.
    const std::string loop = RunCommand("losetup -f --show -b 4096 " + disk).firstLine();
    ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << loop;
    // Start and size are in the device's 4096-byte sectors, so the partition begins at byte
    // 1048576 and is 4194304 bytes long.
    const RunResult r =
        RunCommand("printf 'label: gpt\\nstart=256, size=1024\\n' | sfdisk -q --no-reread --no-tell-kernel " + loop);
    // Read as an image (512 is tried first) and as the device (which says 4096).
    const PartitionTable viaDevice = Read(loop);
    RunCommand("losetup -d " + loop);
    // sfdisk's status is checked only after detaching, for the same reason.
    ASSERT_EQ(r.status, 0) << r.out;
    for (const PartitionTable& t : {Read(disk), viaDevice}) {
        ASSERT_EQ(t.scheme, TableScheme::Gpt) << AllProblems(t);
        // Both reads must find 4096-byte sectors, the image one as well, where 512 does not give a
        // table.
        EXPECT_EQ(t.sectorSize, 4096u);
        ASSERT_EQ(t.partitions.size(), 1u);
        EXPECT_EQ(t.partitions[0].offset, 256u * 4096);
        EXPECT_EQ(t.partitions[0].length, 1024u * 4096);
    }
}

// ---- The drive table --------------------------------------------------------------------------

class DiskDrives : public ::testing::Test {
protected:
    // disk.img: 1 FAT12, 2 NTFS, 5 an empty logical partition, 6 FAT32.
    void SetUp() override {
        // Each test gets a new kMbrScript disk with three volumes written in: FAT12 at 2048, NTFS
        // at 6144 and FAT32 at 22528. Partition 5 gets no filesystem.
        ASSERT_NO_FATAL_FAILURE(MakeDisk(disk, 64, kMbrScript));
        ASSERT_NO_FATAL_FAILURE(MakeVolume(dir.path("p1"), "12", 2048));
        ASSERT_NO_FATAL_FAILURE(MakeVolume(dir.path("p2"), "ntfs", 4096));
        ASSERT_NO_FATAL_FAILURE(MakeVolume(dir.path("p6"), "32", 4096));
        ASSERT_NO_FATAL_FAILURE(PutVolume(disk, dir.path("p1"), 2048 * 512));
        ASSERT_NO_FATAL_FAILURE(PutVolume(disk, dir.path("p2"), 6144 * 512));
        ASSERT_NO_FATAL_FAILURE(PutVolume(disk, dir.path("p6"), 22528 * 512));
    }
    // Builds from the disk and the standalone NTFS image p2 only, with block device scanning off.
    // module selects which partitions become drives, and chosen names partitions to use instead.
    DriveTable build(FsHint module, std::vector<std::pair<std::string, unsigned>> chosen = {}) {
        DriveTableInput in;
        in.scanBlockDevices = false;
        in.commandLineSources = {disk, dir.path("p2")};
        in.partitionsFor = module;
        in.chosenPartitions = std::move(chosen);
        return DriveTable::build(in);
    }
    TempDir dir;
    // dir is declared before disk, so it is constructed before disk's initializer calls dir.path.
    std::string disk = dir.path("disk.img");
};

TEST_F(DiskDrives, EachPartitionOfTheModuleIsADriveInTableOrder) {
    struct Case {
        FsHint module;
        std::vector<std::string> labels;  // C:, D:, ...
    } cases[] = {
        {FsHint::Fat, {"disk.img, partition 1", "disk.img, partition 6", "p2"}},
        {FsHint::Ntfs, {"disk.img, partition 2", "p2"}},
        {FsHint::Unknown, {"disk.img, partition 1", "disk.img, partition 2", "disk.img, partition 6", "p2"}},
    };
    // With Fat, partitions 1 and 6 become drives, then p2 as given. With Ntfs only partition 2
    // does. With Unknown, 1, 2 and 6 do, but neither the empty partition 5 nor the extended
    // container does.
    for (const auto& c : cases) {
        const DriveTable t = build(c.module);
        std::vector<std::string> labels;
        for (const auto& d : t.drives()) labels.push_back(d.label);
        EXPECT_EQ(labels, c.labels);
        // The disk's letter is that of its first drive, C, in every case.
        EXPECT_EQ(t.letterOf(disk), 'C');
    }
    const DriveTable t = build(FsHint::Fat);
    // With Fat, drive D is partition 6.
    const DriveEntry* d = t.find('D');
    ASSERT_TRUE(d);
    EXPECT_EQ(d->partition, 6u);
    // 22528 * 512 = 11534336.
    EXPECT_EQ(d->offset, 22528u * 512);
    EXPECT_EQ(d->fs, FsHint::Fat);
    EXPECT_EQ(d->partitionType, "FAT32 LBA (0x0C)");
    // The partition's source reads the volume as its own image does.
    std::string error;
    auto src = t.open('D', &error);
    ASSERT_TRUE(src) << error;
    // Partition 6's 8192 sectors are 4 MiB.
    EXPECT_EQ(src->size(), 8192u * 512);
    std::vector<std::uint8_t> boot(512);
    ASSERT_TRUE(src->read(0, boot.data(), boot.size()));
    // The first sector read through the drive equals the FAT32 image's boot sector.
    EXPECT_EQ(boot, ReadBytes(dir.path("p6"), 0, 512));
}

TEST_F(DiskDrives, AChosenPartitionIsTheOnlyDriveOfItsDisk) {
    // Only partition 6 of the disk is a drive, so the table holds that partition and p2.
    const DriveTable t = build(FsHint::Fat, {{disk, 6}});
    ASSERT_EQ(t.drives().size(), 2u);
    EXPECT_EQ(t.find('C')->label, "disk.img, partition 6");
    EXPECT_EQ(t.letterOf(disk), 'C');
    // Partition 3 is the extended container. Choosing it leaves the disk with no drive, so
    // letterOf returns 0.
    EXPECT_EQ(build(FsHint::Fat, {{disk, 3}}).letterOf(disk), 0) << "the extended container is no drive";
}

TEST_F(DiskDrives, ADiskWithoutAVolumeOfTheModuleStaysOneDrive) {
    TempDir other;
    const std::string bare = other.path("bare.img");
    // No volume is written into this GPT disk, so none of its partitions holds a filesystem.
    ASSERT_NO_FATAL_FAILURE(MakeDisk(bare, 64, kGptScript));
    DriveTableInput in;
    in.scanBlockDevices = false;
    in.commandLineSources = {bare};
    in.partitionsFor = FsHint::Ntfs;
    const DriveTable t = DriveTable::build(in);
    ASSERT_EQ(t.drives().size(), 1u);
    // Partition 0 stands for the whole disk, and its label is the file name alone.
    EXPECT_EQ(t.find('C')->partition, 0u);
    EXPECT_EQ(t.find('C')->label, "bare.img");
}

TEST_F(DiskDrives, AChangedTableIsRefusedAtOpenAndProblemsAreKept) {
    // The drive list is built while the table is still sound.
    const DriveTable t = build(FsHint::Fat);
    // Partition 6 moves after the drive list was built.
    const std::uint64_t second = SecondEbr(disk);
    // Sets the second boot record's data entry to start 4096 sectors after that record, which
    // moves partition 6.
    PatchBytes(disk, second * 512 + 446 + 8, Le32Bytes(4096));
    std::string error;
    // open checks the table again and refuses the drive whose partition moved.
    EXPECT_FALSE(t.open('D', &error));
    EXPECT_NE(error.find("partition 6 is no longer where the drive list found it"), std::string::npos) << error;
    // Drive C, partition 1, is unchanged and still opens.
    EXPECT_TRUE(t.open('C', &error)) << error;

    // A count of 900000 from 6144 runs past the disk's 131072 sectors.
    PatchBytes(disk, 446 + 16 + 12, Le32Bytes(900000));  // partition 2 past the end
    // A table built after both changes holds exactly one problem, the one for partition 2.
    const DriveTable again = build(FsHint::Unknown);
    ASSERT_EQ(again.problems().size(), 1u);
    EXPECT_NE(again.problems()[0].find("Partition 2 of " + disk + " lies beyond the end"), std::string::npos);
}

TEST_F(DiskDrives, ALoopDeviceWithoutKernelPartitionsIsReadThroughItsTable) {
    ASSERT_NO_FATAL_FAILURE(RequireTool("losetup"));
    const std::string loop = RunCommand("losetup -f --show " + disk).firstLine();
    ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << loop;
    // No command-line sources are given and scanBlockDevices is not set to false as in build(), so
    // the loop device has to be found among the block devices.
    DriveTableInput in;
    in.partitionsFor = FsHint::Fat;
    const DriveTable t = DriveTable::build(in);
    // Detached right after building and before any check.
    RunCommand("losetup -d " + loop);
    std::vector<std::string> labels;
    // Only drives from this loop device are counted.
    for (const auto& d : t.drives())
        if (d.path == loop) labels.push_back(d.label);
    // substr(5) drops "/dev/", so labels read like "loop0, partition 1".
    const std::string name = loop.substr(5);
    // The same FAT drives as from the image: partitions 1 and 6.
    EXPECT_EQ(labels, (std::vector<std::string>{name + ", partition 1", name + ", partition 6"}));
}

TEST_F(DiskDrives, APartitionMountedThroughALoopDeviceHasThatMountPoint) {
    ASSERT_NO_FATAL_FAILURE(RequireTool("ntfs-3g"));
    // With Unknown, drive D is partition 2, the NTFS volume at sector 6144.
    const DriveTable t = build(FsHint::Unknown);
    const DriveEntry* d = t.find('D');  // partition 2, NTFS
    ASSERT_TRUE(d);
    ASSERT_EQ(d->partition, 2u);
    // Nothing is mounted yet, so there is no mount point.
    EXPECT_EQ(t.mountPointOf('D'), "");
    const std::string mnt = dir.path("mnt");
    fs::create_directory(mnt);
    // The loop device covers only partition 2's bytes, from its offset for its length.
    const std::string loop = RunCommand("losetup -f --show -o " + std::to_string(d->offset) + " --sizelimit " +
                                        std::to_string(d->length) + " " + disk)
                                 .firstLine();
    ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << loop;
    const RunResult mounted = RunCommand("ntfs-3g " + loop + " " + mnt);
    // Both mount points are read while the volume is mounted. Unmount and detach come before any
    // ASSERT.
    const std::string found = t.mountPointOf('D'), other = t.mountPointOf('C');
    RunCommand("umount " + mnt + "; losetup -d " + loop);
    ASSERT_EQ(mounted.status, 0) << mounted.out;
    EXPECT_EQ(found, mnt);
    // Drive C is partition 1 of the same disk, which the loop device does not cover.
    EXPECT_EQ(other, "") << "partition 1 is not what is mounted";
}

// ---- Fuzz regressions ---------------------------------------------------------------------------

TEST(FuzzRegressions, PartitionTableTargetSurvivesEveryRecordedInput) {
    // The recorded inputs sit in a folder named after the fuzzer, under the directory given by the
    // macro.
    const fs::path dir = fs::path(TW_PLATFORM_FUZZ_REGRESSIONS) / "platform_partition_fuzzer";
    int replayed = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        // Every regular file except README is one recorded input.
        if (!e.is_regular_file() || e.path().filename() == "README") continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Each input is passed to the target, and the test passes as long as none of them crashes.
        tw::platform::fuzz::PartitionTableTarget(input.data(), input.size());
        ++replayed;
    }
    // Reports how many inputs were replayed, even when there are none.
    SUCCEED() << replayed << " inputs";
}

}  // namespace
