// Both programs on whole disks and Expert Witness images, as a user runs them: every partition's
// --list equals that of its volume as an image of its own, The Sleuth Kit reads the same tables
// and files, --undelete recovers the same bytes, the partition choice and its errors, damaged
// segments and --verify-image.
#include "platform/tests/disk_fixtures.h"
#include "platform/tests/disk_tools.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using namespace tw::platform::test;

namespace {

// TW_FIXTURE_DIR comes from the build. Whole disks and Expert Witness sets sit in its disks
// folder, while single volumes are named relative to the folder itself.
const std::string kFixtures = TW_FIXTURE_DIR;
const std::string kDisks = kFixtures + "/disks";

// name labels test instances and messages; binary is the executable run through the shell.
struct Program {
    const char* name;
    const char* binary;
};
const Program kFat{"fat", TW_FAT_CLI};
const Program kNtfs{"ntfs", TW_NTFS_CLI};

struct ProgramRun {
    // -1 stays only if nothing has assigned the run's status.
    int code = -1;
    std::string out, err;
};

// Single-quotes an argument for a POSIX shell. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// `as` ("setpriv ..." and the like) goes in front of the program.
ProgramRun RunProgram(const Program& p, const std::vector<std::string>& args, const std::string& as = "") {
    // The out and err files live in this TempDir, which is why both are read back before the
    // function returns.
    TempDir dir;
    std::string cmd = (as.empty() ? "" : as + " ") + Quote(p.binary);
    for (const auto& a : args) cmd += " " + Quote(a);
    // stdout and stderr go to separate files so tests can check each on its own.
    cmd += " >" + dir.path("out") + " 2>" + dir.path("err");
    ProgramRun r;
    // Inside the parentheses the program's own redirections apply first, so its stderr still lands
    // in err.
    const RunResult result = RunCommand("(" + cmd + ")");  // RunCommand's own 2>&1 stays outside
    r.code = result.status;
    r.out = ReadText(dir.path("out"));
    r.err = ReadText(dir.path("err"));
    return r;
}

std::vector<std::string> PartitionArgs(const FixturePartition& f) {
    // A fixture number of 0 marks a volume with no partition table, which gets no --partition
    // option.
    return f.number ? std::vector<std::string>{"--partition", std::to_string(f.number)} : std::vector<std::string>{};
}

std::string Describe(const FixturePartition& f) { return std::string(f.disk) + " partition " + std::to_string(f.number); }

// name -> bytes of every file below `dir`
std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> files;
    // Keys are relative to dir, so two trees recovered into different folders compare equal when
    // their contents match.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadText(e.path().string());
    return files;
}

struct Case {
    Program program;
    FixturePartition part;
};

// One case per fixture partition: FAT partitions run with the FAT program, NTFS ones with the NTFS
// program.
std::vector<Case> AllPartitions() {
    std::vector<Case> cases;
    for (const auto& p : kFatPartitions) cases.push_back({kFat, p});
    for (const auto& p : kNtfsPartitions) cases.push_back({kNtfs, p});
    return cases;
}

class EveryPartition : public ::testing::TestWithParam<Case> {};

