// The FAT module's read-only commands run headless with scripted answers: statistics against
// fsstat, the system areas and sector copy, the directory format and text views, cluster copy
// against icat, cluster print pages, list export against --list, the file and cluster searches
// with their edge cases, View, and --search / --stats. Every read-only command leaves the image
// as it was.
#include "shared/testing/recording_printer.h"
#include "fat/app/commands/cluster_copy.h"
#include "fat/app/commands/cluster_print.h"
#include "fat/app/commands/cluster_views.h"
#include "fat/app/commands/drive_stats.h"
#include "fat/app/commands/fat_search.h"
#include "fat/app/commands/file_export.h"
#include "fat/app/commands/file_view.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/tests/panel_support.h"
#include "fat/app/tests/test_support.h"
#include "fat/tests/test_image.h"
#include "platform/private_temp.h"
#include "shared/testing/shared_data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace tw::fat {
namespace {

using namespace test;
using ui::MessageResult;
using ui::ScriptedUiPort;

// cut keeps the 32 hex digits, so the file name that md5sum prints never takes part in the
// comparison.
std::string Md5(const std::string& path) { return RunCommand("md5sum " + Quote(path) + " | cut -c1-32"); }

// TW_FAT_REAL_IMAGES is the folder of the volumes made on Windows.
std::string RealImage(const std::string& name) { return std::string(TW_FAT_REAL_IMAGES) + "/" + name; }

// A fixture loaded as drive C: with its tree; its image hash is checked unchanged at the end.
struct Drive {
    // Members are built in declaration order (path, before, img), so the hash is taken before the
    // image is opened. A failed load is only recorded, and the object is still built.
    explicit Drive(const std::string& image) : path(image), before(Md5(image)), img(image) {
        ScriptedUiPort port;
        loaded = LoadDriveCommand(*img.volume, port, {}, "C:").outcome == LoadOutcome::Loaded;
        EXPECT_TRUE(loaded) << image;
    }
    // The second hash is taken when the Drive goes out of scope, so any write by a command fails
    // the test that owned the Drive.
    ~Drive() { EXPECT_EQ(Md5(path), before) << "the read-only commands changed " << path; }
    FatVolume& v() { return *img.volume; }
    // A missing name fails the expectation and returns one shared, default-built record, so the
    // test can go on without a null reference.
    const TFileInfo& rec(const std::string& full) {
        const TFileInfo* r = FindRecord(v().Files(), full);
        EXPECT_NE(r, nullptr) << full;
        static TFileInfo none;
        return r ? *r : none;
    }
    // The context has an empty mount point, so reads go through the FAT chain and not through a
    // mounted copy.
    FatReadContext context(ScriptedUiPort& port) { return FatReadContext{v(), port, settings, mountPoint, nullptr}; }
    std::string path, before;
    LoadedImage img;
    bool loaded = false;
    shared::FatSettings settings;
    std::string mountPoint;
};

// A tiny volume written to a file (so that it loads like any image).
std::string WriteImage(const TempDir& dir, const TinyFat& t, const std::string& name = "tiny.img") {
    const std::string path = dir.path() + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(t.bytes.data()),
                                                static_cast<std::streamsize>(t.bytes.size()));
    return path;
}

// fsstat's numbers: cluster size, cluster range, FAT ranges, and the clusters its FAT listing
// shows as allocated.
struct FsstatFacts {
    std::uint64_t clusterSize = 0;
    std::int64_t lastCluster = 0;
    std::vector<std::string> fatRanges;
    // The sum of the counts in fsstat's FAT CONTENTS runs. The runs are given in sectors, so the
    // caller divides by sectors per cluster.
    std::uint64_t allocatedSectors = 0;
};

// Lines are prefix-matched with rfind(label, 0). The substr offsets are the label lengths: 14 for
// "Cluster Size: " and 25 for "Total Cluster Range: 2 - ".
FsstatFacts Fsstat(const std::string& image) {
    FsstatFacts f;
    std::istringstream in(RunCommand("fsstat " + Quote(image)));
    bool fatContents = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Cluster Size: ", 0) == 0) f.clusterSize = std::stoull(line.substr(14));
        if (line.rfind("Total Cluster Range: 2 - ", 0) == 0) f.lastCluster = std::stoll(line.substr(25));
        if (line.rfind("* FAT ", 0) == 0) f.fatRanges.push_back(line.substr(line.find(": ") + 2));
        if (line.rfind("FAT CONTENTS", 0) == 0) fatContents = true;
        // Only after the FAT CONTENTS heading, a line holding ") -> " is a run. The number after
        // its first '(' is added.
        if (fatContents && line.find(") -> ") != std::string::npos)
            f.allocatedSectors += std::stoull(line.substr(line.find('(') + 1));
    }
    return f;
}

// A missing label gives "<missing label>", so a failed comparison shows which field was absent.
std::string Field(const std::vector<std::string>& lines, const std::string& label) {
    for (const std::string& l : lines)
        if (l.rfind(label, 0) == 0) return l.substr(label.size());
    return "<missing " + label + ">";
}

// The fixtures, and the Windows-made volumes of ../shared (skipped where a clone has none).
struct StatisticsImage {
    const char* name;
    std::string path;
};
// PrintTo makes gtest show the image path for a failing parameter.
void PrintTo(const StatisticsImage& i, std::ostream* os) { *os << i.path; }
class DriveStatisticsOf : public ::testing::TestWithParam<StatisticsImage> {};

TEST_P(DriveStatisticsOf, AgreeWithFsstat) {
    // A missing fsstat fails the test rather than skipping it, so a machine without The Sleuth Kit
    // cannot pass silently.
    if (std::system("command -v fsstat >/dev/null") != 0) FAIL() << "The Sleuth Kit's fsstat is missing";
    const std::string image = GetParam().path;
    TW_REQUIRE_SHARED_DATA_FOR(image);
    {
        Drive d(image);
        const FatGeometry& g = d.v().Geometry();
        const FsstatFacts f = Fsstat(image);
        const auto lines = DriveStatisticsLines(g, g.TotalBytes, DriveFreeBytes(d.v(), ""));
        EXPECT_EQ(Field(lines, "Cluster size: "), GroupedNumber(f.clusterSize)) << image;
        // Disk size counts only the data clusters 2 .. last, which is last - 1 clusters. A last
        // cluster of 245 with 2048-byte clusters gives 244 × 2048 bytes.
        EXPECT_EQ(Field(lines, "Disk size:    "), GroupedNumber(static_cast<std::uint64_t>(f.lastCluster - 1) * f.clusterSize)) << image;
        // The sector map: each FAT copy where fsstat has it, and the data clusters' range.
        for (std::size_t i = 0; i < f.fatRanges.size(); ++i) {
            // fsstat's range starts with the first sector before a space. The map line must start
            // with that sector and " - ", name this FAT copy, and begin with fsstat's whole text.
            // When several lines match, the last one decides found.
            const std::string want = f.fatRanges[i];
            bool found = false;
            for (const std::string& l : lines)
                if (l.rfind(want.substr(0, want.find(' ')) + " - ", 0) == 0 && l.find("FAT #" + std::to_string(i + 1)) != std::string::npos)
                    found = l.substr(0, want.size()) == want;
            EXPECT_TRUE(found) << image << " FAT " << i << " " << want;
        }
        EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                      // Column 33 is where the Area column starts in the map lines. For example,
                      // "0 - 7" plus padding fills 20 columns, and "8" plus padding fills 13 more.
                      return l.size() > 33 && l.substr(33) == "Data clusters: 2 - " + std::to_string(f.lastCluster);
                  }), lines.end()) << image;
        // Free clusters: every cluster fsstat does not list as allocated (bad ones aside).
        const std::uint64_t spc = g.SectorsPerCluster;
        // The free count is derived from fsstat's allocated sector total divided by sectors per
        // cluster, taken away from the number of data clusters.
        const std::uint64_t freeClusters = static_cast<std::uint64_t>(f.lastCluster - 1) - f.allocatedSectors / spc;
        EXPECT_EQ(Field(lines, "Bytes free:   "), GroupedNumber(freeClusters * g.BytesPerCluster)) << image;
        // FAT32 has its six own lines and no root directory area.
        const bool hasRootLine = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("Root directory") != std::string::npos && l.rfind("Root directory cluster", 0) != 0;
        });
        EXPECT_EQ(hasRootLine, !g.IsFat32) << image;
        EXPECT_EQ(Field(lines, "Root directory cluster:    ") != "<missing Root directory cluster:    >", g.IsFat32) << image;
    }
}

// The test names come from the name field, because the paths are not valid gtest names.
INSTANTIATE_TEST_SUITE_P(Images, DriveStatisticsOf,
                         ::testing::Values(StatisticsImage{"fat12", Fixture("fat12.img")},
                                           StatisticsImage{"fat16", Fixture("fat16.img")},
                                           StatisticsImage{"fat32", Fixture("fat32.img")},
                                           StatisticsImage{"RealWindows_daylight", RealImage("5-fat-daylight/daylight.dd")},
                                           StatisticsImage{"RealWindows_9_fat_label", RealImage("9-fat-label/9-fat-label.dd")}),
                         [](const ::testing::TestParamInfo<StatisticsImage>& p) { return std::string(p.param.name); });

