// The NTFS free drive space wipe through an ntfs-3g mount: the free space filled pass by pass with
// one temporary file, the deleted data gone, no temporary file left behind (after Cancel, a file
// that cannot be created, a failed write and an exception too), the volume sound for ntfsfix, The
// Sleuth Kit and ntfs-3g; the drive without a mount point, a mount of another volume, the command
// line.
#include "write_test_support.h"

#include "ntfs/app/commands/space_wipe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>

namespace tw::ntfs {
namespace {

using namespace apptest;
using tw::ui::MessageResult;

class FreeSpaceWipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"fls", "icat", "ntfsfix", "ntfs-3g"}) ASSERT_TRUE(haveTool(tool)) << tool << " is missing";
    }
};

bool Logged(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Three passes through the mount: every free cluster overwritten (the deleted file's data is gone),
// the temporary file deleted, the method dialog without verification, the summary grouped.
TEST_F(FreeSpaceWipeTest, FillsThroughTheMountAndLeavesNoFileBehind) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "fs-fill");
    const std::string gone = readText(fixture("originals/ntfs-main-gone-large.bin"));
    ASSERT_NE(readText(image).find(gone.substr(0, 4096)), std::string::npos);
    const KeptVolume kept(image);
    {
        Ntfs3gMount mount(image, scratch("fs-fill-mnt"));
        ASSERT_TRUE(mount.ok());
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        rig.mountPoint = mount.point();
        rig.answerMethod(wipe::kDod3, true);
        NtfsWriteContext ctx = rig.context();
        const WriteOutcome out = NtfsWipeFreeSpace(ctx);
        EXPECT_TRUE(out.ran);
        EXPECT_FALSE(out.failed) << rig.port.texts().back();
        EXPECT_EQ(rig.methodCaption, "Wipe Free Drive Space?");
        EXPECT_EQ(rig.methodPanel, "Drive C");
        EXPECT_FALSE(rig.verifyEnabled);
        const std::string summary = rig.port.texts().back();
        EXPECT_TRUE(std::regex_match(summary, std::regex(R"(\d{1,3}(,\d{3})+ bytes of free space wiped on drive C:)"))) << summary;
        const auto log = rig.port.progressLog();
        EXPECT_TRUE(Logged(log, "begin Wipe Free Drive Space: "));
        EXPECT_TRUE(Logged(log, "value Wipe file: C:\\$$tarnwk.tmp"));
        EXPECT_TRUE(Logged(log, "value Pass: 3 of 3"));
        EXPECT_TRUE(Logged(log, "value Wipe method: DoD 3-pass"));
        EXPECT_FALSE(std::filesystem::exists(mount.point() + "/$$tarnwk.tmp"));
        ASSERT_TRUE(mount.unmount());
    }
    // Deleted entries may lose their records to the temporary file: only live names must stay.
    kept.expectSound(image, {"* "}, {gone.substr(0, 4096), gone.substr(gone.size() / 2, 4096)});
    EXPECT_FALSE(Contains(run("fls -r -p -u '" + image + "'"), "$$tarnwk"));
}

// A port whose pass bar throws on its `failAt`-th update: the command leaves by an exception.
class ThrowingPort : public ui::ScriptedUiPort {
public:
    explicit ThrowingPort(int failAt) : failAt_(failAt) {}
    void setProgressBar(const std::string& label, int percent) override {
        if (label == "Pass progress:" && ++calls_ == failAt_) throw std::runtime_error("the window went away");
        ScriptedUiPort::setProgressBar(label, percent);
    }

private:
    int failAt_, calls_ = 0;
};

// Every way out of a pass deletes the temporary file: Cancel, a failed write (the process may
// write no file beyond 1 MiB) and an exception; a name the file cannot take is reported and the
// folder of that name stays.
TEST_F(FreeSpaceWipeTest, NoFileLeftAfterCancelAFailedWriteOrAnException) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "fs-faults");
    Ntfs3gMount mount(image, scratch("fs-faults-mnt"));
    ASSERT_TRUE(mount.ok());
    const std::string temp = mount.point() + "/$$tarnwk.tmp";
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    rig.mountPoint = mount.point();
    {
        SCOPED_TRACE("cancel");
        rig.answerMethod(wipe::kDod3, false);
        rig.port.cancelAfterEvents(5);
        NtfsWriteContext ctx = rig.context();
        const WriteOutcome out = NtfsWipeFreeSpace(ctx);
        EXPECT_TRUE(out.cancelled);
        EXPECT_FALSE(out.failed);
        EXPECT_EQ(rig.port.texts().back(), "Wipe cancelled in pass 1 of 3 (no pass complete).\r\rFree Drive Space Wipe cancelled");
        EXPECT_FALSE(Logged(rig.port.progressLog(), "value Pass: 2 of 3"));
        EXPECT_FALSE(std::filesystem::exists(temp));
    }
    {
        SCOPED_TRACE("failed write");
        rig.answerMethod(wipe::kSimple, false);
        struct rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        small.rlim_cur = 1 << 20;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        NtfsWriteContext ctx = rig.context();
        const WriteOutcome out = NtfsWipeFreeSpace(ctx);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(out.failed);
        const auto t = rig.port.texts();
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[t.size() - 2].rfind("Error writing wipe file: C:\\$$tarnwk.tmp\r\r", 0), 0u) << t[t.size() - 2];
        EXPECT_FALSE(std::filesystem::exists(temp));
    }
    {
        SCOPED_TRACE("exception");
        ThrowingPort port(3);
        port.answerDialog(wipe::kWipeMethodDialog, [](ui::DialogData& d) {
            static_cast<wipe::WipeMethodData&>(d).method = wipe::kSimple;
            return true;
        });
        NtfsContext base{*rig.volume, *rig.model, port, rig.settings, {}};
        NtfsWriteContext ctx{base, rig.stream, mount.point(), ops::Report::Null(), {}, {}, {}};
        EXPECT_THROW(NtfsWipeFreeSpace(ctx), std::runtime_error);
        EXPECT_TRUE(port.mainWindowEnabled());
        EXPECT_FALSE(std::filesystem::exists(temp));
    }
    {
        SCOPED_TRACE("a folder of the file's name");
        ASSERT_TRUE(std::filesystem::create_directory(temp));
        rig.answerMethod(wipe::kSimple, false);
        NtfsWriteContext ctx = rig.context();
        const WriteOutcome out = NtfsWipeFreeSpace(ctx);
        EXPECT_TRUE(out.failed);
        EXPECT_TRUE(Logged(rig.port.texts(), "Error creating wipe file: C:\\$$tarnwk.tmp"));
        EXPECT_TRUE(std::filesystem::is_directory(temp));
        std::filesystem::remove(temp);
    }
    ASSERT_TRUE(mount.unmount());
    ExpectNtfsfixClean(image);
    EXPECT_FALSE(Contains(run("fls -r -p -u '" + image + "'"), "$$tarnwk"));
}

