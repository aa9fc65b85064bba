// The raw NTFS wipes on ntfs-3g volumes and the real Windows volume: the unused cluster wipe and
// the deleted attribute wipe write only clusters that no live file owns and that the bitmap marks
// free; the targets' bytes are gone; ntfsfix finds nothing to fix; The Sleuth Kit reads every live
// file as before; verification reads back what was written; a byte limit, a refused lock, a failed
// write and Cancel.
#include "write_test_support.h"

#include "shared/testing/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace tw::ntfs {
namespace {

using namespace apptest;
using tw::ui::MessageResult;
using tw::ui::ScriptedUiPort;

// Every cluster whose bytes changed, compared cluster by cluster.
std::vector<std::int64_t> ChangedClusters(const std::string& before, const std::string& after, std::size_t bpc) {
    std::vector<std::int64_t> out;
    for (std::size_t at = 0; at + bpc <= before.size(); at += bpc)
        if (before.compare(at, bpc, after, at, bpc) != 0) out.push_back(std::int64_t(at / bpc));
    return out;
}

class ClusterWipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"fls", "icat", "ntfsfix"}) ASSERT_TRUE(haveTool(tool)) << tool << " is missing";
    }
};

// The whole volume: every cluster that changed was free in the bitmap and owned by no live
// file, and now holds zeros; the deleted files' data is gone; live files read as before.
TEST_F(ClusterWipeTest, UnusedClustersOfTheWholeVolume) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "cw-whole");
    const std::string before = readText(image);
    const auto live = LiveContents(image);
    const std::string gone = readText(fixture("originals/ntfs-main-gone-large.bin"));
    ASSERT_GT(gone.size(), 4096u);
    ASSERT_NE(before.find(gone.substr(0, 4096)), std::string::npos);
    std::vector<bool> owned;
    std::size_t bpc = 0;
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        const NtfsGeometry& g = rig.volume->geometry();
        bpc = std::size_t(g.BytesPerCluster);
        owned.resize(std::size_t(g.TotalClusters));
        for (std::int64_t c = 0; c < g.TotalClusters; ++c)
            owned[std::size_t(c)] = rig.model->FindClusterOwner(c).found || rig.volume->IsClusterInUse(c);
        const WriteOutcome out = rig.clusters(0, g.TotalClusters, 0, wipe::kSimple, true);
        EXPECT_TRUE(out.ran);
        EXPECT_FALSE(out.failed) << rig.port.texts().back();
        EXPECT_EQ(rig.methodCaption, "Wipe Unused Clusters?");
        EXPECT_EQ(rig.methodPanel.rfind("Unused clusters in range: ", 0), 0u);
        const std::string summary = rig.port.texts().back();
        EXPECT_EQ(summary.rfind("Unused clusters wiped: " + std::to_string(out.items) + "\rAllocated clusters skipped: ", 0), 0u)
            << summary;
    }
    const std::string after = readText(image);
    ASSERT_EQ(after.size(), before.size());
    const auto changed = ChangedClusters(before, after, bpc);
    EXPECT_FALSE(changed.empty());
    for (std::int64_t c : changed) {
        EXPECT_FALSE(owned[std::size_t(c)]) << "cluster " << c << " was in use";
        EXPECT_TRUE(std::all_of(after.begin() + std::ptrdiff_t(std::size_t(c) * bpc),
                                after.begin() + std::ptrdiff_t(std::size_t(c + 1) * bpc), [](char b) { return b == 0; }))
            << "cluster " << c;
    }
    EXPECT_EQ(after.find(gone.substr(0, 4096)), std::string::npos) << "the deleted file's data is still there";
    EXPECT_TRUE(LiveContents(image) == live) << "a live file changed";
    ExpectNtfsfixClean(image);
}