TEST_P(EveryPartition, ListsAsItsVolumeAloneAndTheSleuthKitAgrees) {
    const auto& [program, part] = GetParam();
    // disk is the whole disk or E01 holding the partition; volume is the same file system as a
    // plain image.
    const std::string disk = kDisks + "/" + part.disk, volume = kFixtures + "/" + part.volume;
    std::vector<std::string> args{"--list", disk};
    for (const auto& a : PartitionArgs(part)) args.push_back(a);
    const ProgramRun viaDisk = RunProgram(program, args);
    const ProgramRun alone = RunProgram(program, {"--list", volume});
    ASSERT_EQ(viaDisk.code, 0) << Describe(part) << ": " << viaDisk.err;
    EXPECT_EQ(viaDisk.err, "");
    ASSERT_EQ(alone.code, 0) << alone.err;
    // A real listing must be present, so that two empty outputs cannot pass the comparison below.
    EXPECT_GT(alone.out.size(), 1000u);
    // EXPECT_TRUE on == keeps a failure from printing both long listings.
    EXPECT_TRUE(viaDisk.out == alone.out) << Describe(part) << " lists otherwise than " << part.volume;

    // RequireTool fails fatally when fls is absent, and the wrapper stops the test there.
    ASSERT_NO_FATAL_FAILURE(RequireTool("fls"));
    // fls reads the disk at the partition's first sector and the plain volume at offset 0; both
    // must list the same.
    const RunResult tskDisk = Fls(disk, part.firstSector), tskVolume = Fls(volume);
    ASSERT_EQ(tskDisk.status, 0) << tskDisk.out;
    EXPECT_EQ(tskDisk.out, tskVolume.out) << "fls -o " << part.firstSector << " " << part.disk;
    if (part.number) {
        ASSERT_NO_FATAL_FAILURE(RequireTool("mmls"));
        const auto mmls = MmlsPartitions(disk);
        // mmls reports start and length in 512-byte sectors, so a 16777216-byte volume must appear
        // with length 32768.
        const std::pair<std::uint64_t, std::uint64_t> entry{part.firstSector, fs::file_size(volume) / 512};
        EXPECT_NE(std::find(mmls.begin(), mmls.end(), entry), mmls.end()) << "mmls " << part.disk;
    }
}

