// The NTFS searches: file search offsets against the bytes The Sleuth Kit reads (across cluster
// borders, fragments, sparse runs, named streams), "All attributes" and slack, the JPEG signature
// on the real Windows volume, cluster search hits at the cluster and offset of the file's runs,
// Windows-1252 upper-casing of content, the cluster range dialog's rules and range check, the
// attribute search, and --search / --stats. Every search leaves the image as it was.
#include "ntfs/app/commands/ntfs_search.h"
#include "ntfs/app/tests/app_test_support.h"
#include "shared/testing/shared_data.h"
#include "shared/ui/user_interface_port.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tw::ntfs {
namespace {

using namespace apptest;
using ui::ScriptedUiPort;

std::string Md5(const std::string& path) { return run("md5sum '" + path + "' | cut -c1-32"); }

std::string Cli(const std::string& args, int* status) {
    int raw = -1;
    std::string out = run("TARNWICK_CONFIG_DIR=/nonexistent-tw-config " + std::string(TARNWICK_NTFS_BIN) + " " + args + " 2>&1",
                          &raw);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
        out += ' ';
    }
    return out;
}

// Every match of `pattern` in `data`, without overlaps, as the search reports them.
std::vector<std::size_t> Occurrences(const std::string& data, const std::string& pattern) {
    std::vector<std::size_t> out;
    for (std::size_t at = data.find(pattern); at != std::string::npos; at = data.find(pattern, at + pattern.size()))
        out.push_back(at);
    return out;
}

std::string FoundLine(std::size_t offset, const std::string& path, int index) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%010zX", offset);
    return std::string("Found at hex offset ") + hex + " in " + path + ":" + std::to_string(index);
}