// By hand: 100 root entries × 32 bytes is 3200 bytes, which rounds up to 7 sectors. The two FATs
// take sectors 0-15 and the root 16-22, so the data starts at 23. Sectors 23-999 are 977 sectors,
// which hold 244 whole 4-sector clusters, numbered 2-245.
TEST(DriveStatistics, ReportLayoutAndSystemAreas) {
    FatGeometry g;
    g.BytesPerSector = 512;
    g.SectorsPerCluster = 4;
    g.ReservedSectors = 0;
    g.NumberOfFats = 2;
    g.SectorsPerFat = 8;
    g.RootEntries = 100;  // 3200 bytes: 7 sectors
    g.TotalSectors16 = 1000;
    g.TotalSectors = 1000;  // the total the load derives from the fields
    g.BytesPerCluster = 2048;
    g.OemName = "MSDOS5.0";
    g.VolumeSerialNumber = 0xABCD12;
    g.LogicalDriveNumber = 0x80;
    // No reserved sectors: no "Reserved" area and no map line for them.
    const auto areas = SystemAreas(g);
    // With zero reserved sectors the areas are FAT #1, FAT #2 and the root directory, in that
    // order.
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[0].name, "FAT #1");
    EXPECT_EQ(areas[1].first, 8);
    EXPECT_EQ(areas[2].name, "Root Dir");
    EXPECT_EQ(areas[2].first, 16);
    EXPECT_EQ(areas[2].count, 7);
    // The "," separator groups 1,234,567, and 89 needs no grouping.
    const auto lines = DriveStatisticsLines(g, 1234567, 89, ",");
    EXPECT_EQ(lines[0], "Disk size:    1,234,567");
    EXPECT_EQ(lines[1], "Bytes free:   89");
    EXPECT_EQ(lines[2], "Cluster size: 2,048");
    EXPECT_EQ(Field(lines, "OEM Name:                  "), "MSDOS5.0");
    // The serial is written as eight hex digits with leading zeros and an "h" suffix, and the
    // drive number as two.
    EXPECT_EQ(Field(lines, "Volume serial number:      "), "00ABCD12h");
    EXPECT_EQ(Field(lines, "Logical drive number:      "), "80h");
    // The map rows run from two lines after the heading to the line just before the blank line
    // above "Sector/Cluster Conversion".
    const std::vector<std::string> map(std::find(lines.begin(), lines.end(), "Sector Map          Total        Area") + 2,
                                       std::find(lines.begin(), lines.end(), "Sector/Cluster Conversion") - 1);
    EXPECT_EQ(map, (std::vector<std::string>{
                       "0 - 7               8            FAT #1",
                       "8 - 15              8            FAT #2",
                       "16 - 22             7            Root directory",
                       "23 - 999            977          Data clusters: 2 - 245",
                   }));
    // With 4 sectors per cluster and data at 23, cluster 2 maps to sector 23, and sector 30 maps
    // back to ((30 - 23) div 4) + 2 = 3.
    EXPECT_EQ(lines[lines.size() - 2], "Sector = (Cluster - 2)(4) + 23");
    EXPECT_EQ(lines.back(), "Cluster = ((Sector - 23) div 4) + 2");
    // That field is a FAT32 line, so this FAT16 layout has none.
    EXPECT_EQ(Field(lines, "Sectors per FAT (32-bit):  "), "<missing Sectors per FAT (32-bit):  >");

    // A short row pads each missing byte with three spaces and its text with spaces. For 6 bytes
    // that is 10 × 3 = 30 spaces, plus two separators. Bytes 0x00, 0x7F and 0xFF show as '.', and
    // a space stays a space.
    std::vector<std::uint8_t> row = {'A', 'B', 0, 0x7F, 0xFF, ' '};
    EXPECT_EQ(SectorDataRowText(0x1F0, row),
              "01F0  41 42 00 7F FF 20" + std::string(3 * 10 + 1 + 1, ' ') + "AB... " + std::string(10, ' '));
    std::vector<std::uint8_t> full(16, 'x');
    std::string hex;
    for (int i = 0; i < 16; ++i) hex += "78 ";
    EXPECT_EQ(SectorDataRowText(0x10, full), "0010  " + hex + " " + std::string(16, 'x'));
    // In 16-byte rows, row 33 starts at byte 528. That is 528 / 512 = 1 sector into the area, so
    // sector 4 + 1 = 5, at offset 528 - 512 = 16.
    EXPECT_EQ(SectorRowOf({"FAT #1", 4, 32}, 512, 33).sector, 5);
    EXPECT_EQ(SectorRowOf({"FAT #1", 4, 32}, 512, 33).offset, 16u);
}

TEST(SectorCopy, MaximumBytesAppendReadErrorsAndUnwritableTargets) {
    Drive d(Fixture("fat16.img"));
    TempDir out;
    const std::string image = ReadFile(d.path);
    const SystemArea fat1 = SystemAreas(d.v().Geometry())[1];
    // Before the edit, every preset the dialog shows must cover exactly its sectors: sectors ×
    // bytesPerSector equals maxBytes. The save-file answer is queued before the command runs.
    auto run = [&](std::function<void(SectorSaveData&)> edit, std::optional<std::string> target, ScriptedUiPort& port) {
        port.answerDialog(kSectorSaveDialog, [edit](ui::DialogData& request) {
            auto& s = static_cast<SectorSaveData&>(request);
            EXPECT_EQ(s.sectors * s.bytesPerSector, s.maxBytes);
            edit(s);
            return true;
        });
        port.answerSaveFile(target, "Select target file");
        FatReadContext ctx = d.context(port);
        return CopySectorData(ctx, fat1);
    };
    {
        // 1000 bytes from 512-byte sectors: 512 from the first and 488 from the second.
        ScriptedUiPort port;
        const auto r = run([](SectorSaveData& s) { s.maxBytes = 1000; }, out.path() + "/fat.bin", port);
        EXPECT_EQ(r.saved, 1000u);
        EXPECT_EQ(ReadFile(out.path() + "/fat.bin"), image.substr(fat1.first * 512, 1000));
        EXPECT_EQ(port.texts().back(), "1000 bytes saved to " + out.path() + "/fat.bin");
        EXPECT_NE(port.progressLog().front().find("Sector Copy: Saving to fat.bin"), std::string::npos);
    }
    {
        // Appending keeps the old contents in front.
        ScriptedUiPort port;
        // Option 1 of the overwrite question appends. The expected file is the earlier 1000 bytes
        // followed by 16 new ones.
        port.answerDialog(kSectorSaveDialog, [](ui::DialogData& data) {
            static_cast<SectorSaveData&>(data).maxBytes = 16;
            return true;
        });
        port.answerSaveFile(out.path() + "/fat.bin");
        port.answerDialog(kFileOverwriteDialog, [](ui::DialogData& data) {
            auto& o = static_cast<FileOverwriteData&>(data);
            EXPECT_EQ(o.fileName, "fat.bin");
            o.option = 1;
            return true;
        });
        FatReadContext ctx = d.context(port);
        CopySectorData(ctx, fat1);
        EXPECT_EQ(ReadFile(out.path() + "/fat.bin"), image.substr(fat1.first * 512, 1000) + image.substr(fat1.first * 512, 16));
    }
    {
        // A range running past the end of the volume stops at the first sector that is not there.
        ScriptedUiPort port;
        // The last sector follows from the image size. A 2048-byte request from it reads one
        // sector, reports the read error for the next one, and still saves the 512 bytes it has.
        const std::int64_t last = static_cast<std::int64_t>(image.size() / 512) - 1;
        const auto r = run([last](SectorSaveData& s) { s.firstSector = last; s.maxBytes = 2048; }, out.path() + "/end.bin", port);
        EXPECT_EQ(r.saved, 512u);
        const auto t = port.texts();
        EXPECT_EQ(t[t.size() - 2], "Error reading sector " + std::to_string(last + 1));
        EXPECT_EQ(t.back(), "512 bytes saved to " + out.path() + "/end.bin");
    }
    {
        ScriptedUiPort port;
        // An unopenable target stops the command before anything is read, and the message carries
        // the system's error text.
        const auto r = run([](SectorSaveData&) {}, "/nonexistent-folder-tw/x.bin", port);
        EXPECT_FALSE(r.ran);
        EXPECT_EQ(port.texts().back(), "Error opening /nonexistent-folder-tw/x.bin\r\rNo such file or directory.");
    }
}

// Pads to the 11 columns that the Directory Format uses for its cluster and size columns.
std::string RightAligned(std::uint64_t v) {
    std::string s = std::to_string(v);
    return std::string(11 - s.size(), ' ') + s;
}