// Test names may hold only letters, digits and underscores, so "fat" + "mbr-disk.img" + partition
// 5 becomes "fat_mbr_disk_img_5".
INSTANTIATE_TEST_SUITE_P(Disks, EveryPartition, ::testing::ValuesIn(AllPartitions()), [](const auto& p) {
    std::string name = std::string(p.param.program.name) + "_" + p.param.part.disk + "_" + std::to_string(p.param.part.number);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST(DiskCli, UndeleteFromAPartitionOrAnE01RecoversWhatTheVolumeAloneGives) {
    const Case cases[] = {
        {kFat, kFatPartitions[1]},   // logical partition of the MBR disk
        {kFat, kFatPartitions[5]},   // partition of the GPT disk's E01
        {kFat, kFatPartitions[6]},   // E01 of a volume
        {kNtfs, kNtfsPartitions[0]},
        {kNtfs, kNtfsPartitions[3]},
    };
    for (const auto& [program, part] : cases) {
        TempDir dir;
        const std::string a = dir.path("from-disk"), b = dir.path("from-volume");
        std::vector<std::string> args{"--undelete", kDisks + "/" + part.disk, "--out", a};
        for (const auto& x : PartitionArgs(part)) args.push_back(x);
        const ProgramRun viaDisk = RunProgram(program, args);
        const ProgramRun alone = RunProgram(program, {"--undelete", kFixtures + "/" + part.volume, "--out", b});
        // Both runs must end with the same exit status, whatever it is.
        EXPECT_EQ(viaDisk.code, alone.code) << Describe(part) << viaDisk.err;
        std::string report = viaDisk.out;
        // The report names its output folder. Each occurrence of the disk run's folder is
        // rewritten to the volume run's folder before the reports are compared.
        for (std::size_t at; (at = report.find(a)) != std::string::npos;) report.replace(at, a.size(), b);
        EXPECT_EQ(report, alone.out) << Describe(part);
        const auto recovered = Tree(a);
        // A non-empty recovery keeps the tree comparison from passing on two empty folders.
        EXPECT_FALSE(recovered.empty()) << Describe(part);
        EXPECT_TRUE(recovered == Tree(b)) << Describe(part) << ": other files or bytes";
    }
}

TEST(DiskCli, ThePartitionChoice) {
    const std::string mbr = kDisks + "/mbr-disk.img";
    // Reference listings of the plain volumes that the disk runs should reproduce.
    const std::string fat16 = RunProgram(kFat, {"--list", kFixtures + "/fat/fat16.img"}).out;
    const std::string ntfsSmall = RunProgram(kNtfs, {"--list", kFixtures + "/ntfs/ntfs-small.img"}).out;
    struct Choice {
        Program program;
        std::vector<std::string> args;
        int code;
        std::string out;  // exact; "*" anything
        std::string err;  // exact, or a part of it when it begins with "..."
    } cases[] = {
        {kFat, {"--list", mbr}, 1, "",
         mbr + " holds 3 FAT volumes; choose one with --partition N:\n"
               "  Partition   Offset (bytes)     Size (bytes)  Type\n"
               "          1          1048576          1474560  FAT12 (0x01)\n"
               "          5         30408704         16777216  FAT16 (0x06)\n"
               "          6         48234496        314572800  FAT32 LBA (0x0C)\n"},
        {kFat, {"--list", kDisks + "/one-fat-disk.img"}, 0, fat16, ""},
        {kNtfs, {"--list", mbr}, 0, ntfsSmall, ""},
        {kNtfs, {"--list", kDisks + "/gpt-disk.E01"}, 0, ntfsSmall, ""},
        {kFat, {"--list", mbr, "--partition", "2"}, 2, "",
         "Non-FAT file system detected. Run the Tarnwick NTFS Module for NTFS file systems.\n"},
        {kFat, {"--partition", "9", "--list", mbr}, 1, "", "..." + mbr + " has no partition 9. Its partitions:\n"},
        {kNtfs, {"--list", kDisks + "/one-fat-disk.img"}, 2, "",
         "..." + kDisks + "/one-fat-disk.img holds no NTFS volume in its partitions:\n"},
        {kFat, {"--list", kFixtures + "/fat/fat16.img", "--partition", "1"}, 1, "", "...holds no partition table"},
        {kFat, {"--list", mbr, "--partition", "x"}, 1, "", "...--partition needs a partition number"},
        {kNtfs, {"--list", mbr, "--partition"}, 1, "", "...--partition needs a partition number"},
        {kFat, {"--drive", "F=" + mbr, "--list", "F:", "--partition", "5"}, 0, "*", ""},
    };
    for (const auto& c : cases) {
        std::string what = c.program.name;
        for (const auto& a : c.args) what += " " + a;
        const ProgramRun r = RunProgram(c.program, c.args);
        EXPECT_EQ(r.code, c.code) << what << "\n" << r.err;
        if (c.out != "*") {
            EXPECT_TRUE(r.out == c.out) << what << "\n" << r.out.substr(0, 300);
        }
        // rfind("...", 0) == 0 tests for the "..." prefix; substr(3) drops it, leaving the text
        // that must appear somewhere in stderr.
        if (c.err.rfind("...", 0) == 0)
            EXPECT_NE(r.err.find(c.err.substr(3)), std::string::npos) << what << "\n" << r.err;
        else
            EXPECT_EQ(r.err, c.err) << what;
    }
    // The lettered drive's listing names its letter.
    const ProgramRun lettered = RunProgram(kFat, {"--drive", "F=" + mbr, "--list", "F:", "--partition", "5"});
    // Every "C:\" (three characters) in the fat16 listing becomes "F:\", since a volume reached
    // through --drive F= is listed under its letter.
    std::string asF = fat16;
    for (std::size_t at; (at = asF.find("C:\\")) != std::string::npos;) asF.replace(at, 3, "F:\\");
    EXPECT_TRUE(lettered.out == asF);
}

TEST(DiskCli, ADamagedEntryIsToldAndTheOtherPartitionsStillWork) {
    TempDir dir;
    const std::string disk = dir.path("damaged.img");
    ASSERT_EQ(RunCommand("cp --sparse=always " + kDisks + "/one-fat-disk.img " + disk).status, 0);
    // The MBR partition table starts at byte 446, and bytes 12 to 15 of an entry hold its sector
    // count. 0x0FFFFFFF little-endian is 268435455 sectors, so a start at 2048 ends at sector 2048
    // + 268435455 - 1 = 268437502, the number in the message. The disk has only 49152 sectors.
    PatchBytes(disk, 446 + 12, {0xFF, 0xFF, 0xFF, 0x0F});  // partition 1 now runs far past the end
    const ProgramRun r = RunProgram(kFat, {"--list", disk});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "Partition 1 of " + disk +
                         " lies beyond the end of the disk (sectors 2048 to 268437502, the disk has 49152); it is "
                         "left out.\n");
    // With partition 1 left out, the remaining FAT16 partition is listed exactly like fat16.img.
    EXPECT_TRUE(r.out == RunProgram(kFat, {"--list", kFixtures + "/fat/fat16.img"}).out);
}

// A copy of an E01 set in a private folder, damaged by `damage`.
std::string DamagedCopy(const TempDir& dir, const std::string& name, const std::function<void(const std::string&)>& damage) {
    // Copies every segment of the set: files with the given stem whose extension starts with ".E"
    // (.E01, .E02, ...).
    for (const auto& e : fs::directory_iterator(kDisks))
        if (e.path().stem() == name && e.path().extension().string().rfind(".E", 0) == 0)
            fs::copy_file(e.path(), dir.path(e.path().filename().string()));
    // damage receives the folder, so it can patch or remove any segment.
    damage(dir.root());
    return dir.path(name + ".E01");
}

// The writing commands on a partition of a whole disk write inside that partition alone; an
// Expert Witness image is evidence and refuses every write with a clear message.
TEST(DiskCli, WritesStayInTheirPartitionAndExpertWitnessImagesRefuseThem) {
    // fsck.fat is needed further down to check the written partition.
    ASSERT_NO_FATAL_FAILURE(RequireTool("fsck.fat"));
    TempDir dir;
    // The wipes run on a sparse copy, so the original stays available as the reference for every
    // comparison.
    const std::string original = kDisks + "/mbr-disk.img", disk = dir.path("mbr-disk.img");
    ASSERT_EQ(RunCommand("cp --sparse=always " + original + " " + disk).status, 0);
    const FixturePartition& part = kFatPartitions[1];  // partition 5, FAT16
    // begin is the partition's first byte; 16777216 is partition 5's size, as in the partition
    // table printed above.
    const std::uint64_t begin = part.firstSector * 512, size = 16777216;
    const std::string at = std::to_string(part.firstSector), partition = std::to_string(part.number);
    const std::string liveBefore = RunCommand("fls -r -p -o " + at + " " + original).out;
    const std::string gone = "Deleted long name document.txt";
    // The deleted entry must exist before the purge, or its absence afterwards would prove
    // nothing.
    ASSERT_NE(RunCommand("fls -r -p -d -o " + at + " " + original).out.find(gone), std::string::npos);

    ProgramRun r = RunProgram(kFat, {"--purge", disk, "--partition", partition, "\\DOCS\\" + gone, "--yes"});
    EXPECT_EQ(r.code, 0) << r.err;
    r = RunProgram(kFat, {"--wipe-unused", disk, "--partition", partition, "--yes"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fs::file_size(disk), fs::file_size(original));
    // cmp -i skips that many bytes of both files and -n limits the count. n of 0 compares to the
    // end.
    auto same = [&](std::uint64_t skip, std::uint64_t n) {
        return RunCommand("cmp -i " + std::to_string(skip) + (n ? " -n " + std::to_string(n) : std::string()) + " " +
                          original + " " + disk).status == 0;
    };
    EXPECT_TRUE(same(0, begin)) << "bytes before the partition changed";
    EXPECT_TRUE(same(begin + size, 0)) << "bytes after the partition changed";
    EXPECT_FALSE(same(begin, size)) << "the partition was not written";
    const std::string volume = dir.path("partition.img");
    // The partition is cut out with dd so fsck.fat -n can check it read-only as a volume of its
    // own.
    ASSERT_EQ(RunCommand("dd if=" + disk + " of=" + volume + " bs=512 skip=" + at + " count=" + std::to_string(size / 512) +
                         " status=none").status, 0);
    const RunResult fsck = RunCommand("fsck.fat -n " + volume);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    EXPECT_EQ(RunCommand("fls -r -p -d -o " + at + " " + disk).out.find(gone), std::string::npos);
    EXPECT_EQ(RunCommand("fls -r -p -o " + at + " " + disk).out.find(gone), std::string::npos);
    const std::string liveAfter = RunCommand("fls -r -p -o " + at + " " + disk).out;
    // Keeps only the lines without " * ", the marker fls puts on deleted entries, so that the live
    // files before and after can be compared.
    auto live = [](const std::string& listing) {
        std::string kept;
        std::istringstream in(listing);
        for (std::string line; std::getline(in, line);)
            if (line.find(" * ") == std::string::npos) kept += line + "\n";
        return kept;
    };
    EXPECT_EQ(live(liveAfter), live(liveBefore));

    // Expert Witness images: the lock is refused with its reason, and not a byte changes.
    const std::string refusal =
        "Unable to lock volume. The drive is an Expert Witness (E01) image: evidence is only read, never written.";
    // args holds the command first and the rest after it; the image is inserted right after the
    // command.
    struct Refused {
        const char* set;
        std::vector<std::string> args;  // after the image
    } refused[] = {
        {"fat16", {"--wipe-unused", "--yes"}},
        {"fat16", {"--wipe-slack", "\\HELLO.TXT", "--yes"}},
        {"gpt-disk", {"--purge", "\\DOCS\\?ELME.TXT", "--partition", "4", "--yes"}},
    };
    for (const Refused& c : refused) {
        TempDir copy;
        // A no-op damage just copies the set into the private folder.
        const std::string image = DamagedCopy(copy, c.set, [](const std::string&) {});
        // md5sum over every segment before the run; the same digests must come back after, so not
        // a byte changed.
        const std::string digests = RunCommand("cd " + copy.root() + " && md5sum *").out;
        std::vector<std::string> args{c.args.front(), image};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const ProgramRun e = RunProgram(kFat, args);
        // Refusing the lock ends with status 3.
        EXPECT_EQ(e.code, 3) << c.set << " " << c.args.front() << "\n" << e.err;
        EXPECT_NE(e.err.find(refusal), std::string::npos) << e.err;
        EXPECT_EQ(RunCommand("cd " + copy.root() + " && md5sum *").out, digests);
    }
}

TEST(DiskCli, DamagedExpertWitnessImagesGiveClearErrors) {
    struct Damage {
        Program program;
        const char* image;
        std::function<void(const std::string&)> apply;
        std::string err;  // a part of what is printed
    } cases[] = {
        // The first chunk (boot sector) of the volume's media.
        {kFat, "fat16", [](const std::string& d) { PatchBytes(d + "/fat16.E01", 20000, {0xDE, 0xAD, 0xBE, 0xEF}); },
         "fat16.E01: bytes 0 to 32767 of the media fail their checksum: a segment file of the image is damaged.\n"},
        {kNtfs, "ntfs-small",
         [](const std::string& d) { PatchBytes(d + "/ntfs-small.E01", 20000, {0xDE, 0xAD, 0xBE, 0xEF}); },
         "ntfs-small.E01: bytes 0 to 32767 of the media fail their checksum: a segment file of the image is damaged.\n"},
        {kFat, "gpt-disk", [](const std::string& d) { fs::remove(d + "/gpt-disk.E03"); },
         "gpt-disk.E01: the Expert Witness image cannot be opened: a segment file is missing or cut short."},
        {kNtfs, "ntfs-small", [](const std::string& d) { PatchBytes(d + "/ntfs-small.E02", 0, {'X'}); },
         "ntfs-small.E01: the Expert Witness image cannot be opened: a segment file is missing, cut short or damaged"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string image = DamagedCopy(dir, c.image, c.apply);
        std::vector<std::string> args{"--list", image};
        // gpt-disk is a whole disk, so it needs --partition to reach a volume.
        if (std::string(c.image) == "gpt-disk") args = {"--list", image, "--partition", "1"};
        const ProgramRun r = RunProgram(c.program, args);
        // Every kind of damage ends the load with status 2.
        EXPECT_EQ(r.code, 2) << c.image << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.image << "\n" << r.err;
    }
}

TEST(DiskCli, VerifyImageReportsStoredAndComputedDigestsWithProgress) {
    // fat16.E01 images fat16.img, so the plain file's digests are the stored ones. MD5 is 32 hex
    // digits and SHA-1 is 40.
    const std::string md5 = RunCommand("md5sum " + kFixtures + "/fat/fat16.img").out.substr(0, 32);
    const std::string sha1 = RunCommand("sha1sum " + kFixtures + "/fat/fat16.img").out.substr(0, 40);
    for (const Program& program : {kFat, kNtfs}) {
        const ProgramRun good = RunProgram(program, {"--verify-image", kDisks + "/fat16.E01"});
        EXPECT_EQ(good.code, 0) << good.err;
        EXPECT_EQ(good.out, "Image: " + kDisks + "/fat16.E01\nMedia size: 16777216 bytes\nMD5 stored:     " + md5 +
                                "\nMD5 computed:   " + md5 + "\nSHA-1 stored:   " + sha1 + "\nSHA-1 computed: " + sha1 +
                                "\nThe image matches its stored digests.\n");
        // Progress goes to stderr while the report goes to stdout.
        EXPECT_NE(good.err.find("Verifying " + kDisks + "/fat16.E01: 50%\n"), std::string::npos) << good.err;
        EXPECT_NE(good.err.find(": 100%\n"), std::string::npos) << good.err;
    }
    TempDir dir;
    const std::string damaged =
        DamagedCopy(dir, "fat16", [](const std::string& d) { PatchBytes(d + "/fat16.E01", 20000, {0xDE, 0xAD, 0xBE, 0xEF}); });
    const ProgramRun bad = RunProgram(kNtfs, {"--verify-image", damaged});
    // A digest mismatch ends with status 3. The stored MD5 is still printed, but the computed one
    // differs.
    EXPECT_EQ(bad.code, 3);
    EXPECT_NE(bad.out.find("MD5 stored:     " + md5 + "\n"), std::string::npos) << bad.out;
    EXPECT_EQ(bad.out.find("MD5 computed:   " + md5 + "\n"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("32768 bytes of the media fail their chunk checksums (the first: bytes 0 to 32767).\n"), std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("The image does NOT match its stored digests.\n"), std::string::npos);

    const ProgramRun raw = RunProgram(kFat, {"--verify-image", kFixtures + "/fat/fat16.img"});
    // A plain image cannot be opened as Expert Witness and ends with status 2, like a load
    // failure.
    EXPECT_EQ(raw.code, 2);
    EXPECT_NE(raw.err.find("the Expert Witness image cannot be opened"), std::string::npos) << raw.err;
    const ProgramRun mixed = RunProgram(kFat, {"--verify-image", kDisks + "/fat16.E01", "--list", kDisks + "/fat16.E01"});
    // Combining --verify-image with another command is a usage error with status 1.
    EXPECT_EQ(mixed.code, 1);
    EXPECT_NE(mixed.err.find("--verify-image is a command of its own"), std::string::npos);
}


// A disk the user may not read, or may read but not write, as that user (nobody) meets it: both
// programs name the device and how to get access, a load ends as for any volume that does not
// load and a writing command writes nothing. The devices are loop devices reached through nodes of
// the test's own, owned as a distribution owns its disks (the 'disk' group) or as root alone; as
// root each node lists its volume.
TEST(DiskCli, ADeviceTheUserMayNotOpenSaysHowToGetAccess) {
    for (const char* tool : {"losetup", "setpriv"}) ASSERT_NO_FATAL_FAILURE(RequireTool(tool));
    // Loop devices and mknod need root, and setpriv then drops to nobody for the runs that must be
    // denied.
    ASSERT_EQ(::geteuid(), 0u) << "attaching loop devices takes root (the tests run as root)";
    const struct group* disk = ::getgrnam("disk");
    ASSERT_NE(disk, nullptr) << "this system has no 'disk' group";
    const gid_t diskGid = disk->gr_gid;
    TempDir dir;
    // The temporary folder must be searchable by nobody, or every node would be denied for the
    // folder rather than for the device.
    ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0);
    // 65534 is the nobody user and group. The first prefix drops every supplementary group, and
    // the second keeps only 'disk'.
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    const std::string nobodyInDisk = "setpriv --reuid=65534 --regid=65534 --groups=" + std::to_string(diskGid);
    const std::string viaGroup =
        "Add your user to the 'disk' group (sudo usermod -aG disk $USER, then log in again) or run the program as root.";
    const std::string writing = "Permission denied opening the drive for writing. ";
    // Each program gets a volume of its own kind ("12" for FAT, "ntfs") attached to a loop device.
    for (const auto& [program, kind] : {std::pair{kFat, std::string("12")}, std::pair{kNtfs, std::string("ntfs")}}) {
        const std::string image = dir.path(std::string(program.name) + ".img");
        ASSERT_NO_FATAL_FAILURE(MakeVolume(image, kind, 4096));
        const std::string loop = RunCommand("losetup -f --show " + image).firstLine();
        ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << "losetup could not attach a loop device: " << loop;
        // A shared_ptr with a null pointer still calls its deleter when destroyed, so the loop
        // device is detached even when an ASSERT returns early.
        std::shared_ptr<void> detach(nullptr, [loop](void*) { RunCommand("losetup -d " + loop); });
        struct stat st {};
        ASSERT_EQ(::stat(loop.c_str(), &st), 0);
        // The image's bytes before any write attempt, for checking that a denied wipe changed
        // nothing.
        const std::string before = ReadText(image);

        // A missing file gives the exit status of a load that fails, which the denied loads must
        // match.
        const ProgramRun missing = RunProgram(program, {"--list", dir.path("missing.img")});
        ASSERT_NE(missing.code, 0);
        struct Node {
            const char* name;
            mode_t mode;
            gid_t group;
            const std::string& as;
            bool wipe;
            std::string sentence;  // after the node's path for a load, alone for a write
        } nodes[] = {
            {"grouped", 0660, diskGid, nobody, false, ". " + viaGroup},
            {"rootonly", 0600, 0, nobody, false, ". Run the program as root to read it."},
            {"readable", 0664, diskGid, nobody, true, writing + viaGroup},
            {"groupreads", 0640, diskGid, nobodyInDisk, true, writing + "Run the program as root to write to it."},
        };
        for (const Node& n : nodes) {
            const std::string node = dir.path(std::string(program.name) + "-" + n.name);
            // Each node is a new block device file with the loop device's number. Its owner and
            // mode are set afterwards with chown and chmod, since mknod's mode is subject to the
            // umask.
            ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, st.st_rdev), 0) << node;
            ASSERT_EQ(::chown(node.c_str(), 0, n.group), 0);
            ASSERT_EQ(::chmod(node.c_str(), n.mode), 0);
            // As root every node must list, so each denial comes from the node's permissions
            // alone.
            const ProgramRun root = RunProgram(program, {"--list", node});
            EXPECT_EQ(root.code, 0) << node << ": " << root.err;
            if (n.wipe) {
                const ProgramRun denied = RunProgram(program, {"--wipe-unused", node, "--yes"}, n.as);
                EXPECT_NE(denied.code, 0) << node;
                EXPECT_NE(denied.err.find(n.sentence), std::string::npos) << program.name << " " << n.name << ": " << denied.err;
                EXPECT_TRUE(ReadText(image) == before) << program.name << " " << n.name << " wrote to the volume";
            } else {
                const ProgramRun denied = RunProgram(program, {"--list", node}, n.as);
                EXPECT_EQ(denied.code, missing.code) << node;
                EXPECT_EQ(denied.out, "");
                EXPECT_NE(denied.err.find("Permission denied opening \"" + node + "\"" + n.sentence), std::string::npos)
                    << program.name << " " << n.name << ": " << denied.err;
            }
        }
        // An image file keeps the system's reason and gives no advice meant for disks.
        ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
        const ProgramRun file = RunProgram(program, {"--list", image}, nobody);
        EXPECT_EQ(file.code, missing.code);
        EXPECT_NE(file.err.find("You are not allowed to open \"" + image + "\" (permission denied)."), std::string::npos)
            << file.err;
        EXPECT_EQ(file.err.find("usermod"), std::string::npos) << file.err;
    }
}
}  // namespace