// A byte limit of 1000 on 4 KiB clusters: the first 1000 bytes of the first unused cluster of the
// range, the other 3096 written back as they were, and the run ends there.
TEST_F(ClusterWipeTest, ByteLimitEndsInsideTheFirstCluster) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "cw-limit");
    const std::string before = readText(image);
    std::int64_t target = -1;
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        const NtfsGeometry& g = rig.volume->geometry();
        ASSERT_EQ(g.BytesPerCluster, 4096);
        // The first free cluster that holds something other than 0xFF bytes (so a DoD pass shows).
        for (std::int64_t c = 0; c < g.TotalClusters && target < 0; ++c)
            if (!rig.model->FindClusterOwner(c).found && !rig.volume->IsClusterInUse(c)) target = c;
        ASSERT_GE(target, 0);
        const WriteOutcome out = rig.clusters(target, g.TotalClusters - target, 1000, wipe::kDod7, true);
        EXPECT_EQ(out.items, 1) << rig.port.texts().back();
        EXPECT_EQ(rig.port.texts().back().rfind("Unused clusters wiped: 1", 0), 0u) << rig.port.texts().back();
    }
    const std::string after = readText(image);
    const std::size_t at = std::size_t(target) * 4096;
    // DoD 7-pass ends with a random pass.
    EXPECT_NE(after.compare(at, 1000, before, at, 1000), 0);
    EXPECT_EQ(after.compare(at + 1000, 3096, before, at + 1000, 3096), 0);
    EXPECT_EQ(after.compare(0, at, before, 0, at), 0);
    EXPECT_EQ(after.compare(at + 4096, std::string::npos, before, at + 4096, std::string::npos), 0);
    ExpectNtfsfixClean(image);
}

// A deleted file's data attribute: its clusters that nothing live owns are wiped, the rest are
// counted.
void WipeDeletedAttribute(const std::string& source, const std::string& file) {
    SCOPED_TRACE(file);
    const std::string image = CopyToScratch(source, "cw-attr");
    const NtfsfixRun fixBefore = Ntfsfix(image);
    const auto live = LiveContents(image);
    std::string data;
    std::int32_t record = -1;
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        record = rig.recordOf(file);
        data = icat(image, std::to_string(record));
        ASSERT_GT(data.size(), 8192u);
        const WriteOutcome out = rig.attribute(record, rig.dataPosition(record), wipe::kDod3, true);
        EXPECT_FALSE(out.failed) << rig.port.texts().back();
        EXPECT_GT(out.items, 0);
        EXPECT_EQ(rig.methodCaption, "Wipe Selected File Attribute?");
        EXPECT_EQ(rig.methodPanel.substr(rig.methodPanel.size() - 7), " : 0080");
    }
    const std::string after = readText(image);
    EXPECT_EQ(after.find(data.substr(0, 2048)), std::string::npos) << "the attribute's data is still there";
    EXPECT_EQ(after.find(data.substr(data.size() / 2, 2048)), std::string::npos);
    EXPECT_TRUE(LiveContents(image) == live) << "a live file changed";
    ExpectNtfsfixAsBefore(fixBefore, image);
}

TEST_F(ClusterWipeTest, DeletedAttribute) { WipeDeletedAttribute(fixture("ntfs-main.img"), "C:\\gone-large.bin"); }

TEST_F(ClusterWipeTest, DeletedAttributeOnTheRealWindowsVolume) {
    TW_REQUIRE_SHARED_DATA();
    WipeDeletedAttribute(jpegSearchImage(), "C:\\del1\\file6.jpg");
}

// Refusals and checks before anything is written.
TEST_F(ClusterWipeTest, RefusalsWriteNothing) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "cw-refusals");
    const std::string before = readText(image);
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        NtfsWriteContext ctx = rig.context();
        EXPECT_FALSE(NtfsAttrWipe(ctx, -1, 0).ran);
        const std::int32_t liveRec = rig.recordOf("C:\\large.bin");
        EXPECT_FALSE(NtfsAttrWipe(ctx, liveRec, rig.dataPosition(liveRec)).ran);
        const std::int32_t resident = rig.recordOf("C:\\gone-small.txt");
        EXPECT_FALSE(NtfsAttrWipe(ctx, resident, rig.dataPosition(resident)).ran);
        // $MFT's own clusters at its start: every one is owned.
        const std::int64_t mft = rig.volume->geometry().MftLcn();
        rig.port.answerDialog(kClusterRangeDialog, [mft](ui::DialogData& d) {
            auto& r = static_cast<ClusterRangeData&>(d);
            r.setFirst(mft);
            r.setCount(4);
            return true;
        });
        EXPECT_FALSE(NtfsClusterWipe(ctx, 0).ran);
        const auto t = rig.port.texts();
        ASSERT_EQ(t.size(), 5u) << ::testing::PrintToString(t);
        EXPECT_EQ(t[0], "No file attribute selected");
        EXPECT_EQ(t[1], "large.bin is not deleted. Use the File Wipe function to wipe existing files.");
        EXPECT_EQ(t[2], "Current attribute is resident in the MFT file record. Use the Purge function to wipe file records.");
        EXPECT_EQ(t[3], kClusterRangeDialog);
        EXPECT_EQ(t[4], "There are no unused clusters in the selected range.");
    }
    EXPECT_TRUE(readText(image) == before);

    ASSERT_TRUE(haveTool("ntfs-3g"));
    const std::string mnt = scratch("cw-mount");
    ASSERT_EQ(std::system(("ntfs-3g '" + image + "' '" + mnt + "'").c_str()), 0);
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        const WriteOutcome out = rig.clusters(0, 1000, 0, wipe::kSimple, false);
        EXPECT_TRUE(out.lockRefused);
        EXPECT_EQ(rig.port.texts().back(), "Unable to lock volume. The drive is mounted or in use.");
        EXPECT_EQ(rig.faults->writeCount(), 0u);
    }
    EXPECT_EQ(std::system(("umount '" + mnt + "'").c_str()), 0);
    EXPECT_TRUE(readText(image) == before);
}