TEST(ClusterViews, DirectoryFormatOfADeletedDirectoryAndTheTextView) {
    Drive d(Fixture("fat16.img"));
    const TFileInfo& dir = d.rec("C:\\Old Project");
    ASSERT_TRUE(dir.Deleted);
    ScriptedUiPort port;
    std::vector<std::string> lines;
    port.answerDialog(kDirFormatDialog, [&](ui::DialogData& data) {
        auto& f = static_cast<DirFormatData&>(data);
        EXPECT_EQ(f.caption(), "Directory Format - Cluster " + std::to_string(dir.FirstCluster));
        lines = f.lines;
        return true;
    });
    FatReadContext ctx = d.context(port);
    ASSERT_TRUE(ClusterViewDirectory(ctx, dir.FirstCluster));
    // Each 32-byte entry slot of the cluster gets one line, whether it is used or not.
    ASSERT_EQ(lines.size(), d.v().Geometry().BytesPerCluster / 32);
    // "." and "..", then the deleted entries of the folder, each on its slot's line.
    EXPECT_EQ(lines[0].substr(0, 26), "0000  1     .             ");
    EXPECT_EQ(lines[0].substr(26, 6), "d     ");
    EXPECT_EQ(lines[1].substr(0, 14), "0020  2     ..");
    const TFileInfo& plan = d.rec("C:\\Old Project\\?LAN.TXT");
    // FRec counts slots from 1, so the record's first slot is line FRec - 1.
    const std::string& planLine = lines[static_cast<std::size_t>(plan.FRec - 1)];
    EXPECT_EQ(planLine.substr(12, 20), "?LAN.TXT      a     ") << planLine;
    // The last 23 characters are the first cluster and the size, each right-aligned in 11 columns
    // and separated by a space.
    EXPECT_EQ(planLine.substr(planLine.size() - 23), RightAligned(plan.FirstCluster) + " " + RightAligned(500)) << planLine;
    EXPECT_EQ(planLine.size(), std::string(kDirFormatHeading).size()) << planLine;
    // Empty slots still get their lines.
    EXPECT_EQ(lines.back().substr(0, 12), "07E0  64    ");
    // A long name: its slots (last part first) show only their part of the name.
    const TFileInfo& sub = d.rec("C:\\DOCS\\Sub Folder");
    ScriptedUiPort docsPort;
    std::vector<std::string> docs;
    docsPort.answerDialog(kDirFormatDialog, [&](ui::DialogData& data) {
        docs = static_cast<DirFormatData&>(data).lines;
        return true;
    });
    FatReadContext docsCtx = d.context(docsPort);
    ASSERT_TRUE(ClusterViewDirectory(docsCtx, d.rec("C:\\DOCS").FirstCluster));
    ASSERT_EQ(sub.NRec, 2);
    EXPECT_EQ(docs[static_cast<std::size_t>(sub.FRec - 1)].substr(12), "Sub Folder");
    EXPECT_EQ(docs[static_cast<std::size_t>(sub.FRec)].substr(12, 20), "SUBFOL~1      d     ");
    const TFileInfo& longDeleted = d.rec("C:\\DOCS\\Deleted long name document.txt");
    // The 30-character name takes three 13-character long-name slots stored last part first
    // (".txt", "name document", "Deleted long "), then its short entry, making four slots.
    ASSERT_EQ(longDeleted.NRec, 4);
    EXPECT_EQ(docs[static_cast<std::size_t>(longDeleted.FRec - 1)].substr(12), ".txt");
    EXPECT_EQ(docs[static_cast<std::size_t>(longDeleted.FRec + 1)].substr(12), "Deleted long ");

    // The saved list: heading, blank line, every line, CR LF each; the message names the file.
    TempDir out;
    // Only the lines are set. SaveDirectoryFormat writes DirectoryFormatFileText of them, as the
    // comparison below shows.
    DirFormatData data;
    data.lines = lines;
    port.answerSaveFile(out.path() + "/dir.txt", "Save");
    SaveDirectoryFormat(port, data);
    EXPECT_EQ(ReadFile(out.path() + "/dir.txt"), DirectoryFormatFileText(lines));
    EXPECT_EQ(DirectoryFormatFileText({"a"}), std::string(kDirFormatHeading) + "\r\n\r\na\r\n");
    EXPECT_EQ(port.texts().back(), "Directory list saved to " + out.path() + "/dir.txt");
    // A target in a folder that does not exist gives the create error, without the system text
    // that the copy commands add.
    port.answerSaveFile("/nonexistent-folder-tw/dir.txt");
    SaveDirectoryFormat(port, data);
    EXPECT_EQ(port.texts().back(), "Error creating /nonexistent-folder-tw/dir.txt");

    // The text view: the cluster's bytes up to the first zero byte.
    const TFileInfo& hello = d.rec("C:\\HELLO.TXT");
    std::string text;
    port.answerDialog(kTextViewDialog, [&](ui::DialogData& request) {
        auto& t = static_cast<TextViewData&>(request);
        EXPECT_EQ(t.caption, "Text Format - Cluster " + std::to_string(hello.FirstCluster));
        text = t.text;
        return true;
    });
    ASSERT_TRUE(ClusterViewText(ctx, hello.FirstCluster));
    // ifind -n gives HELLO.TXT's inode, and tr drops ifind's newline before icat's output is used
    // as the expected text.
    EXPECT_EQ(text, RunCommand(Icat() + " " + Quote(d.path) + " " + RunCommand("ifind -n HELLO.TXT " + Quote(d.path) + " | tr -d '\\n'")));
    const std::vector<std::uint8_t> zeroFirst = {0, 'a'}, some = {'a', 'b', 0, 'c'};
    EXPECT_EQ(ClusterTextBytes(zeroFirst), "");
    EXPECT_EQ(ClusterTextBytes(some), "ab");

    // Clusters 0 and 1 are no clusters; one past the end cannot be read.
    port.answerDialog(kTextViewDialog, [](ui::DialogData&) { return true; });
    EXPECT_FALSE(ClusterViewText(ctx, 1));
    EXPECT_FALSE(ClusterViewDirectory(ctx, d.v().Geometry().ClusterLimit));
    const auto t = port.texts();
    EXPECT_EQ(t[t.size() - 2], "No cluster selected");
    EXPECT_EQ(t.back(), "Error reading cluster " + std::to_string(d.v().Geometry().ClusterLimit));
}

// The full name drops its "C:\" (3 characters) and uses '/', which is the form fls -p prints.
std::string Inode(const std::string& image, const std::string& fullName) {
    // fls -r -p lists "r/r 123:	DOCS/README.TXT" (deleted ones with "* ").
    std::string path = fullName.substr(3);
    std::replace(path.begin(), path.end(), '\\', '/');
    // A deleted short name's lost first character reads "_" there.
    for (std::size_t at = path.find('?'); at != std::string::npos; at = path.find('?', at + 1)) path[at] = '_';
    // Names whose first character was lost, and names in deleted folders, start with "_" there.
    auto same = [](const std::string& ours, const std::string& theirs) {
        if (ours.size() != theirs.size()) return false;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const bool first = i == 0 || ours[i - 1] == '/';
            const bool equal = std::tolower(static_cast<unsigned char>(ours[i])) == std::tolower(static_cast<unsigned char>(theirs[i]));
            if (!equal && !(first && theirs[i] == '_')) return false;
        }
        return true;
    };
    std::istringstream fls(RunCommand("fls -r -p " + Quote(image)));
    for (std::string line; std::getline(fls, line);) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || !same(path, line.substr(tab + 1))) continue;
        // The inode starts after the first space from index 3, past the "r/r" type, and ends at
        // ':'. A deleted entry's "* " prefix is cut off.
        const std::size_t start = line.find(' ', 3);
        std::string inode = line.substr(start + 1, line.find(':') - start - 1);
        if (!inode.empty() && inode[0] == '*') inode = inode.substr(2);
        return inode;
    }
    // With no matching line the result is "?". icat then prints nothing, and the comparison fails
    // for that file.
    return "?";
}

