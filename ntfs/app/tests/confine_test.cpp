// The raw writes stay inside what they planned and what an independent reader allows, also on
// volumes that disagree with themselves: a file whose run lies inside another live file's run,
// $Bitmap bits cleared under a live file, a deleted file whose extension record reads "BAAD"; and
// the file wipe through an ntfs-3g mount reaches every data stream of the file or none.
#include "write_test_support.h"

#include "ntfs/app/commands/file_wipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sys/wait.h>
#include <sstream>
#include <string>
#include <vector>

namespace tw::ntfs {
namespace {

using namespace apptest;

class ConfineTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"fls", "icat", "istat", "blkls", "ntfsfix", "ntfs-3g"})
            ASSERT_TRUE(haveTool(tool)) << tool << " is missing (apt-get install sleuthkit ntfs-3g)";
    }
};

// Byte offsets where two images differ.
std::vector<std::uint64_t> ChangedBytes(const std::string& before, const std::string& after) {
    std::vector<std::uint64_t> out;
    EXPECT_EQ(before.size(), after.size());
    const std::size_t n = std::min(before.size(), after.size());
    for (std::size_t at = 0; at < n; at += 4096) {
        const std::size_t len = std::min<std::size_t>(4096, n - at);
        if (std::memcmp(before.data() + at, after.data() + at, len) == 0) continue;
        for (std::size_t k = at; k < at + len; ++k)
            if (before[k] != after[k]) out.push_back(k);
    }
    return out;
}

// The Sleuth Kit's unallocated clusters (blkls -l: "addr|f").
std::set<std::int64_t> TskFreeClusters(const std::string& image) {
    std::set<std::int64_t> out;
    std::istringstream in(run("blkls -l '" + image + "' 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos || line.compare(bar + 1, 1, "f") != 0 || line.empty() || !std::isdigit(line[0])) continue;
        out.insert(std::stoll(line.substr(0, bar)));
    }
    return out;
}

// The clusters istat lists for a record's unnamed $DATA, in file order.
std::vector<std::int64_t> TskDataClusters(const std::string& image, std::int64_t record) {
    std::vector<std::int64_t> out;
    std::istringstream in(run("istat '" + image + "' " + std::to_string(record) + " 2>/dev/null"));
    bool inData = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Type: ", 0) == 0) {
            inData = line.find("$DATA") != std::string::npos && line.find("Name: N/A") != std::string::npos &&
                     line.find("Non-Resident") != std::string::npos;
            continue;
        }
        if (!inData) continue;
        std::istringstream words(line);
        for (std::string w; words >> w;)
            if (!w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                out.push_back(std::stoll(w));
    }
    return out;
}

std::string PortText(const ui::ScriptedUiPort& port) {
    std::string all;
    for (const std::string& t : port.texts()) all += t + "\n";
    return all;
}

// ---- The damaged volumes ------------------------------------------------------------------------

// INNER1.bin's run lies inside OUTER1.bin's: the last cluster of INNER1.bin holds OUTER1.bin's
// bytes, so its slack is refused and nothing of it written; OUTER1.bin's own slack is wiped.
TEST_F(ConfineTest, RawSlackOfAFileInsideAnotherLiveFilesRunIsRefused) {
    const std::string image = CopyToScratch(fixture("crossed.img"), "crossed-slack");
    const std::string before = readText(image);
    const auto live = LiveContents(image);
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    const std::int32_t outer = rig.recordOf("C:\\OUTER1.bin"), inner = rig.recordOf("C:\\INNER1.bin");
    rig.answerMethod(wipe::kDod3, true);
    NtfsWriteContext ctx = rig.context();
    const WriteOutcome out = NtfsWipeSlack(ctx, {rig.entry("C:\\INNER1.bin"), rig.entry("C:\\OUTER1.bin")});
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.items, 1);
    const std::string texts = PortText(rig.port);
    EXPECT_TRUE(Contains(texts, "belongs to C:\\OUTER1.bin")) << texts;
    EXPECT_TRUE(Contains(texts, "Files refused: 1")) << texts;
    EXPECT_TRUE(LiveContents(image) == live) << "a live file changed";
    // Only the slack of OUTER1.bin's last cluster changed.
    const std::vector<std::int64_t> clusters = TskDataClusters(image, outer);
    ASSERT_FALSE(clusters.empty());
    const std::int64_t bpc = rig.volume->geometry().BytesPerCluster;
    const std::uint64_t slackFrom = std::uint64_t(clusters.back() * bpc + 40000 % bpc), slackEnd = std::uint64_t((clusters.back() + 1) * bpc);
    const auto changed = ChangedBytes(before, readText(image));
    EXPECT_FALSE(changed.empty());
    for (std::uint64_t b : changed) ASSERT_TRUE(b >= slackFrom && b < slackEnd) << "byte " << b << " changed";
    EXPECT_GE(inner, 16);
}

// OUTER2.bin's $Bitmap bits are clear and INNER2.bin's run lies inside it: the unused cluster
// wipe of the whole drive writes none of OUTER2.bin's clusters, names the conflict and exits 3.
TEST_F(ConfineTest, UnusedClusterWipeSparesALiveFileWhoseBitmapBitsAreClear) {
    const std::string image = CopyToScratch(fixture("crossed.img"), "crossed-unused");
    const auto live = LiveContents(image);
    int rc = -1;
    const std::string text = run(std::string(TARNWICK_NTFS_BIN) + " --wipe-unused '" + image + "' --yes 2>&1", &rc);
    EXPECT_EQ(WEXITSTATUS(rc), 3) << text;
    EXPECT_TRUE(Contains(text, "refused: cluster 373 belongs to C:\\OUTER2.bin but $Bitmap marks it free")) << text;
    EXPECT_FALSE(Contains(text, "Unused clusters wiped: 0")) << text;
    EXPECT_TRUE(LiveContents(image) == live) << "a live file changed";
    // The dry run says the same.
    const std::string dry = run(std::string(TARNWICK_NTFS_BIN) + " --wipe-unused '" + image + "' --dry-run 2>&1", &rc);
    EXPECT_EQ(WEXITSTATUS(rc), 3) << dry;
    EXPECT_TRUE(Contains(dry, "would refuse: cluster 373 belongs to C:\\OUTER2.bin")) << dry;
}

