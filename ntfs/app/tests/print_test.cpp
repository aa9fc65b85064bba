// Attribute and cluster print: the pages a printer receives (one block per cluster on pages of its
// own, "Ofs   " + title at the top, a short last line), the bytes against icat, the resident value,
// the byte limit and the closing sentences.
#include "ntfs/app/commands/ntfs_print.h"
#include "ntfs/app/tests/app_test_support.h"
#include "shared/testing/recording_printer.h"
#include "shared/ui/user_interface_port.h"
#include "shared/views/hex_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::ntfs {
namespace {

using namespace apptest;
using tw::testing::PrintedJob;
using tw::testing::RecordingPrinter;
using ui::ScriptedUiPort;

void AnswerPrinter(ScriptedUiPort& port, PrintedJob& job) {
    port.answerDialog(print::kPrinterDialog, [&job](ui::DialogData& d) {
        static_cast<print::PrinterDialogData&>(d).printer = std::make_unique<RecordingPrinter>(print::PageMetrics{10, 0, 2000}, job);
        return true;
    });
}

std::string Row(std::size_t offset, const std::string& bytes) {
    return views::FormatHexRow({4, false}, offset, std::nullopt,
                               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                               16)
        .text;
}

TEST(NtfsPrint, AttributeClusterByClusterResidentValueAndClusterRange) {
    ASSERT_TRUE(haveTool("icat")) << "icat is missing: apt-get install sleuthkit";
    const std::string image = fixture("ntfs-main.img");
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded);
    const std::int32_t e = img.entry("docs\\reports\\2024\\summary.dat");
    const std::int32_t record = img.model->FileInfoList()[std::size_t(e)].Record;
    const tmftrec& r = img.model->MftRecList()[std::size_t(record)];
    const std::string data = icat(image, std::to_string(record));
    ASSERT_EQ(data.size(), 20000u);
    const tclusterruns runs = img.model->DataRunsOf(record);

    ScriptedUiPort port;
    PrintedJob job;
    AnswerPrinter(port, job);
    NtfsContext ctx = img.context(port);
    PrintOutcome out = PrintAttribute(ctx, record, r.DataAttrIndex);
    EXPECT_EQ(job.title, "Tarnwick");
    EXPECT_EQ(out.bytes, 20000);
    EXPECT_EQ(port.texts().back(), "20000 bytes printed.");
    // Five clusters, each on a page of its own (4096 bytes: 256 lines, more than a page of 200).
    ASSERT_GE(job.pages.size(), 5u);
    EXPECT_EQ(job.pages[0][0], "Ofs   Cluster " + std::to_string(runs.front().Lcn));
    EXPECT_EQ(job.pages[0][1], Row(0, data.substr(0, 16)));
    // The last cluster holds 3616 bytes: its last line is full (3616 = 226 x 16).
    EXPECT_EQ(job.pages.back().back(), Row(3600, data.substr(4 * 4096 + 3600, 16)));

    // A resident value of 22 bytes: the heading, one full line and one of 6 bytes.
    const std::int32_t small = img.model->FileInfoList()[std::size_t(img.entry("small.txt"))].Record;
    ScriptedUiPort port2;
    PrintedJob job2;
    AnswerPrinter(port2, job2);
    NtfsContext ctx2 = img.context(port2);
    out = PrintAttribute(ctx2, small, img.model->MftRecList()[std::size_t(small)].DataAttrIndex);
    ASSERT_EQ(job2.pages.size(), 1u);
    EXPECT_EQ(job2.pages[0], (std::vector<std::string>{"Ofs   Resident data", Row(0, "hello, resident "), Row(16, "world\n")}));
    EXPECT_EQ(port2.texts().back(), "22 bytes printed.");

    // Clusters with a limit of 1000 bytes: 1000 bytes of the first cluster.
    ScriptedUiPort port3;
    port3.answerDialog(kClusterRangeDialog, [&](ui::DialogData& d) {
        auto& range = static_cast<ClusterRangeData&>(d);
        EXPECT_EQ(range.caption, "Print: Select Cluster Range");
        range.setFirst(runs.front().Lcn);
        range.setCount(4);
        range.setMaxBytes("1000");
        return true;
    });
    PrintedJob job3;
    AnswerPrinter(port3, job3);
    NtfsContext ctx3 = img.context(port3);
    out = PrintClusters(ctx3, 0);
    EXPECT_EQ(out.bytes, 1000);
    ASSERT_EQ(job3.pages.size(), 1u);
    EXPECT_EQ(job3.pages[0].size(), 1u + 63u);  // 62 full lines and one of 8 bytes
    EXPECT_EQ(job3.pages[0].back(), Row(992, data.substr(992, 8)));
    EXPECT_EQ(port3.texts().back(), "1000 bytes printed.");

    ScriptedUiPort guard;
    NtfsContext ctx4 = img.context(guard);
    EXPECT_FALSE(PrintAttribute(ctx4, -1, 0).ran);
    EXPECT_EQ(guard.texts(), std::vector<std::string>{"No file attribute selected"});
}

}  // namespace
}  // namespace tw::ntfs
