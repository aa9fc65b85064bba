// The window's commands on exFAT volumes made by mkfs.exfat and exfat-fuse: the load warns when
// the backup boot region had to be used, the chain panel shows a contiguous file's range, live
// or deleted, and cluster copy, cluster print and the list export give what icat and --list do.
#include "fat/app/commands/cluster_copy.h"
#include "fat/app/commands/cluster_print.h"
#include "fat/app/commands/drive_stats.h"
#include "fat/app/commands/file_export.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/panel_chain.h"
#include "fat/app/tests/panel_support.h"
#include "fat/app/tests/test_support.h"
#include "shared/testing/recording_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tw::fat {
namespace {

using namespace test;
using ui::ScriptedUiPort;

// Builds a fixture path from a bare image name, e.g. "exfat-512" becomes TW_FAT_FIXTURES +
// "/exfat-512.img".
std::string image(const std::string& name) { return std::string(TW_FAT_FIXTURES) + "/" + name + ".img"; }

TEST(ExFatLoad, ADamagedMainBootRegionLoadsFromItsBackupWithAWarning) {
    std::ifstream in(image("exfat-512"), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The size check guarantees that index 300 lies inside the image before the byte there is
    // flipped.
    ASSERT_GT(bytes.size(), 1024u);
    bytes[300] = static_cast<char>(bytes[300] ^ 0x5A);  // boot code: only the checksum notices
    // The damaged copy is written one level above the fixtures directory, so the fixture itself
    // stays unchanged for the other tests.
    const std::string copy = std::string(TW_FAT_FIXTURES) + "/../fat-scratch-exfat-boot.img";
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file is closed before LoadedImage opens it.
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    LoadedImage img(copy);
    ui::ScriptedUiPort port;
    // This is an ASSERT so that the message checks below run only after the load succeeded from
    // the backup.
    ASSERT_EQ(LoadDriveCommand(*img.volume, port, {}, "C:").outcome, LoadOutcome::Loaded);
    const auto texts = port.texts();
    // The warning must match exactly, including the drive name passed to the load.
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "The main boot region of drive C: is damaged (its checksum does not match); its backup was used."),
              texts.end());
    // Finding a root file shows that the directory was read through the backup region's geometry.
    EXPECT_NE(FindRecord(img.volume->Files(), "C:\\hello.txt"), nullptr);
}

TEST(ExFatPanels, TheChainPanelShowsAContiguousFilesRange) {
    LoadedImage img(image("exfat-512"));
    ui::ScriptedUiPort port;
    ASSERT_EQ(LoadDriveCommand(*img.volume, port, {}, "C:").outcome, LoadOutcome::Loaded);
    const FatVolume& v = *img.volume;
    // The live file and its deleted twin go through the same checks; only the guessed flag is
    // expected to differ.
    for (const char* name : {"C:\\contiguous.bin", "C:\\gone_contiguous.bin"}) {
        const TFileInfo* r = FindRecord(v.Files(), name);
        ASSERT_NE(r, nullptr) << name;
        ASSERT_TRUE(r->Contiguous) << name;
        const PanelChain chain = BuildPanelChain(PanelLookup(v), v.Geometry().ClusterLimit, v.Geometry().BytesPerCluster,
                                                 r->FirstCluster, r->Deleted, r->Size);
        // This is ceiling division: with Size 1300 and 512-byte clusters, (1300 + 511) / 512 = 3
        // clusters.
        const std::uint64_t clusters = (r->Size + v.Geometry().BytesPerCluster - 1) / v.Geometry().BytesPerCluster;
        ASSERT_EQ(chain.clusters.size(), clusters) << name;
        // A contiguous range means each cluster is FirstCluster plus its position in the chain.
        for (std::size_t k = 0; k < chain.clusters.size(); ++k)
            EXPECT_EQ(chain.clusters[k], r->FirstCluster + static_cast<std::int64_t>(k)) << name;
        // A deleted record's chain is expected to be marked guessed, and a live one's not.
        EXPECT_EQ(chain.guessed, r->Deleted) << name;
    }
}