// A deleted file whose attribute list names an extension record that cannot be read is not
// purged at all: nothing is written.
TEST_F(ConfineTest, PurgeRefusesAFileWhoseExtensionRecordCannotBeRead) {
    const std::string image = CopyToScratch(fixture("brokenext.img"), "brokenext");
    const std::string before = readText(image);
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    std::int32_t entry = -1;
    for (std::size_t i = 0; i < rig.model->FileInfoList().size() && entry < 0; ++i) {
        const std::int32_t r = rig.model->FileInfoList()[i].Record;
        if (r < 16 || !rig.model->MftRecList()[std::size_t(r)].Deleted) continue;
        for (std::uint32_t ref : rig.model->Attrs(r))
            if (rig.model->DataAttrList()[ref].Type == 0x20) entry = std::int32_t(i);
    }
    ASSERT_GE(entry, 0) << "no deleted record with an attribute list";
    rig.port.answer(ui::MessageResult::Ok, "Purge the");
    const WriteOutcome out = rig.purge({entry});
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.items, 0);
    const std::string texts = PortText(rig.port);
    EXPECT_TRUE(Contains(texts, "cannot be read")) << texts;
    EXPECT_TRUE(Contains(texts, "Records refused: 1")) << texts;
    EXPECT_EQ(rig.faults->writeCount(), 0u);
    EXPECT_TRUE(readText(image) == before) << "the image changed";
}

// ---- Named streams through the mount --------------------------------------------------------------

// Through ntfs-3g's windows stream interface every stream of the file is overwritten before the
// file goes; where the mount shows streams otherwise the file is refused before anything changes.
TEST_F(ConfineTest, FileWipeThroughTheMountReachesEveryStreamOrNone) {
    struct Case {
        const char* options;
        bool wiped;
    };
    for (const Case c : {Case{"streams_interface=windows", true}, Case{"", false}}) {
        SCOPED_TRACE(c.options);
        const std::string image = CopyToScratch(fixture("confine-4k.img"), std::string("streams-") + (c.wiped ? "w" : "x"));
        auto live = LiveContents(image);
        // The stream's bytes as The Sleuth Kit reads them (its attribute 128-N named "extra").
        std::string streamBytes;
        {
            LoadedImage img(image);
            ASSERT_TRUE(img.loaded);
            for (const tfileinfo& e : img.model->FileInfoList())
                if (FullName(*img.model, e) == "C:\\streamed.txt") {
                    std::istringstream in(run("istat '" + image + "' " + std::to_string(e.Record)));
                    for (std::string line; std::getline(in, line);) {
                        const std::size_t at = line.find("$DATA (128-");
                        if (at != std::string::npos && line.find("Name: extra") != std::string::npos)
                            streamBytes = icat(image, std::to_string(e.Record) + "-" + line.substr(at + 7, line.find(')', at) - at - 7));
                    }
                }
        }
        ASSERT_GT(streamBytes.size(), 8192u);
        const std::string before = readText(image);
        ASSERT_TRUE(Contains(before, streamBytes.substr(0, 4096)));
        {
            Ntfs3gMount m(image, scratch("streams-mnt"), c.options);
            ASSERT_TRUE(m.ok());
            WriteRig rig(image);
            ASSERT_TRUE(rig.loaded);
            rig.mountPoint = m.point();
            rig.port.answerDialog(wipe::kFileWipeDialog, [](ui::DialogData& d) {
                auto& f = static_cast<wipe::FileWipeData&>(d);
                f.method = wipe::kSimple;
                f.verify = true;
                return true;
            });
            NtfsWriteContext ctx = rig.context();
            const WriteOutcome out = NtfsWipeFiles(ctx, {rig.entry("C:\\streamed.txt")});
            EXPECT_EQ(out.items, c.wiped ? 1 : 0) << PortText(rig.port);
            if (!c.wiped) EXPECT_TRUE(Contains(PortText(rig.port), "streams_interface=windows")) << PortText(rig.port);
            ASSERT_TRUE(m.unmount());
        }
        const std::string after = readText(image);
        if (c.wiped) {
            EXPECT_FALSE(Contains(after, streamBytes.substr(0, 4096))) << "the named stream is still in the image";
            EXPECT_FALSE(Contains(after, streamBytes.substr(streamBytes.size() - 2048))) << "the stream's last cluster is still there";
            auto now = LiveContents(image);
            EXPECT_EQ(now.count("streamed.txt"), 0u) << "the file is still listed";
            for (auto* names : {&live, &now})
                std::erase_if(*names, [](const auto& kv) { return kv.first.rfind("streamed.txt", 0) == 0; });
            EXPECT_TRUE(now == live) << "another live file changed";
        } else {
            EXPECT_TRUE(LiveContents(image) == live);
            EXPECT_TRUE(Contains(after, streamBytes.substr(0, 4096)));
        }
        ExpectNtfsfixClean(image);
    }
}

}  // namespace
}  // namespace tw::ntfs