// Without a mount point the drive cannot be filled through its file system: the unused cluster
// wipe of the whole drive is offered (Cancel: nothing). A mount of another volume is refused.
TEST_F(FreeSpaceWipeTest, UnmountedDriveAndAnotherVolumesMount) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "fs-unmounted");
    const std::string other = CopyToScratch(fixture("ntfs-small.img"), "fs-other");
    const std::string before = readText(image);
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    {
        rig.port.answer(MessageResult::Cancel, "is not mounted");
        NtfsWriteContext ctx = rig.context();
        EXPECT_FALSE(NtfsWipeFreeSpace(ctx).ran);
        EXPECT_EQ(rig.port.texts().back(), NtfsNotMountedText('C'));
        EXPECT_TRUE(readText(image) == before);
    }
    {
        Ntfs3gMount mount(other, scratch("fs-other-mnt"));
        ASSERT_TRUE(mount.ok());
        rig.mountPoint = mount.point();
        NtfsWriteContext ctx = rig.context();
        EXPECT_TRUE(NtfsWipeFreeSpace(ctx).failed);
        EXPECT_EQ(rig.port.texts().back(), "The file system mounted at " + mount.point() + " is not drive C:.");
        EXPECT_FALSE(std::filesystem::exists(mount.point() + "/$$tarnwk.tmp"));
        rig.mountPoint.clear();
    }
    {
        rig.port.answer(MessageResult::Ok, "is not mounted");
        bool entire = false;
        rig.port.answerDialog(kClusterRangeDialog, [&](ui::DialogData& d) {
            entire = static_cast<ClusterRangeData&>(d).entireDrive;
            return true;
        });
        rig.answerMethod(wipe::kSimple, false);
        NtfsWriteContext ctx = rig.context();
        const WriteOutcome out = NtfsWipeFreeSpace(ctx);
        EXPECT_TRUE(entire) << "the whole drive is offered";
        EXPECT_FALSE(out.failed);
        EXPECT_EQ(rig.port.texts().back().rfind("Unused clusters wiped: ", 0), 0u) << rig.port.texts().back();
        EXPECT_GT(out.items, 0);
    }
    ExpectNtfsfixClean(image);
}

// tarnwick-ntfs --wipe-free-space: a dry run and a real run through the mount, --verify refused,
// a drive without a mount point refused; nothing written but by the real run.
TEST_F(FreeSpaceWipeTest, CommandLine) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "fs-cli");
    const std::string bin = std::string("'") + TARNWICK_NTFS_BIN + "'";
    int status = -1;
    std::string out = run(bin + " --wipe-free-space '" + image + "' --yes 2>&1", &status);
    EXPECT_EQ(WEXITSTATUS(status), 3) << out;
    EXPECT_TRUE(Contains(out, "Drive C: is not mounted, so its free space cannot be filled through the file system.")) << out;
    out = run(bin + " --wipe-free-space '" + image + "' --verify --yes 2>&1", &status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    Ntfs3gMount mount(image, scratch("fs-cli-mnt"));
    ASSERT_TRUE(mount.ok());
    const std::string m = "C=" + mount.point();
    out = run(bin + " --wipe-free-space '" + image + "' --mount '" + m + "' --dry-run 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Contains(out, "would fill the free space through " + mount.point() + " with $$tarnwk.tmp (1 pass of Simple 1-pass)"))
        << out;
    out = run(bin + " --wipe-free-space '" + image + "' --mount '" + m + "' --method dod3 --yes 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Contains(out, "pass 3 of 3: ")) << out;
    EXPECT_TRUE(Contains(out, " bytes of free space wiped on drive C:\n")) << out;
    EXPECT_FALSE(std::filesystem::exists(mount.point() + "/$$tarnwk.tmp"));
    ASSERT_TRUE(mount.unmount());
    ExpectNtfsfixClean(image);
}

}  // namespace
}  // namespace tw::ntfs