// fls's inode of a file (names are exact on exFAT: no lost first character).
std::string FlsInode(const std::string& imagePath, const std::string& fullName) {
    // Drops the three characters "C:\" and turns backslashes into slashes to match fls's -p paths,
    // e.g. "C:\docs\report number 7.txt" becomes "docs/report number 7.txt".
    std::string path = fullName.substr(3);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::istringstream fls(RunCommand("fls -r -p " + Quote(imagePath)));
    for (std::string line; std::getline(fls, line);) {
        const std::size_t tab = line.find('\t');
        // Only the text after the first tab is compared with the path; lines without a tab are
        // skipped.
        if (tab == std::string::npos || line.substr(tab + 1) != path) continue;
        // Takes the text from index 4 up to the colon, e.g. "r/r * 37:" gives "* 37"; the next
        // line strips the leading "* " that deleted entries carry.
        std::string inode = line.substr(4, line.find(':') - 4);
        return inode.rfind("* ", 0) == 0 ? inode.substr(2) : inode;
    }
    // "?" is returned when no line matches, so the later icat comparison fails instead of
    // crashing.
    return "?";
}

struct ExFatDrive {
    // img is built from path, which works only because path is declared before img.
    explicit ExFatDrive(const std::string& name) : path(image(name)), img(path) {
        ScriptedUiPort port;
        EXPECT_EQ(LoadDriveCommand(*img.volume, port, {}, "C:").outcome, LoadOutcome::Loaded) << name;
    }
    const TFileInfo& rec(const std::string& full) {
        const TFileInfo* r = FindRecord(img.volume->Files(), full);
        EXPECT_NE(r, nullptr) << full;
        // The single static empty record is returned for any missing name after the failure has
        // been recorded, so callers still get a valid reference.
        static TFileInfo none;
        return r ? *r : none;
    }
    // Every context shares this drive's default settings, with an empty string and a null pointer
    // for the last two fields.
    FatReadContext context(ScriptedUiPort& port) { return FatReadContext{*img.volume, port, settings, "", nullptr}; }
    std::string path;
    LoadedImage img;
    shared::FatSettings settings;
};

const std::vector<std::string> kImages = {"exfat-512", "exfat-4k", "exfat-1m", "exfat-c512"};
// The list covers a contiguous file, a FAT-chained one, a non-ASCII name, a nested file and a
// deleted file.
const std::vector<std::string> kCopied = {"C:\\contiguous.bin", "C:\\fragmented.bin", "C:\\Ünïcödé naïve café.txt",
                                          "C:\\docs\\report number 7.txt", "C:\\gone_contiguous.bin"};

// Cluster copy with the presets of the lower panels: the file's range or chain (or, deleted, the
// following unused clusters) up to its size, byte for byte what icat reads.
TEST(ExFatClusterCopy, PresetsCopyWhatIcatReads) {
    const std::string icat = Icat();
    for (const std::string& name : kImages) {
        ExFatDrive d(name);
        for (const std::string& file : kCopied) {
            SCOPED_TRACE(name + " " + file);
            const TFileInfo& r = d.rec(file);
            Panel panel(*d.img.volume, r);
            TempDir out;
            ScriptedUiPort port;
            // The callback only checks the presets the panel filled in and returns true to accept
            // them; deleted records must advance through unused clusters, and live ones through
            // the chain.
            port.answerDialog(kClusterSaveDialog, [&](ui::DialogData& data) {
                auto& s = static_cast<ClusterSaveData&>(data);
                EXPECT_EQ(s.firstCluster, r.FirstCluster);
                EXPECT_EQ(s.maxBytes, static_cast<std::int64_t>(r.Size));
                EXPECT_EQ(s.advance, r.Deleted ? AdvanceMode::NextUnused : AdvanceMode::NextInChain);
                return true;
            });
            port.answerSaveFile(out.path() + "/copy.bin", "Select Target File");
            FatReadContext ctx = d.context(port);
            // The number of bytes saved must equal the file size, so the last cluster's slack is
            // not copied.
            EXPECT_EQ(ClusterCopy(ctx, panel.state).saved, r.Size);
            EXPECT_EQ(ReadFile(out.path() + "/copy.bin"), RunCommand(icat + " " + Quote(d.path) + " " + FlsInode(d.path, file)));
        }
    }
}