TEST(ClusterCopy, PresetsCopiesOfLiveAndDeletedFilesEqualIcat) {
    const std::string icat = Icat();
    // Byte counts round up to whole clusters: 5000 bytes need 2 clusters of 4096. Even 0 bytes get
    // one cluster.
    EXPECT_EQ(ClustersForBytes(5000, 4096), 2);
    EXPECT_EQ(BytesForClusters(3, 4096), 12288);
    EXPECT_EQ(ClustersForBytes(0, 4096), 1);
    // Some live files (one fragmented), and every deleted file whose first cluster is still free.
    for (const char* image : {"fat12.img", "fat16.img", "fat32.img"}) {
        Drive d(Fixture(image));
        std::vector<std::string> files = {"C:\\FRAGMENTED.BIN", "C:\\DOCS\\README.TXT"};
        // Deleted files qualify only when their first cluster is not in use again and they have
        // data, because only then can a guessed chain match icat.
        for (const TFileInfo& r : d.v().Files())
            if (r.Deleted && !r.IsDir() && !r.ClusterReused && r.Size > 0) files.push_back(r.Path() + r.Name);
        EXPECT_GE(files.size(), 8u) << image;
        for (const std::string& file : files) {
            const TFileInfo& r = d.rec(file);
            Panel panel(d.v(), r);
            TempDir out;
            ScriptedUiPort port;
            port.answerDialog(kClusterSaveDialog, [&](ui::DialogData& data) {
                auto& s = static_cast<ClusterSaveData&>(data);
                EXPECT_EQ(s.caption, "Copy Cluster Data");
                EXPECT_EQ(s.firstCluster, r.FirstCluster) << file;
                EXPECT_EQ(s.maxBytes, r.Size) << file;
                EXPECT_EQ(s.clusters, ClustersForBytes(r.Size, d.v().Geometry().BytesPerCluster)) << file;
                // A live file is copied along its chain. A deleted one goes on through free
                // clusters, as its guessed chain does.
                EXPECT_EQ(s.advance, r.Deleted ? AdvanceMode::NextUnused : AdvanceMode::NextInChain) << file;
                return true;
            });
            port.answerSaveFile(out.path() + "/copy.bin", "Select Target File");
            FatReadContext ctx = d.context(port);
            const auto result = ClusterCopy(ctx, panel.state);
            EXPECT_EQ(result.saved, r.Size);
            // The file chooser itself is asked not to prompt about overwriting; the command asks
            // its own question, as the appending cases show.
            EXPECT_FALSE(port.lastFileChoice().overwritePrompt);
            EXPECT_EQ(port.texts().back(), std::to_string(r.Size) + " bytes saved to " + out.path() + "/copy.bin");
            EXPECT_EQ(ReadFile(out.path() + "/copy.bin"), RunCommand(icat + " " + Quote(d.path) + " " + Inode(d.path, file)))
                << image << " " << file;
        }
    }
}

TEST(ClusterCopy, ChainEndAppendCutImageAndTargets) {
    TempDir out;
    Drive d(Fixture("fat16.img"));
    const TFileInfo& r = d.rec("C:\\FRAGMENTED.BIN");
    const std::uint32_t bpc = d.v().Geometry().BytesPerCluster;
    // The chain's length in clusters bounds every copy below, whatever byte count the dialog asks
    // for.
    const std::size_t chainLength = d.v().WalkChain(r.FirstCluster).size();
    Panel panel(d.v(), r);
    // The volume is a parameter, so the same panel state from the intact image can be run against
    // the cut copy.
    auto copy = [&](std::int64_t bytes, const std::string& target, ScriptedUiPort& port, FatVolume& v) {
        port.answerDialog(kClusterSaveDialog, [bytes](ui::DialogData& data) {
            static_cast<ClusterSaveData&>(data).maxBytes = bytes;
            return true;
        });
        port.answerSaveFile(target);
        FatReadContext ctx{v, port, d.settings, "", nullptr};
        return ClusterCopy(ctx, panel.state);
    };
    {
        // More bytes than the chain holds: the copy ends at the end of the chain.
        ScriptedUiPort port;
        const auto result = copy(10 * r.Size, out.path() + "/all.bin", port, d.v());
        // Only whole clusters are copied once the chain ends, so the byte count is chainLength ×
        // bpc and not the file size.
        EXPECT_EQ(result.saved, chainLength * bpc);
    }
    {
        // Seven bytes from the chain's start are appended to the earlier full copy. The file then
        // ends with a repeat of its own first seven bytes.
        ScriptedUiPort port;
        port.answerDialog(kClusterSaveDialog, [](ui::DialogData& data) {
            static_cast<ClusterSaveData&>(data).maxBytes = 7;
            return true;
        });
        port.answerSaveFile(out.path() + "/all.bin");
        port.answerDialog(kFileOverwriteDialog, [](ui::DialogData& data) {
            static_cast<FileOverwriteData&>(data).option = 1;
            return true;
        });
        FatReadContext ctx = d.context(port);
        ClusterCopy(ctx, panel.state);
        const std::string all = ReadFile(out.path() + "/all.bin");
        EXPECT_EQ(all.size(), chainLength * bpc + 7);
        EXPECT_EQ(all.substr(chainLength * bpc), all.substr(0, 7));
    }
    {
        ScriptedUiPort port;
        copy(100, "/nonexistent-folder-tw/c.bin", port, d.v());
        EXPECT_EQ(port.texts().back(), "Error opening /nonexistent-folder-tw/c.bin\r\rNo such file or directory.");
    }
    {
        // A cut image: the clusters past its end cannot be read.
        const std::string cut = out.path() + "/cut.img";
        // The copy ends at the first sector of the chain's last cluster. That cluster lies just
        // past the end of the image, and every earlier chain cluster still reads.
        const std::int64_t lastCluster = d.v().WalkChain(r.FirstCluster).back();
        const std::uint64_t keep = static_cast<std::uint64_t>(d.v().ClusterToSector(lastCluster)) * 512;
        RunCommand("head -c " + std::to_string(keep) + " " + Quote(d.path) + " > " + Quote(cut));
        LoadedImage img(cut);
        ScriptedUiPort loadPort;
        ASSERT_EQ(LoadDriveCommand(*img.volume, loadPort, {}, "C:").outcome, LoadOutcome::Loaded);
        ScriptedUiPort port;
        const auto result = copy(r.Size, out.path() + "/cut.bin", port, *img.volume);
        const auto t = port.texts();
        EXPECT_EQ(t[t.size() - 2], "Error reading cluster " + std::to_string(lastCluster));
        // Every cluster except the unreadable last one is saved, and the error message comes just
        // before the saved message.
        EXPECT_EQ(result.saved, (chainLength - 1) * bpc);
        EXPECT_EQ(t.back(), std::to_string(result.saved) + " bytes saved to " + out.path() + "/cut.bin");
    }
}

using tw::testing::PrintedJob;
using tw::testing::RecordingPrinter;

TEST(ClusterPrint, PagesPerClusterChainEndAndUnusedClusters) {
    Drive d(Fixture("fat12.img"));
    const std::string image = ReadFile(d.path);
    // The dialog answer overrides the first cluster, byte count and advance mode. The printer
    // dialog answer installs a recording printer that fills job.
    auto print = [&](std::int64_t first, std::int64_t bytes, AdvanceMode mode, print::PageMetrics m) {
        ScriptedUiPort port;
        port.answerDialog(kClusterSaveDialog, [=](ui::DialogData& data) {
            auto& s = static_cast<ClusterSaveData&>(data);
            EXPECT_EQ(s.caption, "Print Clusters");
            EXPECT_EQ(s.okText, "Print");
            s.firstCluster = first;
            s.maxBytes = bytes;
            s.advance = mode;
            return true;
        });
        PrintedJob job;
        port.answerDialog(print::kPrinterDialog, [&job, m](ui::DialogData& data) {
            static_cast<print::PrinterDialogData&>(data).printer = std::make_unique<RecordingPrinter>(m, job);
            return true;
        });
        // The empty panel state has no chain, so the dialog values set here are all that the
        // command uses.
        PanelState none;
        FatReadContext ctx = d.context(port);
        const auto out = ClusterPrint(ctx, none);
        EXPECT_TRUE(out.printed);
        EXPECT_EQ(job.title, "Tarnwick");
        EXPECT_EQ(out.pages, static_cast<int>(job.pages.size()));
        return job.pages;
    };
    // 700 bytes of 512-byte clusters: 32 full lines for the first cluster, then 11 full lines
    // and one of 12 bytes for the second, each cluster on its own page.
    const std::int64_t c = d.rec("C:\\HELLO.TXT").FirstCluster;
    const print::PageMetrics tall{10, 100, 2000};
    auto pages = print(c, 700, AdvanceMode::NextInFat, tall);
    ASSERT_EQ(pages.size(), 2u);
    // A 512-byte cluster prints 32 rows of 16 bytes under one heading line, which makes 33. The
    // 188 bytes left (700 - 512) give 11 full rows and one row of 12, plus the heading, which
    // makes 13.
    EXPECT_EQ(pages[0].size(), 33u);
    EXPECT_EQ(pages[0][0], "Ofs   Cluster " + std::to_string(c));
    EXPECT_EQ(pages[1][0], "Ofs   Cluster " + std::to_string(c + 1));
    EXPECT_EQ(pages[1].size(), 13u);
    // Row 11 of the second cluster starts at 11 × 16 = 176 = 0xB0, and only 12 bytes of the file
    // remain there.
    const std::size_t at = static_cast<std::size_t>(d.v().ClusterToSector(c + 1)) * 512 + 176;
    const std::vector<std::uint8_t> tail(image.begin() + static_cast<std::ptrdiff_t>(at),
                                         image.begin() + static_cast<std::ptrdiff_t>(at + 12));
    EXPECT_EQ(pages[1].back(), SectorDataRowText(0xB0, tail));
    // The text column of the short last line is where the full lines have it.
    EXPECT_EQ(pages[1].back().find_last_of(' ', 55), pages[1][1].find_last_of(' ', 55));
    // A short page: a new page (with the heading again) when two more lines would pass the bottom.
    pages = print(c, 512, AdvanceMode::NextInFat, {10, 100, 200});
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].size(), 10u);
    EXPECT_EQ(pages[1][0], pages[0][0]);

    // "Next in Chain" stops at the end of the chain; "Next Unused" passes allocated clusters.
    const TFileInfo& frag = d.rec("C:\\FRAGMENTED.BIN");
    const auto chain = d.v().WalkChain(frag.FirstCluster);
    // There is one page per chain cluster, in chain order, even though 100 clusters' worth of
    // bytes was asked for.
    pages = print(frag.FirstCluster, 100 * 512, AdvanceMode::NextInChain, tall);
    ASSERT_EQ(pages.size(), chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(pages[i][0], "Ofs   Cluster " + std::to_string(chain[i]));
    // The first page is cluster 2 itself. Each page after it must be a free cluster, which is what
    // NextCluster returning 0 checks.
    pages = print(2, 20 * 512, AdvanceMode::NextUnused, tall);
    ASSERT_EQ(pages.size(), 20u);
    for (std::size_t i = 1; i < pages.size(); ++i) {
        // 14 is the length of "Ofs   Cluster ", so the rest of the heading is the cluster number.
        const std::int64_t printed = std::stoll(pages[i][0].substr(14));
        EXPECT_EQ(d.v().NextCluster(printed), 0) << printed;
    }
}

