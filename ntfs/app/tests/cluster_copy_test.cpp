// Cluster copy: the clusters of a deleted file's run equal icat of its record, the byte limit cuts
// the last cluster, the filters pass clusters over, append and overwrite, the failures' messages,
// and the image is left as it was.
#include "ntfs/app/commands/cluster_copy.h"
#include "ntfs/app/tests/app_test_support.h"
#include "ntfs/app/commands/undelete.h"
#include "shared/ui/user_interface_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::ntfs {
namespace {

using namespace apptest;
using ui::ScriptedUiPort;

struct Copy {
    std::int64_t first = 0, count = 1;
    std::string maxBytes;  // empty: the dialog's own (count x cluster size)
    RangeInclude include = RangeInclude::All;
    std::string target;
    bool append = false;
};

ClusterCopyResult RunCopy(LoadedImage& img, ScriptedUiPort& port, const Copy& c) {
    port.answerDialog(kClusterRangeDialog, [c](ui::DialogData& d) {
        auto& r = static_cast<ClusterRangeData&>(d);
        EXPECT_EQ(r.caption, "Copy: Select Cluster Range");
        r.setFirst(c.first);
        r.setCount(c.count);
        if (!c.maxBytes.empty()) r.setMaxBytes(c.maxBytes);
        r.include = c.include;
        return true;
    });
    port.answerDialog(kTargetDialog, [c](ui::DialogData& d) {
        auto& t = static_cast<TargetData&>(d);
        t.path = c.target;
        t.append = c.append;
        return true;
    });
    NtfsContext ctx = img.context(port);
    return ClusterCopy(ctx, 0);
}

TEST(NtfsClusterCopy, DeletedFileRunEqualsIcatLimitsFiltersAndAppend) {
    ASSERT_TRUE(haveTool("icat")) << "icat is missing: apt-get install sleuthkit";
    const std::string image = fixture("ntfs-main.img");
    const std::string before = run("md5sum '" + image + "' | cut -c1-32");
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded);
    const std::int32_t e = img.entry("gone-large.bin");
    ASSERT_GE(e, 0);
    const std::int32_t record = img.model->FileInfoList()[std::size_t(e)].Record;
    const tclusterruns runs = img.model->DataRunsOf(record);
    ASSERT_FALSE(runs.empty());
    const std::string dir = scratch("cluster-copy");
    const std::string expected = icat(image, std::to_string(record));
    ASSERT_EQ(expected.size(), 120000u);

    // Every cluster of the deleted file's runs, cut at its size: icat's bytes. Its clusters are
    // free again, so "Unallocated only" takes all of them.
    std::string copied;
    std::int64_t left = 120000;
    for (const DataRun& r : runs) {
        ScriptedUiPort port;
        const std::string part = dir + "/part.bin";
        const ClusterCopyResult res = RunCopy(img, port, {r.Lcn, r.Length, std::to_string(std::min<std::int64_t>(left, r.Length * 4096)),
                                                      RangeInclude::Unallocated, part});
        ASSERT_TRUE(res.ran);
        EXPECT_FALSE(res.aborted);
        copied += readText(part);
        left -= res.written;
        EXPECT_EQ(port.texts().back(), std::to_string(res.written) + " bytes saved to " + part);
    }
    EXPECT_EQ(copied, expected);

    // 10000 bytes of 4096-byte clusters: 4096, 4096 and 1808; then appended to the same file.
    const std::string target = dir + "/limit.bin";
    ScriptedUiPort port;
    ClusterCopyResult res = RunCopy(img, port, {runs.front().Lcn, 10, "10000", RangeInclude::All, target});
    EXPECT_EQ(res.written, 10000);
    EXPECT_EQ(readText(target), expected.substr(0, 10000));
    ScriptedUiPort again;
    res = RunCopy(img, again, {runs.front().Lcn, 1, "", RangeInclude::All, target, true});
    EXPECT_EQ(again.texts().back(), "4096 bytes appended to " + target);
    EXPECT_EQ(readText(target).size(), 14096u);
    EXPECT_EQ(img.settings.NTFSTargetFile, target);

    // A range fully owned by a live file has no unallocated cluster: nothing is asked or written.
    const std::int32_t live = img.entry("large.bin");
    const DataRun liveRun = img.model->DataRunsOf(img.model->FileInfoList()[std::size_t(live)].Record).front();
    ScriptedUiPort none;
    none.answerDialog(kClusterRangeDialog, [&](ui::DialogData& d) {
        auto& r = static_cast<ClusterRangeData&>(d);
        r.setFirst(liveRun.Lcn);
        r.setCount(liveRun.Length);
        r.include = RangeInclude::Unallocated;
        return true;
    });
    NtfsContext ctx = img.context(none);
    EXPECT_FALSE(ClusterCopy(ctx, 0).ran);
    EXPECT_EQ(none.texts().back(), "There are no unallocated clusters in selected range.");

    // A target that cannot be created, and one that cannot be opened for appending.
    ScriptedUiPort bad;
    EXPECT_FALSE(RunCopy(img, bad, {0, 1, "", RangeInclude::All, dir + "/no/such/folder/x.bin"}).ran);
    EXPECT_EQ(bad.texts().back(), "Error creating " + dir + "/no/such/folder/x.bin\r\rNo such file or directory.");
    // A bare name typed into the target box goes beside the previous target, not into the
    // program's working folder, and the message names the whole path.
    ScriptedUiPort relative;
    img.settings.NTFSTargetFile = target;
    res = RunCopy(img, relative, {runs.front().Lcn, 1, "", RangeInclude::All, "typed.bin"});
    EXPECT_EQ(relative.texts().back(), "4096 bytes saved to " + dir + "/typed.bin");
    EXPECT_EQ(readText(dir + "/typed.bin"), expected.substr(0, 4096));
    EXPECT_EQ(img.settings.NTFSTargetFile, dir + "/typed.bin");
    EXPECT_EQ(run("md5sum '" + image + "' | cut -c1-32"), before);
}

TEST(NtfsClusterCopy, UnreadableClusterAndCancelEndWithTheAbortedSummary) {
    const std::string dir = scratch("cluster-copy-cut");
    const std::string image = dir + "/cut.img";
    std::filesystem::copy_file(fixture("ntfs-main.img"), image);
    std::filesystem::resize_file(image, 32 << 20);
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded);
    ScriptedUiPort port;
    const ClusterCopyResult res = RunCopy(img, port, {8000, 300, "", RangeInclude::All, dir + "/out.bin"});
    EXPECT_TRUE(res.aborted);
    EXPECT_EQ(res.written, 192 * 4096);
    const std::vector<std::string> texts = port.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "Error reading cluster 8192");
    EXPECT_EQ(texts.back(), "Cluster copy aborted.\r\r" + std::to_string(192 * 4096) + " bytes saved to " + dir + "/out.bin");

    ScriptedUiPort cancel;
    cancel.cancelAfter(3);
    const ClusterCopyResult stopped = RunCopy(img, cancel, {100, 50, "", RangeInclude::All, dir + "/cancel.bin"});
    EXPECT_TRUE(stopped.aborted);
    EXPECT_LT(stopped.written, 50 * 4096);
    EXPECT_EQ(cancel.texts().back().rfind("Cluster copy aborted.\r\r", 0), 0u);
}

}  // namespace
}  // namespace tw::ntfs
