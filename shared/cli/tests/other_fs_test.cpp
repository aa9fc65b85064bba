// Volumes that another file system was made over (scripts/make-other-fs-fixtures.sh): the signature
// is found beside the boot sector's own file system, both programs still load the volume and warn,
// and every raw write is refused before a byte is written.
#include "platform/other_file_system.h"
#include "platform/tests/system_tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tw::platform;
using namespace tw::platform::test;

namespace {

// Image names are appended straight to this folder, so it ends in a slash.
const std::string kDir = std::string(TW_FIXTURE_DIR) + "/other-fs/";

// Reads the whole file in binary mode, so comparisons are byte for byte. A file that cannot be
// opened reads as an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Volume {
    const char* image;
    FsHint loadsAs;
    const char* other;  // empty: nothing but the boot sector's own file system
};

// The expected name is the file system found beside the one the volume loads as. So fat-ntfs.img,
// loaded as FAT, expects "NTFS". The two plain images expect an empty string.
constexpr Volume kVolumes[] = {
    {"ntfs-plain.img", FsHint::Ntfs, ""},      {"fat-plain.img", FsHint::Fat, ""},
    {"ntfs-ext2.img", FsHint::Ntfs, "ext2"},   {"ntfs-xfs.img", FsHint::Ntfs, "XFS"},
    {"ntfs-btrfs.img", FsHint::Ntfs, "Btrfs"}, {"fat-ext2.img", FsHint::Fat, "ext2"},
    {"fat-ntfs.img", FsHint::Fat, "NTFS"},
};

TEST(OtherFileSystem, FoundBesideTheBootSectorsOwn) {
    for (const Volume& v : kVolumes) {
        std::string error;
        auto source = openVolumeSource(kDir + v.image, &error);
        // An ASSERT stops the whole loop at the first image that cannot be opened, showing the
        // reason openVolumeSource gave.
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(OtherFileSystemOn(*source, v.loadsAs), v.other) << v.image;
    }
}

TEST(OtherFileSystem, WarningNamesBothFileSystems) {
    // The article follows the name: "an" before ext2 and NTFS, "a" before Btrfs.
    EXPECT_EQ(OtherFileSystemWarning("ext2", "NTFS"),
              "This volume also holds an ext2 file system, which may have replaced the NTFS one: its free clusters can "
              "hold that file system's data.");
    EXPECT_EQ(OtherFileSystemWarning("Btrfs", "FAT16"),
              "This volume also holds a Btrfs file system, which may have replaced the FAT16 one: its free clusters can "
              "hold that file system's data.");
    // With no other file system named, there is no warning text at all.
    EXPECT_EQ(OtherFileSystemWarning("", "NTFS"), "");
}

// A superblock's magic alone, in a sector of zeros, is two stray bytes, not a file system.
TEST(OtherFileSystem, BareExtMagicIsNotEnough) {
    // Only the two magic bytes of the 64 KiB are nonzero, so the detector must look at more than
    // the magic before it names ext2.
    std::vector<std::uint8_t> bytes(64 * 1024, 0);
    bytes[1080] = 0x53;
    bytes[1081] = 0xEF;
    MemoryVolumeSource bare(bytes);
    EXPECT_EQ(OtherFileSystemOn(bare, FsHint::Ntfs), "");
}

struct ProgramRun {
    // Stays -1 only if RunCommand's status is never copied in. Every shown run sets it.
    int code = -1;
    std::string err;
};

ProgramRun RunProgram(const std::string& binary, const std::string& args) {
    TempDir dir;
    // The parentheses run the command in a subshell, so both redirections cover it. Standard
    // output is dropped and standard error goes to a file in the temporary folder. That file is
    // read before the folder goes out of scope.
    const RunResult r = RunCommand("(" + binary + " " + args + " >/dev/null 2>" + dir.path("err") + ")");
    return {r.status, ReadText(dir.path("err"))};
}

struct ProgramCase {
    const char* binary;
    const char* image;
    const char* warning;
    const char* writes;  // a writing command line, before the image
};

// Each warning names the boot sector's file system as the program reports it, so FAT images say
// FAT16. The XFS case writes a bounded range through --first and --count.
const ProgramCase kCases[] = {
    {TW_NTFS_CLI, "ntfs-ext2.img",
     "This volume also holds an ext2 file system, which may have replaced the NTFS one: its free clusters can hold "
     "that file system's data.",
     "--wipe-unused --yes"},
    {TW_NTFS_CLI, "ntfs-xfs.img",
     "This volume also holds an XFS file system, which may have replaced the NTFS one: its free clusters can hold "
     "that file system's data.",
     "--wipe-unused --yes --first 100 --count 10"},
    {TW_NTFS_CLI, "ntfs-btrfs.img",
     "This volume also holds a Btrfs file system, which may have replaced the NTFS one: its free clusters can hold "
     "that file system's data.",
     "--wipe-unused --yes"},
    {TW_FAT_CLI, "fat-ext2.img",
     "This volume also holds an ext2 file system, which may have replaced the FAT16 one: its free clusters can hold "
     "that file system's data.",
     "--wipe-unused --yes"},
    {TW_FAT_CLI, "fat-ntfs.img",
     "This volume also holds an NTFS file system, which may have replaced the FAT16 one: its free clusters can hold "
     "that file system's data.",
     "--wipe-unused --yes"},
};

TEST(OtherFileSystem, ProgramsLoadWarnAndWriteNothing) {
    for (const ProgramCase& c : kCases) {
        SCOPED_TRACE(std::string(c.binary) + " " + c.image);
        const std::string image = kDir + c.image;
        // --stats only reads, so it must succeed with exit code 0 and still print the warning
        // after "Warning: ".
        const ProgramRun stats = RunProgram(c.binary, "--stats " + image);
        EXPECT_EQ(stats.code, 0) << stats.err;
        EXPECT_NE(stats.err.find(std::string("Warning: ") + c.warning), std::string::npos) << stats.err;

        // The whole image is read before the writing command so any changed byte can be detected
        // afterwards.
        const std::string before = ReadText(image);
        const ProgramRun wipe = RunProgram(c.binary, std::string(c.writes) + " " + image);
        // Exit code 3 together with "Unable to lock volume. " followed by the same warning shows
        // the write was refused because of the other file system.
        EXPECT_EQ(wipe.code, 3) << wipe.err;
        EXPECT_NE(wipe.err.find(std::string("Unable to lock volume. ") + c.warning), std::string::npos) << wipe.err;
        // EXPECT_TRUE over == keeps a failure from printing both images.
        EXPECT_TRUE(ReadText(image) == before) << "the volume was written";
    }
}

// The plain volumes load without the warning, and a write to them is not refused by it.
TEST(OtherFileSystem, PlainVolumesLoadQuietly) {
    // Each pair is a program and its plain image. Only --stats is run, and the check is that "also
    // holds" appears nowhere on standard error.
    for (const auto& [binary, image] : {std::pair{TW_NTFS_CLI, "ntfs-plain.img"}, std::pair{TW_FAT_CLI, "fat-plain.img"}}) {
        const ProgramRun stats = RunProgram(binary, std::string("--stats ") + kDir + image);
        EXPECT_EQ(stats.code, 0) << stats.err;
        EXPECT_EQ(stats.err.find("also holds"), std::string::npos) << image << ": " << stats.err;
    }
}

}  // namespace