TEST(FileExport, SelectionEqualsTheMatchingLinesOfList) {
    Drive d(Fixture("fat16.img"));
    TempDir out;
    std::vector<const TFileInfo*> selection = {&d.rec("C:\\HELLO.TXT"), &d.rec("C:\\DOCS\\?ELME.TXT"),
                                               &d.rec("C:\\a name with 'quotes', and commas.txt")};
    // The second caption is changed, so the heading check sees the captions given here and not the
    // defaults.
    std::array<std::string, kFileColumnCount> captions;
    for (int i = 0; i < kFileColumnCount; ++i) captions[static_cast<std::size_t>(i)] = kFileColumnCaptions[static_cast<std::size_t>(i)];
    captions[1] = "Name (Ext)";
    ScriptedUiPort port;
    port.answerSaveFile(out.path() + "/list.csv", "File List Export");
    FatReadContext ctx = d.context(port);
    EXPECT_EQ(FileExport(ctx, captions, selection), 3);
    EXPECT_EQ(port.lastFileChoice().defaultExt, "csv");
    EXPECT_EQ(port.texts().back(), "3 records saved to " + out.path() + "/list.csv");
    const std::string csv = ReadFile(out.path() + "/list.csv");
    std::vector<std::string> lines;
    // Lines are split at CR LF. The export ends each line with CR LF, which gives the heading plus
    // three record lines.
    for (std::size_t at = 0; at < csv.size();) {
        const std::size_t end = csv.find("\r\n", at);
        lines.push_back(csv.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 20), "\"Path\",\"Name (Ext)\",");
    const std::string list = RunCommand(std::string(TW_FAT_CLI) + " --list " + Quote(d.path));
    // Each exported record must appear as a whole line of the command line's --list output, ending
    // in CR LF there too.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_NE(list.find("\n" + lines[i] + "\r\n"), std::string::npos) << lines[i];

    selection.resize(1);
    port.answerSaveFile(out.path() + "/one.csv");
    EXPECT_EQ(FileExport(ctx, captions, selection), 1);
    // A single record takes the singular "record" in the message.
    EXPECT_EQ(port.texts().back(), "1 record saved to " + out.path() + "/one.csv");
    selection.clear();
    // An empty selection writes nothing and only reports that nothing was selected.
    EXPECT_EQ(FileExport(ctx, captions, selection), 0);
    EXPECT_EQ(port.texts().back(), "No files selected");
}

// --- Searches ---

class RecordingView : public search::ResultsView {
public:
    // When the stopAfter-th status arrives, the view calls stop on the results, much as pressing
    // Stop Search would. A value of 0 never stops.
    void statusChanged(const std::string& text) override {
        statuses.push_back(text);
        if (stopAfter > 0 && static_cast<int>(statuses.size()) == stopAfter) results->stop();
    }
    std::vector<std::string> statuses;
    search::SearchResults* results = nullptr;
    int stopAfter = 0;
};

struct Searcher {
    // ctx refers to port and results, which are declared before it, so they are already built when
    // this initializer runs.
    explicit Searcher(FatVolume& v, std::string mount = {}) : ctx{v, port, results, std::move(mount), nullptr} {
        view.results = &results;
        results.setView(&view);
    }
    std::vector<std::string> files(const std::string& text, bool firstOnly, const std::vector<const TFileInfo*>& records,
                                   bool hex = false) {
        // The answer sets only the text, the hex flag and first-only. Any other dialog field, such
        // as case sensitivity, keeps what the test put in fileDialog.
        port.answerDialog(search::kFileSearchDialog, [=](ui::DialogData& data) {
            auto& s = static_cast<search::SearchDialogData&>(data);
            s.text = text;
            s.hexBytes = hex;
            s.firstOnly = firstOnly;
            return true;
        });
        // then is used once and cleared, so the questions queued for one search do not carry over
        // to the next.
        if (then) then(port);
        then = nullptr;
        counts = FileSearch(ctx, fileDialog, records.size(), records);
        return results.lines();
    }
    std::vector<std::string> clusters(const std::string& text, std::int64_t first, std::int64_t count, AdvanceMode mode,
                                      bool across = true, bool firstOnly = true, bool caseSensitive = false) {
        port.answerDialog(search::kClusterSearchDialog, [=](ui::DialogData& data) {
            auto& s = static_cast<search::ClusterSearchDialogData&>(data);
            s.text = text;
            s.firstCluster = first;
            s.clusters = count;
            s.advance = static_cast<int>(mode);
            s.across = across;
            s.firstOnly = firstOnly;
            s.caseSensitive = caseSensitive;
            return true;
        });
        counts = ClusterSearch(ctx, clusterDialog, 2);
        return results.lines();
    }
    ScriptedUiPort port;
    // Answers queued after the search dialog's (the questions the search asks).
    std::function<void(ScriptedUiPort&)> then;
    search::SearchResults results;
    RecordingView view;
    FatSearchContext ctx;
    search::SearchDialogData fileDialog;
    search::ClusterSearchDialogData clusterDialog;
    SearchCounts counts;
};

std::vector<std::uint64_t> AllOffsets(const std::string& data, const std::string& pattern) {
    std::vector<std::uint64_t> out;
    // The search goes on after the end of each match, so the matches do not overlap: "aa" in
    // "aaaa" is found at 0 and 2.
    for (std::size_t at = data.find(pattern); at != std::string::npos; at = data.find(pattern, at + pattern.size()))
        out.push_back(at);
    return out;
}

TEST(FileSearch, OffsetsAgreeWithTheFilesBytesAndTheBlockBorder) {
    Drive d(Fixture("fat16.img"));
    const std::string icat = Icat();
    const TFileInfo& frag = d.rec("C:\\FRAGMENTED.BIN");
    const std::string bytes = RunCommand(icat + " " + Quote(d.path) + " " + Inode(d.path, "C:\\FRAGMENTED.BIN"));
    ASSERT_EQ(bytes.size(), frag.Size);
    ASSERT_GT(bytes.size(), 8300u);
    // A pattern across the 8192-byte border of the file is found once, at its offset.
    // From before the border to the end of that line's number, which no other line has.
    const std::string across = bytes.substr(8185, bytes.find('\n', 8192) - 8185);
    ASSERT_EQ(AllOffsets(bytes, across), std::vector<std::uint64_t>{8185});
    Searcher s(d.v());
    auto lines = s.files(across, false, {&frag});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Searching for: \"" + across + "\"");
    EXPECT_EQ(lines[1], "Found at hex offset 00001FF9 in C:\\FRAGMENTED.BIN");
    EXPECT_EQ(lines[2], "Files searched: 1");
    EXPECT_EQ(lines[3], "Matches found: 1");
    // Every match of a common text, case-insensitively, at the offsets of the bytes themselves.
    lines = s.files("LINE 00001", false, {&frag});
    std::vector<std::string> want = {"Searching for: \"LINE 00001\""};
    // The search ignores case, so the lower-case offsets are the expected matches of the
    // upper-case text.
    for (std::uint64_t o : AllOffsets(bytes, "line 00001"))
        want.push_back(search::FatFileFoundLine(o, "C:\\FRAGMENTED.BIN"));
    want.insert(want.end(), {"Files searched: 1", "Matches found: " + std::to_string(want.size() - 1)});
    EXPECT_EQ(lines, want);
    EXPECT_GT(want.size(), 10u);
    // Case-sensitive: the upper-case text is not in the file.
    s.fileDialog.caseSensitive = true;
    lines = s.files("LINE 00001", false, {&frag});
    EXPECT_EQ(lines.back(), "Matches found: 0");
    s.fileDialog.caseSensitive = false;
    // Hex bytes, first match only.
    lines = s.files(search::HexFormOf("line 00001"), true, {&frag}, true);
    EXPECT_EQ(lines[1], search::FatFileFoundLine(AllOffsets(bytes, "line 00001").front(), "C:\\FRAGMENTED.BIN"));
    EXPECT_EQ(lines.size(), 4u);
}