// Cluster print of a contiguous file: a page per cluster of its range, the rows the bytes icat reads.
TEST(ExFatClusterPrint, PagesFollowTheRangeWithTheFilesBytes) {
    const std::string icat = Icat();
    for (const std::string& name : kImages) {
        SCOPED_TRACE(name);
        ExFatDrive d(name);
        const TFileInfo& r = d.rec("C:\\contiguous.bin");
        ASSERT_TRUE(r.Contiguous);
        const std::uint32_t bpc = d.img.volume->Geometry().BytesPerCluster;
        ScriptedUiPort port;
        // Since the panel state passed below is empty, the callback sets every field itself; a
        // limit of three clusters should give three pages.
        port.answerDialog(kClusterSaveDialog, [&](ui::DialogData& data) {
            auto& s = static_cast<ClusterSaveData&>(data);
            s.firstCluster = r.FirstCluster;
            s.maxBytes = 3 * static_cast<std::int64_t>(bpc);
            s.advance = AdvanceMode::NextInChain;
            return true;
        });
        tw::testing::PrintedJob job;
        port.answerDialog(print::kPrinterDialog, [&job](ui::DialogData& data) {
            static_cast<print::PrinterDialogData&>(data).printer =
                std::make_unique<tw::testing::RecordingPrinter>(print::PageMetrics{10, 100, 1000000}, job);
            return true;
        });
        PanelState none;
        FatReadContext ctx = d.context(port);
        ASSERT_TRUE(ClusterPrint(ctx, none).printed);
        ASSERT_EQ(job.pages.size(), 3u);
        const std::string bytes = RunCommand(icat + " " + Quote(d.path) + " " + FlsInode(d.path, "C:\\contiguous.bin"));
        for (std::size_t p = 0; p < 3; ++p) {
            // Each page has a header line plus one row per 16 bytes, e.g. 1 + 512/16 = 33 lines
            // for 512-byte clusters.
            ASSERT_EQ(job.pages[p].size(), 1 + bpc / 16) << "page " << p;
            EXPECT_EQ(job.pages[p][0], "Ofs   Cluster " + std::to_string(r.FirstCluster + static_cast<std::int64_t>(p)));
            // Only each page's first and last rows are compared.
            for (std::size_t row : {std::size_t{0}, std::size_t{bpc / 16 - 1}}) {
                // Row `row` of page `p` holds the bytes at p*bpc + row*16 of the file, e.g. 512 +
                // 31*16 = 1008 for page 1, row 31 with 512-byte clusters; its offset label counts
                // from the start of the cluster.
                const std::string at = bytes.substr(p * bpc + row * 16, 16);
                EXPECT_EQ(job.pages[p][1 + row],
                          SectorDataRowText(static_cast<std::uint32_t>(row * 16),
                                            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(at.data()), at.size())))
                    << "page " << p << " row " << row;
            }
        }
    }
}

// The list export of exFAT records gives the lines --list prints, deleted and non-ASCII ones too.
TEST(ExFatFileExport, SelectionEqualsTheMatchingLinesOfList) {
    ExFatDrive d("exfat-4k");
    std::vector<const TFileInfo*> selection;
    for (const std::string& file : kCopied) selection.push_back(&d.rec(file));
    // Adds a deleted file from inside a deleted folder.
    selection.push_back(&d.rec("C:\\olddir\\inner2.bin"));
    std::array<std::string, kFileColumnCount> captions;
    for (int i = 0; i < kFileColumnCount; ++i) captions[static_cast<std::size_t>(i)] = kFileColumnCaptions[static_cast<std::size_t>(i)];
    TempDir out;
    ScriptedUiPort port;
    port.answerSaveFile(out.path() + "/list.csv", "File List Export");
    FatReadContext ctx = d.context(port);
    // FileExport returns the number of rows it wrote, one per selected record.
    ASSERT_EQ(FileExport(ctx, captions, selection), static_cast<int>(selection.size()));
    const std::string csv = ReadFile(out.path() + "/list.csv");
    const std::string list = RunCommand(std::string(TW_FAT_CLI) + " --list " + Quote(d.path));
    std::size_t lines = 0;
    // Starts after the first CRLF, skipping the header, and counts each CRLF-terminated row that
    // follows.
    for (std::size_t at = csv.find("\r\n") + 2; at < csv.size(); ++lines) {
        const std::size_t end = csv.find("\r\n", at);
        const std::string line = csv.substr(at, end - at);
        // Wrapping the row in "\n" and "\r\n" forces it to match a whole --list line, not part of
        // one.
        EXPECT_NE(list.find("\n" + line + "\r\n"), std::string::npos) << line;
        at = end + 2;
    }
    EXPECT_EQ(lines, selection.size());
    // The deleted root file's row must carry "x" as its third quoted field.
    EXPECT_NE(csv.find("\"C:\\\",\"gone_contiguous.bin\",\"x\","), std::string::npos) << csv;
}

}  // namespace
}  // namespace tw::fat