// A write that fails midway and a verification that finds other bytes stop with their messages;
// Cancel ends the run; the volume stays sound.
TEST_F(ClusterWipeTest, FailedWriteCorruptedWriteAndCancel) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "cw-faults");
    std::int64_t total = 0;
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        total = rig.volume->geometry().TotalClusters;
        rig.faults->setFailWriteNumber(2);
        const WriteOutcome out = rig.clusters(0, total, 0, wipe::kDod3, false);
        EXPECT_TRUE(out.failed);
        const auto t = rig.port.texts();
        EXPECT_EQ(t[t.size() - 2].rfind("Error writing to cluster ", 0), 0u) << t[t.size() - 2];
        EXPECT_EQ(t.back(), "Cluster wipe aborted.\r\rUnused clusters wiped: 0\rAllocated clusters skipped: " +
                                t.back().substr(t.back().rfind(' ') + 1));
    }
    ExpectNtfsfixClean(image);
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        rig.faults->setCorruptWriteNumber(1);
        const WriteOutcome out = rig.clusters(0, total, 0, wipe::kSimple, true);
        EXPECT_TRUE(out.failed);
        const auto t = rig.port.texts();
        EXPECT_EQ(t[t.size() - 2].rfind("Error verifying wipe for cluster ", 0), 0u) << t[t.size() - 2];
    }
    ExpectNtfsfixClean(image);
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        // Past the lock, the method question and the progress window's opening.
        rig.port.cancelAfterEvents(10);
        const WriteOutcome out = rig.clusters(0, total, 0, wipe::kGutmann, false);
        EXPECT_TRUE(out.cancelled);
        // The summary says so, with the pass it was cancelled in.
        const std::string summary = rig.port.texts().back();
        EXPECT_EQ(summary.rfind("Cluster wipe aborted.\rWipe cancelled in pass ", 0), 0u) << summary;
        EXPECT_NE(summary.find(" of 35 ("), std::string::npos) << summary;
        EXPECT_NE(summary.find(" complete).\r\rUnused clusters wiped: "), std::string::npos) << summary;
    }
    ExpectNtfsfixClean(image);
}

// The command line: dry runs write nothing; real runs print their lines and exit 0.
TEST_F(ClusterWipeTest, CommandLine) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "cw-cli");
    const std::string before = readText(image);
    const std::string bin = std::string("'") + TARNWICK_NTFS_BIN + "'";
    int status = -1;
    std::string out = run(bin + " --wipe-unused '" + image + "' --first 100 --count 50 --dry-run 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("unused clusters from 100 (1 pass of Simple 1-pass, raw, in the drive's write lock)"), std::string::npos)
        << out;
    out = run(bin + " --wipe-deleted '" + image + "' 'C:\\gone-large.bin' --dry-run 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("would wipe: record "), std::string::npos) << out;
    EXPECT_TRUE(readText(image) == before);
    out = run(bin + " --wipe-deleted '" + image + "' 'C:\\gone-large.bin:nosuch' --yes 2>&1", &status);
    EXPECT_EQ(WEXITSTATUS(status), 3) << out;
    EXPECT_TRUE(readText(image) == before);
    out = run(bin + " --wipe-deleted '" + image + "' 'C:\\gone-large.bin' --method dod3 --verify --yes 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Unallocated clusters wiped: "), std::string::npos) << out;
    out = run(bin + " --wipe-unused '" + image + "' --max-bytes 10000 --yes 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Unused clusters wiped: 3\n"), std::string::npos) << out;
    ExpectNtfsfixClean(image);
}

}  // namespace
}  // namespace tw::ntfs