TEST(FileSearch, SkippedEntriesStopUnopenableFilesAndTheMountPoint) {
    Drive d(Fixture("fat16.img"));
    std::vector<const TFileInfo*> all;
    for (const TFileInfo& r : d.v().Files()) all.push_back(&r);
    std::size_t deleted = 0, dirs = 0, labels = 0, files = 0;
    // Each record counts in the first group that fits: deleted, then directory or root, then
    // volume label (attribute 0x08), then file. This is the order of the skip lines the search
    // reports.
    for (const TFileInfo* r : all) {
        if (r->Deleted) ++deleted;
        else if (r->IsDir() || r->IsRoot()) ++dirs;
        else if (r->attributes & 0x08) ++labels;
        else ++files;
    }
    Searcher s(d.v());
    auto lines = s.files("line 0000001", true, all);
    EXPECT_EQ(s.counts.searched, static_cast<std::int64_t>(files));
    // The last five result lines are the totals, in a fixed order.
    const std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Files searched: " + std::to_string(files),
                                              "Matches found: " + std::to_string(s.counts.matches),
                                              "Erased items skipped: " + std::to_string(deleted),
                                              "Directory entries skipped: " + std::to_string(dirs),
                                              "Volume labels skipped: " + std::to_string(labels)}));
    EXPECT_GT(labels, 0u);
    EXPECT_TRUE(s.port.mainWindowEnabled());
    EXPECT_TRUE(s.results.finished());

    // "Stop Search" during the walk ends it after the current file.
    Searcher stopper(d.v());
    // (pressed while the third file's name is shown: that file is not searched).
    stopper.view.stopAfter = 3;
    stopper.files("line", true, all);
    EXPECT_EQ(stopper.counts.searched, 2);
    EXPECT_TRUE(stopper.counts.stopped);

    // Through a mount point: the same lines where the files are there, the question where not.
    TempDir mnt;
    // The mounted tree holds only DOCS/README.TXT, copied from icat. HELLO.TXT cannot be opened
    // there, which makes the search ask its question.
    std::filesystem::create_directories(mnt.path() + "/DOCS");
    const std::string icat = Icat();
    std::ofstream(mnt.path() + "/DOCS/README.TXT", std::ios::binary)
        << RunCommand(icat + " " + Quote(d.path) + " " + Inode(d.path, "C:\\DOCS\\README.TXT"));
    const std::vector<const TFileInfo*> two = {&d.rec("C:\\DOCS\\README.TXT"), &d.rec("C:\\HELLO.TXT")};
    Searcher chain(d.v());
    const auto viaChain = chain.files("line 00000", false, two);
    Searcher mounted(d.v(), mnt.path());
    mounted.then = [](ScriptedUiPort& p) {
        // OK on the question goes on with the other files: one file is searched and the failure is
        // recorded.
        p.answer(MessageResult::Ok, "Unable to open C:\\HELLO.TXT\rContinue search with remaining files?");
    };
    const auto viaMount = mounted.files("line 00000", false, two);
    auto readmeLines = [](const std::vector<std::string>& results) {
        std::vector<std::string> out;
        for (const std::string& l : results)
            if (l.find(" in C:\\DOCS\\README.TXT") != std::string::npos) out.push_back(l);
        return out;
    };
    EXPECT_GT(readmeLines(viaChain).size(), 10u);
    EXPECT_EQ(readmeLines(viaMount), readmeLines(viaChain));
    EXPECT_EQ(mounted.counts.searched, 1);
    EXPECT_EQ(chain.counts.searched, 2);
    EXPECT_TRUE(mounted.counts.failed);
    // Cancel on the question ends the walk.
    Searcher cancelled(d.v(), mnt.path());
    // Cancel on the same question ends the walk before any file is searched and marks the search
    // stopped.
    cancelled.then = [](ScriptedUiPort& p) { p.answer(MessageResult::Cancel); };
    cancelled.files("x", true, {&d.rec("C:\\HELLO.TXT"), &d.rec("C:\\DOCS\\README.TXT")});
    EXPECT_EQ(cancelled.counts.searched, 0);
    EXPECT_TRUE(cancelled.counts.stopped);

    Searcher none(d.v());
    // With no records, the only message is "No files selected" and no dialog is shown.
    FileSearch(none.ctx, none.fileDialog, 0, {});
    EXPECT_EQ(none.port.texts(), std::vector<std::string>{"No files selected"});
}

// A FAT16 volume of 512-byte clusters: clusters 100 and 101 hold a marker across their border;
// a file's chain 5 -> 6 -> 9; clusters 20..29 allocated, 30..39 free; "aaaa" in cluster 50.
struct SearchVolume {
    SearchVolume() : t(TinyFat::Make(FatKind::Fat16, 8192, 1)) {
        // "NE" ends cluster 100 at offset 510 (0x1FE) and "EDLE" starts cluster 101, so a
        // case-insensitive "needle" spans the border.
        std::memcpy(t.cluster(100) + 510, "NE", 2);
        std::memcpy(t.cluster(101), "EDLE", 4);
        t.chain({5, 6, 9});
        for (std::int64_t c = 20; c < 30; ++c) {
            // Each of 20..29 gets a one-cluster chain, so it is allocated. 30..39 carry the same
            // mark but stay free.
            t.chain({c});
            std::memcpy(t.cluster(c), "MARK", 4);
        }
        for (std::int64_t c = 30; c < 40; ++c) std::memcpy(t.cluster(c), "MARK", 4);
        std::memcpy(t.cluster(50), "aaaa", 4);
        // Clusters 200..259 are all 'z', which is 60 × 512 = 30720 single-byte matches for the
        // match-limit case.
        for (std::int64_t c = 200; c < 260; ++c) std::memset(t.cluster(c), 'z', 512);
        path = WriteImage(dir, t);
    }
    TempDir dir;
    TinyFat t;
    std::string path;
};

TEST(ClusterSearch, AcrossChainEndUnusedClustersLimitAndCase) {
    SearchVolume sv;
    Drive d(sv.path);
    Searcher s(d.v());
    auto lines = s.clusters("needle", 100, 2, AdvanceMode::NextInFat);
    EXPECT_EQ(lines, (std::vector<std::string>{"Searching for: \"needle\"",
                                               "Found at hex offset 01FE in cluster 100 and into start of cluster 101",
                                               "Clusters searched: 2", "Matches found: 1"}));
    EXPECT_EQ(s.view.statuses, (std::vector<std::string>{"Cluster 100", "Cluster 101"}));
    // Without matching across cluster borders, the split needle is not found.
    lines = s.clusters("needle", 100, 2, AdvanceMode::NextInFat, false);
    EXPECT_EQ(lines.back(), "Matches found: 0");
    lines = s.clusters("needle", 100, 2, AdvanceMode::NextInFat, true, true, true);
    EXPECT_EQ(lines.back(), "Matches found: 0");  // case-sensitive: "NEEDLE" is not "needle"

    // "aa" in "aaaa": two matches, or one with only the first per cluster.
    lines = s.clusters("aa", 50, 1, AdvanceMode::NextInFat, true, false);
    // The first and last two lines are the heading and the totals, so only the Found lines are
    // compared.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 2),
              (std::vector<std::string>{"Found at hex offset 0000 in cluster 50", "Found at hex offset 0002 in cluster 50"}));

    // "Next in Chain" searches exactly the chain and stops at its end.
    s.view.statuses.clear();
    // The chain 5 -> 6 -> 9 ends after three clusters, well before the 1000 asked for.
    lines = s.clusters("zzzz", 5, 1000, AdvanceMode::NextInChain);
    EXPECT_EQ(s.view.statuses, (std::vector<std::string>{"Cluster 5", "Cluster 6", "Cluster 9"}));
    EXPECT_EQ(lines[lines.size() - 2], "Clusters searched: 3");

    // "Next Unused" passes over every allocated cluster: the marks of 20..29 are never searched.
    s.view.statuses.clear();
    // Cluster 19 is searched as the start, then 20..29 are passed over. The 14 free clusters
    // 30..43 make up the count of 15, and only 30..39 hold the mark.
    lines = s.clusters("mark", 19, 15, AdvanceMode::NextUnused, true, true);
    std::vector<std::string> visited = {"Cluster 19"};
    for (int c = 30; c < 44; ++c) visited.push_back("Cluster " + std::to_string(c));
    EXPECT_EQ(s.view.statuses, visited);
    for (const std::string& l : lines) {
        if (l.rfind("Found", 0) == 0) {
            // 36 is the length of "Found at hex offset 0000 in cluster ", so the rest of the line
            // is the cluster number.
            EXPECT_GE(std::stoll(l.substr(36)), 30) << l;
        }
    }
    EXPECT_EQ(lines[lines.size() - 1], "Matches found: 10");

    // 30000 matches end the search with the Part's message.
    lines = s.clusters("z", 200, 100, AdvanceMode::NextInFat, true, false);
    EXPECT_EQ(lines.back(), "Matches found: 30000");
    EXPECT_EQ(s.port.texts().back(), search::kMatchLimitText);
    EXPECT_EQ(lines.size(), 30000u + 3);

    // The end of the volume ends the search; a pattern longer than a cluster is refused.
    const std::int64_t limit = d.v().Geometry().ClusterLimit;
    // limit - 2 and limit - 1 are the volume's last clusters, so only 2 of the 50 are searched.
    lines = s.clusters("q", limit - 2, 50, AdvanceMode::NextInFat);
    EXPECT_EQ(lines[lines.size() - 2], "Clusters searched: 2");
    // A pattern of 513 bytes is one byte longer than a 512-byte cluster, so the search refuses it
    // before reading.
    s.clusters(std::string(513, 'a'), 2, 1, AdvanceMode::NextInFat);
    EXPECT_EQ(s.port.texts().back(), search::PatternTooLongText(512));
    EXPECT_TRUE(s.port.mainWindowEnabled());
}

