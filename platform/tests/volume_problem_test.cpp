// The sentences that name why a path does not load as a volume, on real files, folders and
// devices of this machine.
#include "platform/partition_source.h"
#include "platform/tests/system_tools.h"
#include "platform/volume_problem.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace tw::platform {
namespace {

using test::TempDir;

void WriteBytes(const std::string& path, std::size_t n) {
    std::ofstream(path, std::ios::binary) << std::string(n, '\xEB');
}

// VolumeSourceProblem as a user without rights (nobody) sees it; a process of its own, so that
// the test keeps its rights.
std::string ProblemAsNobody(const std::string& path) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        std::string text = "cannot become nobody";
        if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) text = VolumeSourceProblem(path);
        (void)!::write(pipeFd[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFd[0]);
    ::waitpid(pid, nullptr, 0);
    return out;
}

TEST(VolumeSourceProblem, EachCauseHasItsSentence) {
    TempDir dir;
    WriteBytes(dir.path("small.img"), 100);
    WriteBytes(dir.path("empty.img"), 0);
    WriteBytes(dir.path("good.img"), 4096);
    ASSERT_EQ(::mkdir(dir.path("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {dir.path("missing.img"), "\"" + dir.path("missing.img") + "\" does not exist."},
        {dir.path("small.img/x"), "\"" + dir.path("small.img/x") + "\" does not exist."},
        {dir.path("folder"), "\"" + dir.path("folder") + "\" is a folder, not a volume image or a block device."},
        {dir.path("pipe"), "\"" + dir.path("pipe") + "\" is neither a volume image nor a block device."},
        {dir.path("empty.img"), "\"" + dir.path("empty.img") + "\" is empty."},
        {dir.path("small.img"),
         "\"" + dir.path("small.img") + "\" holds 100 bytes, too few for a boot sector (512 bytes)."},
        {dir.path("good.img"), ""},
        {"/dev/null", "\"/dev/null\" is neither a volume image nor a block device."},
    };
    for (const auto& [path, sentence] : cases) EXPECT_EQ(VolumeSourceProblem(path), sentence) << path;
}

TEST(VolumeSourceProblem, APathTheUserMayNotOpen) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0);
    const std::string path = dir.path("private.img");
    WriteBytes(path, 4096);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const std::string expect = "You are not allowed to open \"" + path + "\" (permission denied).";
    if (::geteuid() == 0) {
        EXPECT_EQ(ProblemAsNobody(path), expect);
    } else {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        EXPECT_EQ(VolumeSourceProblem(path), expect);
    }
}

// A disk the user may not read: the sentence names it and the way to get access, through the
// group that owns the device where that group may read it, else as root. The nodes are real device
// nodes of the loop driver made in a private folder; the rights are checked before the driver is
// reached, so no loop device need be attached.
TEST(VolumeSourceProblem, ADeviceTheUserMayNotOpenSaysHowToGetAccess) {
    ASSERT_EQ(::geteuid(), 0u) << "making device nodes and becoming nobody takes root (the tests run as root)";
    const struct group* disk = ::getgrnam("disk");
    ASSERT_NE(disk, nullptr) << "this system has no 'disk' group";
    const gid_t diskGid = disk->gr_gid;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0);
    const std::string asRoot = ". Run the program as root to read it.";
    struct Case {
        const char* name;
        mode_t mode;
        gid_t group;
        std::string advice;
    } cases[] = {
        {"sdx1", 0660, diskGid,
         ". Add your user to the 'disk' group (sudo usermod -aG disk $USER, then log in again) or run the program "
         "as root."},
        {"sdx2", 0620, diskGid, asRoot},  // the group may write but not read
        {"sdx3", 0600, diskGid, asRoot},
        {"sdx4", 0660, 0, asRoot},  // root's own group
    };
    for (const Case& c : cases) {
        const std::string path = dir.path(c.name);
        ASSERT_EQ(::mknod(path.c_str(), S_IFBLK | 0600, ::makedev(7, 0)), 0) << path;
        ASSERT_EQ(::chown(path.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(ProblemAsNobody(path), "Permission denied opening \"" + path + "\"" + c.advice) << c.name;
    }
}

TEST(VolumeProblemTexts, CauseAfterTheMessageAndTheCutVolumeWarning) {
    EXPECT_EQ(WithCause("Drive not ready: error accessing volume information.", "\"/x\" does not exist."),
              "Drive not ready: error accessing volume information.\r\r\"/x\" does not exist.");
    EXPECT_EQ(WithCause("Error loading $MFT file", ""), "Error loading $MFT file");
    EXPECT_EQ(ShortVolumeWarning("C:", "/i/cut.img", 1000, 1000), "");
    EXPECT_EQ(ShortVolumeWarning("C:", "/i/cut.img", 1000, 1001), "");
    EXPECT_EQ(ShortVolumeWarning("C:", "/i/cut.img", 314572800, 157286400),
              "Drive C: is shorter than its boot sector says.\r\rThe boot sector gives the volume 314572800 bytes, "
              "but \"/i/cut.img\" holds 157286400 bytes (a cut image?). Files and folders stored past its end cannot "
              "be read.");
}

// A partition of a whole disk is not its disk: the disk's path would name the wrong first sector
// and size, so no file cause is looked for and the warning speaks of the partition.
TEST(VolumeProblemTexts, APartitionIsNotNamedByItsDisksPath) {
    TempDir dir;
    const std::string disk = dir.path("disk.img");
    WriteBytes(disk, 4096);
    DriveEntry whole;
    whole.path = disk;
    DriveEntry part = whole;
    part.partition = 2;
    EXPECT_EQ(WholeVolumePath(whole), disk);
    EXPECT_EQ(WholeVolumePath(part), "");
    auto file = openVolumeSource(disk);
    ASSERT_TRUE(file);
    EXPECT_EQ(WholeVolumePath(file.get()), disk);
    PartitionVolumeSource partition(openVolumeSource(disk), 1024, 2048);
    EXPECT_EQ(WholeVolumePath(&partition), "");
    EXPECT_EQ(WholeVolumePath(nullptr), "");
    EXPECT_EQ(ShortVolumeWarning("D:", "", 4096, 2048),
              "Drive D: is shorter than its boot sector says.\r\rThe boot sector gives the volume 4096 bytes, but the "
              "partition holds 2048 bytes (a cut image?). Files and folders stored past its end cannot be read.");
}

}  // namespace
}  // namespace tw::platform