// The "Found at" lines of a command line's output.
std::vector<std::string> FoundLines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        if (line.rfind("Found at", 0) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The position of an attribute in its record's list.
int AttrIndex(LoadedImage& img, std::int32_t entry, std::uint32_t type, const std::string& name) {
    const std::int32_t record = img.model->FileInfoList()[std::size_t(entry)].Record;
    const auto attrs = img.model->Attrs(record);
    for (std::size_t k = 0; k < attrs.size(); ++k) {
        const tdataattr& a = img.model->DataAttrList()[attrs[k]];
        if (a.Type == type && img.model->AttrName(a) == name) return int(k);
    }
    return -1;
}

// A copy of a fixture the test may change.
std::string CopyOf(const std::string& image, const std::string& name) {
    const std::string path = scratch(name) + "/volume.img";
    std::filesystem::copy_file(image, path);
    return path;
}

void WriteAt(const std::string& path, std::uint64_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(NtfsFileSearch, OffsetsAgreeWithTheSleuthKitAcrossClustersFragmentsAndSparseRuns) {
    ASSERT_TRUE(haveTool("icat")) << "icat is missing: apt-get install sleuthkit";
    const std::string image = fixture("ntfs-main.img");
    const std::string before = Md5(image);
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded);
    struct Case {
        const char* path;
        std::size_t at, length;
    } cases[] = {
        {"frag\\fragmented.bin", 4096 * 7 - 5, 10},   // across a cluster border (and a fragment)
        {"frag\\fragmented.bin", 4096 * 30 + 100, 6},
        {"large.bin", 299990, 10},                     // the last bytes of the data
        {"sparse.bin", 8190, 4},                       // data, then the sparse run's zeros
        {"sparse.bin", 8188, 4},                       // the last bytes before the sparse run
        {"sparse.bin", (3 << 20) + 1, 12},             // data after the sparse run (skipped unread)
        {"docs\\reports\\2024\\summary.dat", 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::int32_t e = img.entry(c.path);
        ASSERT_GE(e, 0);
        const std::string data = icat(image, std::to_string(img.model->FileInfoList()[std::size_t(e)].Record));
        ASSERT_GE(data.size(), c.at + c.length);
        const std::string pattern = data.substr(c.at, c.length);
        int status = -1;
        const std::string out = Cli("--search '" + image + "' --hex '" + Hex(pattern) + "' --all-matches --files 'C:\\" +
                                        c.path + "'",
                                    &status);
        ASSERT_EQ(status, 0) << out;
        const int index = AttrIndex(img, e, 0x80, "");
        std::vector<std::string> want;
        for (std::size_t at : Occurrences(data, pattern)) want.push_back(FoundLine(at, std::string("C:\\") + c.path, index));
        EXPECT_EQ(FoundLines(out), want) << out;
        EXPECT_NE(out.find("Files searched: 1\n"), std::string::npos) << out;
    }
    EXPECT_EQ(Md5(image), before);
}

TEST(NtfsFileSearch, NamedStreamsAllAttributesAndFirstMatchOnly) {
    const std::string image = fixture("ntfs-main.img");
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded);
    const std::int32_t e = img.entry("docs\\streamed.txt");
    ASSERT_GE(e, 0);
    const int unnamed = AttrIndex(img, e, 0x80, ""), extra = AttrIndex(img, e, 0x80, "extra"),
              fileName = AttrIndex(img, e, 0x30, "");
    ASSERT_GE(extra, 0);
    int status = -1;
    std::string out = Cli("--search '" + image + "' --text 'MAIN STREAM' --files 'C:\\docs\\streamed.txt'", &status);
    EXPECT_EQ(FoundLines(out), std::vector<std::string>{FoundLine(0, "C:\\docs\\streamed.txt", unnamed)}) << out;
    // A match in a named data stream is a data match: the stream's own bytes (from the generator).
    out = Cli("--search '" + image + "' --hex '00' --files 'C:\\docs\\streamed.txt'", &status);
    ASSERT_EQ(FoundLines(out).size(), 1u) << out;
    EXPECT_NE(FoundLines(out)[0].find(":" + std::to_string(extra)), std::string::npos) << out;
    // The name as $FILE_NAME holds it (UTF-16): found only with "All attributes".
    const std::string utf16 = "73 00 74 00 72 00 65 00 61 00 6D 00 65 00 64 00";
    out = Cli("--search '" + image + "' --hex '" + utf16 + "' --files 'C:\\docs\\streamed.txt'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(FoundLines(out).empty()) << out;
    out = Cli("--search '" + image + "' --hex '" + utf16 + "' --files --all-attributes 'C:\\docs\\streamed.txt'", &status);
    ASSERT_EQ(FoundLines(out).size(), 1u) << out;
    EXPECT_NE(FoundLines(out)[0].find(":" + std::to_string(fileName)), std::string::npos) << out;
    // First match only: one line for the file although several attributes hold zeros.
    out = Cli("--search '" + image + "' --hex '00' --files 'C:\\docs\\streamed.txt' --all-attributes", &status);
    EXPECT_EQ(FoundLines(out).size(), 1u) << out;
    EXPECT_GT(FoundLines(Cli("--search '" + image + "' --hex '00' --all-matches --all-attributes --files 'C:\\docs\\streamed.txt'",
                             &status)).size(), 10u);
}

TEST(NtfsFileSearch, SlackIsSearchedOnlyWhenAsked) {
    LoadedImage original(fixture("ntfs-main.img"));
    ASSERT_TRUE(original.loaded);
    const std::int32_t e = original.entry("docs\\reports\\2024\\summary.dat");
    ASSERT_GE(e, 0);
    const tdataattr* data = original.model->Attr(original.model->FileInfoList()[std::size_t(e)].Record,
                                                 AttrIndex(original, e, 0x80, ""));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Size, 20000);
    // 20000 bytes in 4096-byte clusters: the fifth cluster holds 3616 data bytes, then slack.
    std::int64_t lcn = -1, passed = 0;
    for (const DataRun& r : original.model->Runs(*data)) {
        if (passed + r.Length > 4) {
            lcn = r.Lcn + (4 - passed);
            break;
        }
        passed += r.Length;
    }
    ASSERT_GE(lcn, 0);
    const std::string image = CopyOf(fixture("ntfs-main.img"), "slack");
    WriteAt(image, std::uint64_t(lcn) * 4096 + 3616 + 10, "SLACKMARK");
    int status = -1;
    std::string out = Cli("--search '" + image + "' --text slackmark --files 'C:\\docs\\reports'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(FoundLines(out).empty()) << out;
    out = Cli("--search '" + image + "' --text slackmark --files --slack 'C:\\docs\\reports'", &status);
    EXPECT_EQ(FoundLines(out),
              std::vector<std::string>{FoundLine(20010, "C:\\docs\\reports\\2024\\summary.dat", AttrIndex(original, e, 0x80, ""))})
        << out;
    // The cluster search finds it in that cluster.
    out = Cli("--search '" + image + "' --text SLACKMARK --clusters --first " + std::to_string(lcn - 2) + " --count 5",
              &status);
    char line[64];
    std::snprintf(line, sizeof line, "Found at hex offset %04X in cluster %lld", 3616 + 10, static_cast<long long>(lcn));
    EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Clusters searched: 5\n"), std::string::npos) << out;
}

TEST(NtfsFileSearch, JpegSignatureOnTheRealWindowsVolume) {
    TW_REQUIRE_SHARED_DATA();
    const std::string image = jpegSearchImage();
    const std::string before = Md5(image);
    int status = -1;
    const std::string out = Cli("--search '" + image + "' --hex 'FF D8 FF' --files", &status);
    ASSERT_EQ(status, 0) << out;
    // The answer key's JPEGs of live files: under their own and under other extensions, inside
    // other files, and in a named stream; the deleted ones are passed over.
    for (const char* path : {"C:\\alloc\\file1.jpg:", "C:\\alloc\\file2.dat:", "C:\\misc\\file11.dat:",
                             "C:\\misc\\file12.doc:", "C:\\misc\\file13.dll:"})
        EXPECT_NE(out.find(std::string(" in ") + path), std::string::npos) << path << "\n" << out;
    for (const char* path : {"file3.jpg", "file4.jpg", "file5.rtf", "file6.jpg", "file7.hmm"})
        EXPECT_EQ(out.find(path), std::string::npos) << path << "\n" << out;
    EXPECT_NE(out.find("Deleted items skipped: 2\n"), std::string::npos) << out;
    // The named stream's JPEG is its "here" stream, not the file's unnamed data.
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded);
    const std::int32_t e = img.entry("misc\\file13.dll");
    ASSERT_GE(e, 0);
    EXPECT_NE(out.find(FoundLine(0, "C:\\misc\\file13.dll", AttrIndex(img, e, 0x80, "here"))), std::string::npos) << out;
    EXPECT_EQ(Md5(image), before);
}

TEST(NtfsClusterSearch, HitsAtTheClusterOfTheRunsAndWindows1252Folding) {
    const std::string image = CopyOf(fixture("ntfs-main.img"), "fold");
    LoadedImage original(fixture("ntfs-main.img"));
    ASSERT_TRUE(original.loaded);
    // A free cluster: the last one that no live file owns.
    std::int64_t free = -1;
    for (std::int64_t c = original.volume->geometry().TotalClusters - 2; c > 0 && free < 0; --c)
        if (!original.model->FindClusterOwner(c).found) free = c;
    ASSERT_GT(free, 0);
    // "CAFÉ" and "Ünï" in Windows-1252, and a marker across the border into the next cluster.
    WriteAt(image, std::uint64_t(free) * 4096 + 40, "xx CAF\xC9 \xDCN\xCF xx");
    WriteAt(image, std::uint64_t(free) * 4096 + 4093, "BORDER");
    int status = -1;
    std::string out = Cli("--search '" + image + "' --text \"$(printf 'caf\\351 \\374n\\357')\" --clusters --first " +
                              std::to_string(free - 1) + " --count 3",
                          &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Found at hex offset 002B in cluster " + std::to_string(free) + "\n"), std::string::npos) << out;
    // Case-sensitive, the lower-case letters are not found.
    out = Cli("--search '" + image + "' --text \"$(printf 'caf\\351')\" --case-sensitive --clusters --first " + std::to_string(free) +
                  " --count 1",
              &status);
    EXPECT_TRUE(FoundLines(out).empty()) << out;
    // Across the border, and not with --no-across.
    out = Cli("--search '" + image + "' --text border --clusters --first " + std::to_string(free) + " --count 2", &status);
    EXPECT_NE(out.find("Found at hex offset 0FFD in cluster " + std::to_string(free) + " and into start of cluster " +
                       std::to_string(free + 1)),
              std::string::npos)
        << out;
    out = Cli("--search '" + image + "' --text border --no-across --clusters --first " + std::to_string(free) +
                  " --count 2",
              &status);
    EXPECT_TRUE(FoundLines(out).empty()) << out;
}

TEST(NtfsClusterRange, FieldRulesOkChecksAndRangeCheck) {
    ClusterRangeData d;
    d.bytesPerCluster = 4096;
    d.totalClusters = 16383;
    d.setFirst(100);
    EXPECT_EQ(d.lastCluster, 100);
    EXPECT_EQ(d.maxBytes, "4096");
    d.setMaxBytes("10000");
    EXPECT_EQ(d.clusters, 3);
    EXPECT_EQ(d.lastCluster, 102);
    d.setLast(50);  // below the first: the first follows
    EXPECT_EQ(d.firstCluster, 50);
    EXPECT_EQ(d.clusters, 1);
    d.setMaxBytes("junk");
    EXPECT_EQ(d.clusters, 1);
    EXPECT_EQ(*ClusterRangeProblem(d), "Max Total Bytes value must be greater than 0 bytes.");
    d.setEntireDrive(true);
    EXPECT_EQ(d.firstCluster, 0);
    EXPECT_EQ(d.lastCluster, 16382);
    EXPECT_EQ(d.maxBytes, std::to_string(16383ll * 4096));
    EXPECT_FALSE(ClusterRangeProblem(d));
    d.setEntireDrive(false);
    d.setLast(16383);
    EXPECT_EQ(*ClusterRangeProblem(d),
              "Selected cluster range exceeds drive capacity. Last cluster available is 16382");

    LoadedImage img(fixture("ntfs-main.img"));
    ASSERT_TRUE(img.loaded);
    const std::int32_t e = img.entry("large.bin");
    const tdataattr* a = img.model->Attr(img.model->FileInfoList()[std::size_t(e)].Record, AttrIndex(img, e, 0x80, ""));
    ASSERT_NE(a, nullptr);
    const DataRun run = img.model->Runs(*a).front();
    ScriptedUiPort port;
    NtfsContext ctx = img.context(port);
    EXPECT_EQ(CountRangeClusters(ctx, run.Lcn, run.Length, RangeInclude::Unallocated), 0);
    EXPECT_EQ(CountRangeClusters(ctx, run.Lcn, run.Length, RangeInclude::Allocated), run.Length);
    EXPECT_EQ(CountRangeClusters(ctx, run.Lcn, 7, RangeInclude::All), 7);
    EXPECT_EQ(port.texts(), std::vector<std::string>{"There are no unallocated clusters in selected range."});
}

TEST(NtfsClusterSearch, ByteLimitFilterAndTheMatchLimit) {
    LoadedImage img(fixture("ntfs-main.img"));
    ASSERT_TRUE(img.loaded);
    search::SearchResults results;
    auto search = [&](std::int64_t first, std::int64_t count, const char* maxBytes, RangeInclude include,
                      const std::string& text, bool firstOnly) {
        ScriptedUiPort port;
        port.answerDialog(kClusterRangeDialog, [&](ui::DialogData& d) {
            auto& r = static_cast<ClusterRangeData&>(d);
            EXPECT_EQ(r.caption, "Search: Select Cluster Range");
            r.setFirst(first);
            r.setCount(count);
            r.setMaxBytes(maxBytes);
            r.include = include;
            return true;
        });
        port.answerDialog(search::kClusterSearchDialog, [&](ui::DialogData& d) {
            auto& s = static_cast<search::ClusterSearchDialogData&>(d);
            EXPECT_FALSE(s.withRange);
            s.text = text;
            s.hexBytes = false;
            s.firstOnly = firstOnly;
            return true;
        });
        NtfsContext ctx = img.context(port);
        NtfsSearchContext s{ctx, results, {}};
        search::ClusterSearchDialogData dialog;
        const NtfsSearchCounts n = ClusterSearch(s, dialog, 0);
        EXPECT_TRUE(port.allAnswered());
        return std::make_pair(n, port.texts());
    };
    // Zeros fill the unused part of the volume: a 1000-byte limit searches 1000 bytes of one cluster.
    const std::int64_t lastCluster = img.volume->geometry().TotalClusters - 2;
    auto [n, texts] = search(lastCluster - 3, 3, "1000", RangeInclude::All, std::string(3, '\0'), false);
    EXPECT_EQ(n.searched, 1);
    EXPECT_EQ(n.matches, 333);
    // With every match of a one-byte zero, the limit of 30000 stops the search with its box.
    std::tie(n, texts) = search(lastCluster - 20, 20, "81920", RangeInclude::Unallocated, std::string(1, '\0'), false);
    EXPECT_TRUE(n.limitReached);
    EXPECT_EQ(n.matches, search::kMatchLimit);
    EXPECT_EQ(texts.back(), search::kMatchLimitText);
    EXPECT_EQ(results.lines().size(), std::size_t(search::kMatchLimit) + 3);
}

TEST(NtfsAttributeSearch, GuardsAndOneAttribute) {
    LoadedImage img(fixture("ntfs-main.img"));
    ASSERT_TRUE(img.loaded);
    search::SearchResults results;
    ScriptedUiPort guards;
    NtfsContext gctx = img.context(guards);
    NtfsSearchContext gs{gctx, results, {}};
    search::SearchDialogData dialog;
    AttributeSearch(gs, dialog, -1, 0);
    AttributeSearch(gs, dialog, img.entry("small.txt"), -1);
    EXPECT_EQ(guards.texts(), (std::vector<std::string>{"No file selected", "No file attribute selected"}));

    const std::int32_t e = img.entry("small.txt");
    const int data = AttrIndex(img, e, 0x80, "");
    ScriptedUiPort port;
    port.answerDialog(search::kAttrSearchDialog, [](ui::DialogData& d) {
        auto& s = static_cast<search::SearchDialogData&>(d);
        s.text = "RESIDENT";
        return true;
    });
    NtfsContext ctx = img.context(port);
    NtfsSearchContext s{ctx, results, {}};
    const NtfsSearchCounts n = AttributeSearch(s, dialog, e, data);
    EXPECT_EQ(n.matches, 1);
    ASSERT_EQ(results.lines().size(), 3u);
    EXPECT_EQ(results.lines()[1], FoundLine(7, "C:\\small.txt", data));
    EXPECT_EQ(results.lines()[2], "Matches found: 1");
}

TEST(NtfsSearchCli, StatsErrorsAndExitCodes) {
    const std::string image = fixture("ntfs-main.img");
    const std::string before = Md5(image);
    int status = -1;
    std::string out = Cli("--stats '" + image + "'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Total clusters:             16,383\n"), std::string::npos) << out;
    EXPECT_NE(out.find("0080  $DATA\n"), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos);

    out = Cli("--search '" + image + "' --text x --clusters --first 16383", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Last cluster available is 16382"), std::string::npos) << out;
    out = Cli("--search '" + image + "' --text " + std::string(5000, 'a') + " --clusters", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Usage:"), std::string::npos) << out;
    out = Cli("--search '" + image + "' --text x --files 'C:\\no such file'", &status);
    EXPECT_EQ(status, 3) << out;
    out = Cli("--search /nonexistent.img --text x --files", &status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_EQ(Md5(image), before);

    // A cut image: the clusters past its end cannot be read.
    const std::string cut = CopyOf(image, "cut");
    std::filesystem::resize_file(cut, 32 << 20);
    out = Cli("--search '" + cut + "' --text x --clusters --first 8000 --count 300", &status);
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(out.find("Error reading cluster 8192"), std::string::npos) << out;
    EXPECT_NE(out.find("Clusters searched: 192\n"), std::string::npos) << out;
    // Every cluster just inside the end reads (the read-ahead must not reach past it and fail them).
    for (int first : {8185, 8190, 8191}) {
        out = Cli("--search '" + cut + "' --hex '00' --clusters --first " + std::to_string(first) + " --count 10", &status);
        EXPECT_EQ(status, 3) << out;
        EXPECT_NE(out.find("Error reading cluster 8192\n"), std::string::npos) << first << "\n" << out;
        EXPECT_NE(out.find("Clusters searched: " + std::to_string(8192 - first) + "\n"), std::string::npos) << first << "\n" << out;
        EXPECT_NE(out.find(" in cluster " + std::to_string(first) + "\n"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace tw::ntfs