TEST(ClusterSearch, UnreadableClustersOnACutImage) {
    SearchVolume sv;
    TempDir dir;
    const std::string cut = dir.path() + "/cut.img";
    // The cut keeps the data area's first 120 clusters, numbered 2..121.
    RunCommand("head -c " + std::to_string(sv.t.dataStart() * 512 + 120 * 512) + " " + Quote(sv.path) + " > " + Quote(cut));
    Drive d(cut);
    // Clusters 2-121 lie inside the image: a read of several clusters that reaches past its end
    // fails, and the clusters inside it are still searched one by one, also the last one.
    for (const std::int64_t first : {100, 121}) {
        Searcher s(d.v());
        const auto lines = s.clusters("needle", first, 50, AdvanceMode::NextInFat);
        EXPECT_EQ(s.port.texts().back(), "Error reading cluster 122");
        // From 100 that is 22 clusters (100..121), and from 121 only one.
        EXPECT_EQ(lines[lines.size() - 2], "Clusters searched: " + std::to_string(122 - first));
        EXPECT_TRUE(s.counts.failed);
    }
    // A first cluster outside the volume fails the same way.
    Searcher far(d.v());
    // A first cluster far past the image gives the read error without searching anything.
    far.clusters("x", 1000000, 1, AdvanceMode::NextInFat);
    EXPECT_EQ(far.port.texts().back(), "Error reading cluster 1000000");
}

TEST(LastSearchResults, LocateGivesTheChosenLinesPlace) {
    SearchVolume sv;
    Drive d(sv.path);
    search::LocatedItem got;
    Searcher s(d.v());
    // locate receives the item chosen in the results dialog, so the test can see where it would
    // jump.
    s.ctx.locate = [&](const search::LocatedItem& item) { got = item; };
    s.port.answerDialog(search::kClusterSearchDialog, [](ui::DialogData& data) {
        auto& c = static_cast<search::ClusterSearchDialogData&>(data);
        c.text = "needle";
        c.firstCluster = 100;
        c.clusters = 2;
        return true;
    });
    s.port.answerDialog(search::kResultsDialog, [&](ui::DialogData& data) {
        auto& r = static_cast<search::ResultsDialogData&>(data);
        EXPECT_EQ(r.results, &s.results);
        // Row 0 is the "Searching for" line, which gives no place and only asks for a found line.
        // Row 1 is the needle at cluster 100, offset 0x1FE.
        EXPECT_EQ(search::LocateRow(*r.results, 0, r.module).message, search::kSelectFoundLine);
        r.located = search::LocateRow(*r.results, 1, r.module).item;
        return true;
    });
    ClusterSearch(s.ctx, s.clusterDialog, 2);
    EXPECT_TRUE(got.isCluster);
    EXPECT_EQ(got.cluster, 100);
    EXPECT_EQ(got.offset, 0x1FEu);
    ASSERT_TRUE(s.results.located());
}

// --- View ---

// A file longer than the internal viewer shows: its start, and the caption says how much of it.
TEST(FileView, InternalViewerSaysWhenItShowsOnlyTheStart) {
    TempDir dir;
    const std::string image = dir.path() + "/big.img";
    const std::string big = dir.path() + "/BIG.BIN";
    {
        std::ofstream f(big, std::ios::binary);
        // Seventeen 1 MiB blocks, each starting with the next letter from 'A', so the letter at a
        // MiB border shows which block it is.
        std::string block(1 << 20, '.');
        for (int i = 0; i < 17; ++i) {
            block[0] = static_cast<char>('A' + i);
            f << block;
        }
    }
    int status = -1;
    // mkfs.fat -C makes a new image file of 40960 one-KiB blocks, and mcopy puts the file in its
    // root.
    RunCommand("mkfs.fat -C -F 16 " + Quote(image) + " 40960 >/dev/null && mcopy -i " + Quote(image) + " " + Quote(big) +
                   " ::BIG.BIN",
               &status);
    ASSERT_EQ(status, 0) << "mkfs.fat and mcopy are needed (apt-get install dosfstools mtools)";
    Drive d(image);
    ScriptedUiPort port;
    FatReadContext read = d.context(port);
    std::vector<std::string> viewers;
    viewers::ViewerChoice choice(viewers, true, port, nullptr);
    FatViewContext ctx{read, choice, nullptr};
    port.answerDialog(viewers::kViewDialog, [](ui::DialogData& data) {
        // Choice 1 is the internal viewer, as the Internal outcome shows.
        static_cast<viewers::ViewDialogData&>(data).choice->choose(1);
        return true;
    });
    std::string caption, shown;
    port.answerDialog(kTextViewDialog, [&](ui::DialogData& data) {
        caption = static_cast<TextViewData&>(data).caption;
        shown = static_cast<TextViewData&>(data).text;
        return true;
    });
    EXPECT_EQ(FileView(ctx, &d.rec("C:\\BIG.BIN")), ViewOutcome::Internal);
    // 17 × 1048576 = 17825792 bytes in all, of which the first 16 MiB are shown.
    EXPECT_EQ(caption, "Viewer - BIG.BIN (first 16384 KB of 17825792 bytes)");
    ASSERT_EQ(shown.size(), std::size_t{16} << 20);
    // The 16th block starts with 'A' + 15, which is 'P', at 15 MiB.
    EXPECT_EQ(shown[std::size_t{15} << 20], 'P');
}

TEST(FileView, RefusalsInternalViewerAndAPrivateCopyForAViewerProgram) {
    Drive d(Fixture("fat16.img"));
    ScriptedUiPort port;
    FatReadContext read = d.context(port);
    std::vector<std::string> viewers;
    viewers::ViewerChoice choice(viewers, true, port, nullptr);
    FatViewContext ctx{read, choice, nullptr};
    // Each refusal adds its own message, in the order of the calls: nothing selected, directory,
    // erased file, volume label.
    EXPECT_EQ(FileView(ctx, nullptr), ViewOutcome::Refused);
    EXPECT_EQ(FileView(ctx, &d.rec("C:\\DOCS")), ViewOutcome::Refused);
    EXPECT_EQ(FileView(ctx, &d.rec("C:\\DOCS\\?ELME.TXT")), ViewOutcome::Refused);
    const TFileInfo* label = nullptr;
    for (const TFileInfo& r : d.v().Files())
        if ((r.attributes & 0x08) && !r.Deleted) label = &r;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(FileView(ctx, label), ViewOutcome::Refused);
    EXPECT_EQ(port.texts(), (std::vector<std::string>{"No file selected", "Cannot view directory",
                                                      "Cannot view erased files", "Cannot view volume label"}));

    const TFileInfo& readme = d.rec("C:\\DOCS\\README.TXT");
    const std::string bytes = RunCommand(Icat() + " " + Quote(d.path) + " " + Inode(d.path, "C:\\DOCS\\README.TXT"));
    // The internal viewer gets the file's bytes.
    port.answerDialog(viewers::kViewDialog, [](ui::DialogData& data) {
        auto& v = static_cast<viewers::ViewDialogData&>(data);
        EXPECT_EQ(v.fileName, "README.TXT");
        v.choice->choose(1);
        return true;
    });
    std::string shown;
    port.answerDialog(kTextViewDialog, [&](ui::DialogData& data) {
        auto& t = static_cast<TextViewData&>(data);
        EXPECT_EQ(t.caption, "Viewer - README.TXT");
        shown = t.text;
        return true;
    });
    EXPECT_EQ(FileView(ctx, &readme), ViewOutcome::Internal);
    EXPECT_EQ(shown, bytes);

    // No default application: the Part's message.
    port.answerDialog(viewers::kViewDialog, [](ui::DialogData& data) {
        // Choice 0 asks for the desktop's default application. With no defaultApplication set,
        // there is none.
        static_cast<viewers::ViewDialogData&>(data).choice->choose(0);
        return true;
    });
    EXPECT_EQ(FileView(ctx, &readme), ViewOutcome::Failed);
    EXPECT_EQ(port.texts().back(), "No default application for this file type");

    // A viewer program gets a private copy (0600 in a folder of 0700) as one argument.
    TempDir dir;
    const std::string script = dir.path() + "/my viewer";
    // The script saves the file it gets and records its mode and the mode of the folder two levels
    // up, then touches done to signal the test.
    std::ofstream(script) << "#!/bin/sh\ncp \"$1\" '" << dir.path() << "/seen'\nstat -c %a \"$1\" > '" << dir.path()
                          << "/mode'\nstat -c %a \"$(dirname \"$(dirname \"$1\")\")\" >> '" << dir.path()
                          << "/mode'\ntouch '" << dir.path() << "/done'\n";
    ::chmod(script.c_str(), 0755);
    viewers.push_back("Mine=" + script);
    port.answerDialog(viewers::kViewDialog, [](ui::DialogData& data) {
        // Choice 2 is the first viewer program in the list.
        static_cast<viewers::ViewDialogData&>(data).choice->choose(2);
        return true;
    });
    EXPECT_EQ(FileView(ctx, &readme), ViewOutcome::Started);
    // The viewer runs on its own, so the test polls for done for up to 500 × 10 ms.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir.path() + "/done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(dir.path() + "/seen"), bytes);
    EXPECT_EQ(ReadFile(dir.path() + "/mode"), "600\n700\n");
    // Removing the private folder must take the copy with it.
    const std::string folder = platform::PrivateTempFolder(nullptr);
    platform::RemovePrivateTempFolder();
    EXPECT_FALSE(std::filesystem::exists(folder));

    // The desktop's default application starts with the file in place of its field code.
    ctx.defaultApplication = [&](const std::string&) {
        return std::optional<viewers::DesktopApplication>({"x.desktop", "'" + script + "' --view %f", script});
    };
    port.answerDialog(viewers::kViewDialog, [](ui::DialogData& data) {
        static_cast<viewers::ViewDialogData&>(data).choice->choose(0);
        return true;
    });
    std::filesystem::remove(dir.path() + "/done");
    EXPECT_EQ(FileView(ctx, &readme), ViewOutcome::Failed);  // the quoted Exec above is malformed
    // A program that cannot start.
    viewers.back() = "Broken=" + dir.path() + "/missing";
    port.answerDialog(viewers::kViewDialog, [](ui::DialogData& data) {
        static_cast<viewers::ViewDialogData&>(data).choice->choose(2);
        return true;
    });
    EXPECT_EQ(FileView(ctx, &readme), ViewOutcome::Failed);
    EXPECT_EQ(port.texts().back(), "Error loading " + dir.path() + "/missing");
}

