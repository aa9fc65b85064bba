// A deleted file of 16 TiB that is one sparse run: its recovery costs one hole, not four billion
// clusters. Where the target file system takes the size, the file is made sparse at once; where
// it does not, the recovery fails at once with the system's reason and leaves no file.
#include "ntfs_test_support.h"
#include "platform/tests/system_tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace tw::ntfs::test {
namespace {

using platform::test::RequireTool;
using platform::test::RunCommand;
using platform::test::TempDir;

constexpr std::uint64_t kMftOffset = 16384;  // mkntfs puts $MFT at cluster 4 of 4 KiB
constexpr std::int64_t kHugeBytes = std::int64_t(1) << 44;

// An 8 MiB mkntfs volume whose reserved record 20 is replaced by a deleted file "huge.bin" in the
// root, its data one sparse run of 2^32 clusters.
std::string MakeVolume(const TempDir& dir) {
    const std::string image = dir.path("sparse.img");
    const auto made = RunCommand("truncate -s 8M " + image + " && mkntfs -F -q -Q " + image);
    EXPECT_EQ(made.status, 0) << made.out;
    RecordBuilder record(false);
    record.stdInfo(0, 0, 0, 0x20).fileName(u"huge.bin", 1, 5);
    record.nonResident(0x80, {0x05, 0x00, 0x00, 0x00, 0x00, 0x01}, kHugeBytes);  // length 2^32, no LCN
    record.put(16, 20, 2);  // the record's sequence number
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(kMftOffset + 20 * 1024));
    f.write(reinterpret_cast<const char*>(record.bytes().data()), std::streamsize(record.bytes().size()));
    EXPECT_TRUE(f.good());
    return image;
}

// The undelete of huge.bin into `out`; a run that hangs is ended by `timeout` and fails.
platform::test::RunResult Undelete(const std::string& image, const std::string& out) {
    return RunCommand("timeout 60 " + std::string(TARNWICK_NTFS_BIN) + " --undelete " + image + " --out " + out +
                      " 'C:\\huge.bin'");
}

TEST(SparseUndelete, SixteenTebibytesBecomeOneHoleOnTmpfs) {
    requireTool("mkntfs");
    TempDir dir;
    const std::string image = MakeVolume(dir);
    const std::string out = "/dev/shm/tw-sparse-" + std::to_string(::getpid());
    RunCommand("rm -rf " + out + " && mkdir " + out);
    ASSERT_EQ(RunCommand("stat -f -c %T " + out).out, "tmpfs\n") << "the test needs /dev/shm on tmpfs";
    const auto r = Undelete(image, out);
    struct stat st {};
    const bool made = ::stat((out + "/huge.bin").c_str(), &st) == 0;
    RunCommand("rm -rf " + out);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("recovered: C:\\huge.bin"), std::string::npos) << r.out;
    ASSERT_TRUE(made);
    EXPECT_EQ(st.st_size, kHugeBytes);
    EXPECT_EQ(st.st_blocks, 0) << "the hole is stored as a hole";
}

// ext2 with 1 KiB blocks takes no file above about 16 GiB: the system's reason is given, and no file
// is kept.
TEST(SparseUndelete, ATargetThatRefusesTheSizeFailsAtOnceWithItsReason) {
    requireTool("mkntfs");
    ASSERT_NO_FATAL_FAILURE(RequireTool("mkfs.ext2"));
    TempDir dir;
    const std::string image = MakeVolume(dir);
    const std::string small = dir.path("small.img"), mnt = dir.path("mnt");
    ASSERT_EQ(RunCommand("mkfs.ext2 -q -F -b 1024 " + small + " 4096 && mkdir " + mnt).status, 0);
    const auto mounted = RunCommand("mount -o loop " + small + " " + mnt);
    ASSERT_EQ(mounted.status, 0) << "the test mounts a small ext2 volume (needs root and loop devices): " << mounted.out;
    const auto r = Undelete(image, mnt);
    struct stat st {};
    const bool left = ::stat((mnt + "/huge.bin").c_str(), &st) == 0;
    RunCommand("umount " + mnt);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(no file kept)"), std::string::npos) << r.out;
    EXPECT_FALSE(left);
}

}  // namespace
}  // namespace tw::ntfs::test