// A FAT image mounted read-only with fusefat for the test's life.
struct FuseMount {
    // The mount counts only when fusefat exits 0 and the image's DOCS folder appears under the
    // mount point.
    explicit FuseMount(const std::string& image) {
        if (std::system("command -v fusefat >/dev/null") != 0) {
            ADD_FAILURE() << "fusefat is missing (install the fusefat package)";
            return;
        }
        int status = -1;
        RunCommand("fusefat -o ro " + Quote(image) + " " + Quote(dir.path()) + " 2>&1", &status);
        mounted = status == 0 && std::filesystem::exists(dir.path() + "/DOCS");
        EXPECT_TRUE(mounted) << "fusefat could not mount " << image;
    }
    ~FuseMount() {
        // fusermount -u is tried first, and plain umount only when it fails.
        if (mounted) RunCommand("fusermount -u " + Quote(dir.path()) + " 2>/dev/null || umount " + Quote(dir.path()));
    }
    TempDir dir;
    bool mounted = false;
};

TEST(FileSearch, ThroughAMountPointTheLinesOfTheFatChainRead) {
    Drive d(Fixture("fat16.img"));
    FuseMount mount(d.path);
    // A failed mount has already added a failure, so the test only returns.
    if (!mount.mounted) return;
    std::vector<const TFileInfo*> all;
    for (const TFileInfo& r : d.v().Files()) all.push_back(&r);
    Searcher chain(d.v());
    const auto viaChain = chain.files("LINE 00000", false, all);
    Searcher mounted(d.v(), mount.dir.path());
    // Names the mounted file system cannot show (outside the basic plane) are not found there.
    std::vector<std::string> unopened;
    mounted.then = [&](ScriptedUiPort& p) {
        // Up to four OK answers are queued for files the mount cannot open, so the walk carries on
        // past each of them.
        for (int i = 0; i < 4; ++i) p.answer(MessageResult::Ok, "Unable to open ");
    };
    const auto viaMount = mounted.files("LINE 00000", false, all);
    for (const std::string& t : mounted.port.texts())
        if (t.rfind("Unable to open ", 0) == 0) unopened.push_back(t.substr(15, t.find('\r') - 15));
    EXPECT_LE(unopened.size(), 1u);
    std::vector<std::string> expected;
    for (const std::string& l : viaChain) {
        bool skip = false;
        for (const std::string& u : unopened) skip = skip || l.find(" in " + u) != std::string::npos;
        if (l.rfind("Found", 0) == 0 && !skip) expected.push_back(l);
    }
    std::vector<std::string> got;
    for (const std::string& l : viaMount)
        if (l.rfind("Found", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, expected);
    EXPECT_GT(got.size(), 100u);
    // Every file is either searched through the mount or counted as unopened, so the sum equals
    // what the chain read searched.
    EXPECT_EQ(mounted.counts.searched + static_cast<std::int64_t>(unopened.size()), chain.counts.searched);
}

// --- Command line ---

std::string Cli(const std::string& args, int* status) {
    // The config folder is one that does not exist, so no saved settings affect the output. stderr
    // is merged into the captured text.
    return RunCommand("TARNWICK_CONFIG_DIR=/nonexistent-tw-config " + std::string(TW_FAT_CLI) + " " + args + " 2>&1", status);
}

TEST(ReadCli, SearchStatsExitCodesAndMessages) {
    const std::string image = Fixture("fat16.img");
    const std::string before = Md5(image);
    int status = -1;
    std::string out = Cli("--search " + Quote(image) + " --text 'line 0000001' --files 'C:\\DOCS'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.substr(0, out.find('\n')), "Searching for: \"line 0000001\"");
    EXPECT_NE(out.find("Found at hex offset 00000011 in C:\\DOCS\\README.TXT\n"), std::string::npos) << out;
    // This counts the erased entries inside C:\DOCS only.
    EXPECT_NE(out.find("\nErased items skipped: 2\n"), std::string::npos) << out;

    // The text is given as hex bytes, and all matches are reported along the chain from cluster 2.
    out = Cli("--search " + Quote(image) + " --hex '4C 49 4E 45' --clusters --first 2 --count 10 --advance chain --all-matches", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Clusters searched: "), std::string::npos) << out;

    struct Usage {
        std::string args;
        std::string message;
    };
    // The forms of the command line are the parser's (cli_tests); here the program's answer to
    // one of them, and the check only a loaded volume can make (a pattern longer than a cluster).
    const Usage usage[] = {
        {"--search " + Quote(image) + " --text x", "--search needs --files or --clusters"},
        {"--search " + Quote(image) + " --text x --clusters --count 0", "--count needs a count of at least 1"},
        {"--search " + Quote(image) + " --text " + std::string(3000, 'a') + " --clusters", search::PatternTooLongText(2048)},
    };
    for (const Usage& u : usage) {
        out = Cli(u.args, &status);
        EXPECT_EQ(status, 1) << u.args << "\n" << out;
        EXPECT_NE(out.find(u.message), std::string::npos) << u.args << "\n" << out;
        EXPECT_NE(out.find("Usage:"), std::string::npos) << out;
    }
    // The exit codes seen here: 0 for success, 1 for usage errors, 2 for an image that cannot be
    // opened, and 3 for a read error.
    out = Cli("--search /nonexistent.img --text x --clusters", &status);
    EXPECT_EQ(status, 2) << out;
    out = Cli("--search " + Quote(image) + " --text x --clusters --first 99999999", &status);
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(out.find("Error reading cluster 99999999"), std::string::npos) << out;

    out = Cli("--stats " + Quote(image), &status);
    EXPECT_EQ(status, 0) << out;
    LoadedImage img(image);
    // The volume is checked and its first FAT loaded, so that the expected lines come from the
    // same state the --stats command reports.
    ASSERT_EQ(img.volume->CheckDrive('C'), kDriveOk);
    ASSERT_TRUE(img.volume->LoadFat(1));
    std::string want;
    const FatGeometry& g = img.volume->Geometry();
    for (const std::string& l : DriveStatisticsLines(g, g.TotalBytes, DriveFreeBytes(*img.volume, "")))
        want += (l == " " ? "" : l) + "\n";
    EXPECT_EQ(out.substr(0, want.size()), want);
    EXPECT_NE(out.find("\nFAT #2    36 - 67  (32 sectors)\n"), std::string::npos) << out;
    // Neither --search nor --stats may change the image.
    EXPECT_EQ(Md5(image), before);
}

}  // namespace
}  // namespace tw::fat
