// Drive loading and undelete as commands, with scripted answers, on the fixture volumes; and
// `tarnwick-fat --undelete` checked against the originals and The Sleuth Kit's icat.
#include "fat/app/commands/drive_stats.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/undelete.h"
#include "fat/app/tests/test_support.h"
#include "shared/testing/recovery_report_checks.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

namespace tw::fat {
namespace {

using namespace test;
using ui::MessageResult;
using ui::ScriptedUiPort;

LoadDriveResult Load(LoadedImage& img, ScriptedUiPort& port, shared::FatSettings settings = {}) {
    return LoadDriveCommand(*img.volume, port, settings, "C:");
}

// A file whose chain was cut short (its second cluster marked as the end in every FAT copy): the
// load warns once, and the statistics name the file and the cluster its chain ends at.
TEST(LoadDriveCommand, AChainEndingEarlyIsSaidOnceAndInTheStatistics) {
    TempDir dir;
    const std::string image = dir.path() + "/short.img", data = dir.path() + "/LONG.BIN";
    std::ofstream(data, std::ios::binary) << std::string(3 * 1024, 'L');
    int status = -1;
    RunCommand("mkfs.fat -F 16 -s 2 -C " + Quote(image) + " 8192 && mcopy -i " + Quote(image) + " " + Quote(data) + " ::/",
               &status);
    ASSERT_EQ(status, 0) << "mkfs.fat and mcopy make the volume";
    std::int64_t second = 0;
    {
        LoadedImage img(image);
        ScriptedUiPort port;
        ASSERT_EQ(Load(img, port).outcome, LoadOutcome::Loaded);
        EXPECT_TRUE(port.texts().empty());
        const TFileInfo* r = FindRecord(img.volume->Files(), "C:\\LONG.BIN");
        ASSERT_NE(r, nullptr);
        const std::vector<std::int64_t> chain = img.volume->WalkChain(r->FirstCluster);
        ASSERT_EQ(chain.size(), 3u);
        second = chain[1];
        const FatGeometry& g = img.volume->Geometry();
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        for (int copy = 0; copy < g.NumberOfFats; ++copy) {
            f.seekp(std::streamoff((g.ReservedSectors + std::uint64_t(copy) * g.SectorsPerFat) * g.BytesPerSector +
                                   FatEntryOffset(FatKind::Fat16, second)));
            f.write("\xFF\xFF", 2);
        }
        ASSERT_TRUE(f.good());
    }
    LoadedImage img(image);
    ScriptedUiPort port;
    ASSERT_EQ(Load(img, port).outcome, LoadOutcome::Loaded);
    ASSERT_EQ(port.texts().size(), 1u);
    EXPECT_EQ(port.texts()[0], "0 directory cluster(s) could not be read and 1 file chain(s) end before their size: their "
                               "entries or data are missing (see the drive statistics).");
    EXPECT_EQ(port.shown()[0].icon, ui::MessageIcon::Warning);
    const std::vector<std::string> lines = SkippedLines(*img.volume);
    const std::vector<std::string> expected = {" ", "Skipped", " ", "Unreadable clusters: 0",
                                               "Chains ending early: 1 (last clusters " + std::to_string(second) + ")",
                                               "  C:\\LONG.BIN ends at cluster " + std::to_string(second)};
    EXPECT_EQ(lines, expected);
}

TEST(LoadDriveCommand, RefusalsShowTheDriveCheckMessages) {
    TempDir dir;
    const std::string garbage = dir.path() + "/garbage.img", empty = dir.path() + "/empty.img";
    {
        std::ofstream g(garbage, std::ios::binary);
        for (int i = 0; i < 4096; ++i) g.put(static_cast<char>(i * 7));
        std::ofstream e(empty);
    }
    struct Case { std::string image; std::string text; };
    const Case cases[] = {
        {garbage, "Non-FAT file system detected. Run the Tarnwick NTFS Module for NTFS file systems."},
        {empty, "Drive not ready: error accessing volume information."},
    };
    for (const Case& c : cases) {
        LoadedImage img(c.image);
        ScriptedUiPort port;
        EXPECT_EQ(Load(img, port).outcome, LoadOutcome::Failed) << c.image;
        ASSERT_EQ(port.texts().size(), 1u) << c.image;
        EXPECT_EQ(port.texts()[0], c.text);
        EXPECT_EQ(port.shown()[0].icon, ui::MessageIcon::Error);
    }
}

// A failed load keeps the drive check's message and names its cause after it; a cut image loads
// after a warning that gives both sizes.
TEST(LoadDriveCommand, FailedLoadsNameTheirCauseAndACutImageWarns) {
    TempDir dir;
    const std::string small = dir.path() + "/small.img", zeros = dir.path() + "/zeros.img", cut = dir.path() + "/cut.img";
    std::ofstream(small, std::ios::binary) << std::string(100, 'x');
    std::ofstream(zeros, std::ios::binary) << std::string(65536, '\0');
    // The first sector of an NTFS volume: the system ID at byte 3.
    const std::string ntfs = dir.path() + "/ntfs.img";
    std::ofstream(ntfs, std::ios::binary) << std::string("\xEB\x52\x90NTFS    ") + std::string(65536 - 11, '\0');
    const std::string notReady = "Drive not ready: error accessing volume information.\r\r";
    const std::string notFat = "Non-FAT file system detected. Run the Tarnwick NTFS Module for NTFS file systems.\r\r";
    const std::pair<std::string, std::string> cases[] = {
        {dir.path() + "/missing.img", notReady + "\"" + dir.path() + "/missing.img\" does not exist."},
        {dir.path(), notReady + "\"" + dir.path() + "\" is a folder, not a volume image or a block device."},
        {small, notReady + "\"" + small + "\" holds 100 bytes, too few for a boot sector (512 bytes)."},
        {zeros, notFat + "The first sector of \"" + zeros + "\" is not the boot sector of a FAT volume."},
        {ntfs, notFat + "\"" + ntfs + "\" holds an NTFS volume."},
    };
    for (const auto& [path, text] : cases) {
        LoadedImage img(path);
        ScriptedUiPort port;
        EXPECT_EQ(LoadDriveCommand(*img.volume, port, {}, "C:", path).outcome, LoadOutcome::Failed) << path;
        ASSERT_EQ(port.texts().size(), 1u) << path;
        EXPECT_EQ(port.texts()[0], text);
        EXPECT_EQ(port.shown()[0].icon, ui::MessageIcon::Error);
    }

    std::filesystem::copy_file(Fixture("fat16.img"), cut);
    const auto whole = std::filesystem::file_size(cut);
    std::filesystem::resize_file(cut, whole / 2);
    LoadedImage img(cut);
    ScriptedUiPort port;
    EXPECT_EQ(LoadDriveCommand(*img.volume, port, {}, "C:", cut).outcome, LoadOutcome::Loaded);
    ASSERT_FALSE(port.shown().empty());
    EXPECT_EQ(port.shown()[0].icon, ui::MessageIcon::Warning);
    EXPECT_EQ(port.texts()[0], "Drive C: is shorter than its boot sector says.\r\rThe boot sector gives the volume " +
                                   std::to_string(img.volume->Geometry().TotalSectors * 512) + " bytes, but \"" + cut +
                                   "\" holds " + std::to_string(whole / 2) +
                                   " bytes (a cut image?). Files and folders stored past its end cannot be read.");
    // The whole image loads without it.
    LoadedImage full(Fixture("fat16.img"));
    ScriptedUiPort quiet;
    EXPECT_EQ(LoadDriveCommand(*full.volume, quiet, {}, "C:", Fixture("fat16.img")).outcome, LoadOutcome::Loaded);
    EXPECT_TRUE(quiet.shown().empty());
}

TEST(LoadDriveCommand, FatCopyChoiceProgressAndCancel) {
    LoadedImage img(Fixture("fat16.img"));
    shared::FatSettings ask;
    ask.FATSelect = 1;
    {
        ScriptedUiPort port;
        int offered = 0;
        port.answerDialog(kFatPickDialog, [&](ui::DialogData& d) {
            auto& pick = static_cast<FatPickData&>(d);
            offered = pick.count;
            pick.chosen = 2;
            return true;
        });
        const LoadDriveResult r = Load(img, port, ask);
        EXPECT_EQ(r.outcome, LoadOutcome::Loaded);
        EXPECT_EQ(r.fatCopy, 2);
        EXPECT_EQ(offered, 2);
        EXPECT_TRUE(port.mainWindowEnabled());
        const auto log = port.progressLog();
        const std::string all = [&] { std::string s; for (auto& l : log) s += l + "\n"; return s; }();
        EXPECT_NE(all.find("Loading FAT For Drive C:"), std::string::npos) << all;
        EXPECT_NE(all.find("Loading Directory Tree For Drive C:"), std::string::npos) << all;
        EXPECT_GT(img.volume->Files().size(), 60u);
    }
    {
        ScriptedUiPort port;
        port.answerDialog(kFatPickDialog, [](ui::DialogData&) { return false; });
        EXPECT_EQ(Load(img, port, ask).outcome, LoadOutcome::Cancelled);
    }
    {
        // No question with the setting off.
        ScriptedUiPort port;
        EXPECT_EQ(Load(img, port).fatCopy, 1);
        EXPECT_TRUE(port.allAnswered());
    }
    {
        ScriptedUiPort port;
        port.cancelAfter(3);
        EXPECT_EQ(Load(img, port).outcome, LoadOutcome::Cancelled);
        EXPECT_TRUE(port.mainWindowEnabled());
    }
}

class UndeleteOnFat12 : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptedUiPort loader;
        ASSERT_EQ(Load(img, loader).outcome, LoadOutcome::Loaded);
        settings.UnDeleteDir = out.path() + "/";
    }
    const TFileInfo* rec(const std::string& full) {
        const TFileInfo* r = FindRecord(img.volume->Files(), full);
        EXPECT_NE(r, nullptr) << full;
        return r;
    }
    UndeleteOutcome run(std::vector<const TFileInfo*> sel, std::string subject = "subject") {
        UndeleteContext ctx{*img.volume, port, settings, mount, nullptr, nullptr, nullptr};
        return FileUndelete(ctx, sel, subject);
    }
    LoadedImage img{Fixture("fat12.img")};
    ScriptedUiPort port;
    shared::FatSettings settings;
    TempDir out;
    std::string mount;
};

TEST_F(UndeleteOnFat12, GuardsStopBeforeAnyQuestion) {
    const TFileInfo* live = rec("C:\\HELLO.TXT");
    const TFileInfo* dir = rec("C:\\Old Project");
    const TFileInfo* del = rec("C:\\?HORTDEL.TXT");
    const TFileInfo* reused = rec("C:\\DOCS\\?ELME.TXT");  // its cluster went to a later file
    struct Case { std::vector<const TFileInfo*> sel; std::string subject; std::string text; ui::MessageIcon icon; };
    const Case cases[] = {
        {{}, "x", "No file selected", ui::MessageIcon::Error},
        {{del}, "", "No file selected", ui::MessageIcon::Error},
        {{del, live}, "x", "C:\\HELLO.TXT\r\rSelected item is not a deleted file.", ui::MessageIcon::Error},
        {{dir, live}, "x", "Directory selected: C:\\Old Project\r\rOnly files can be undeleted.", ui::MessageIcon::Error},
        {{del, reused}, "x",
         "C:\\DOCS\\?ELME.TXT\r\rThe starting cluster (37) for this file is already being used by another file and "
         "thus recovery is no longer possible.",
         ui::MessageIcon::Information},
    };
    for (const Case& c : cases) {
        ScriptedUiPort p;
        UndeleteContext ctx{*img.volume, p, settings, mount, nullptr, nullptr, nullptr};
        const UndeleteOutcome o = FileUndelete(ctx, c.sel, c.subject);
        ASSERT_EQ(p.shown().size(), 1u) << c.text;
        EXPECT_EQ(p.shown()[0].text, c.text);
        EXPECT_EQ(p.shown()[0].icon, c.icon);
        EXPECT_FALSE(o.summaryShown);
    }
    // Without a loaded drive.
    img.volume->Reset();
    ScriptedUiPort p;
    UndeleteContext ctx{*img.volume, p, settings, mount, nullptr, nullptr, nullptr};
    FileUndelete(ctx, {}, "");
    EXPECT_EQ(p.texts(), std::vector<std::string>{kNoDriveSelected});
}

TEST_F(UndeleteOnFat12, SingleFileEqualsOriginalAndTipIsShownOnce) {
    const TFileInfo* del = rec("C:\\?HORTDEL.TXT");
    port.answerTip(true).answerSaveFile(out.path() + "/single.txt");
    const UndeleteOutcome o = run({del});
    EXPECT_EQ(port.lastFileChoice().fileName, "xHORTDEL.TXT");
    EXPECT_EQ(port.lastFileChoice().title, "Save to target file");
    EXPECT_EQ(port.lastFileChoice().folder, out.path() + "/");
    EXPECT_EQ(o.recovered, 1);
    EXPECT_EQ(ReadFile(out.path() + "/single.txt"), ReadFile(Original("fat12", "SHORTDEL.TXT")));
    EXPECT_EQ(port.texts().back(), "Files recovered: 1");
    EXPECT_TRUE(settings.DisableUneraseTip);
    const auto log = port.progressLog();
    EXPECT_FALSE(log.empty());
    // The next run asks no tip; Cancel in the save dialog ends silently.
    ScriptedUiPort again;
    again.answerSaveFile(std::nullopt);
    UndeleteContext ctx{*img.volume, again, settings, mount, nullptr, nullptr, nullptr};
    EXPECT_FALSE(FileUndelete(ctx, {del}, "s").summaryShown);
    EXPECT_TRUE(again.allAnswered());
    EXPECT_EQ(again.shown().size(), 1u);  // the save dialog only
}

// A target that cannot be made says why, as the system gives it.
TEST_F(UndeleteOnFat12, ATargetThatCannotBeMadeNamesTheReason) {
    settings.DisableUneraseTip = true;
    std::ofstream(out.path() + "/plain") << "a file, not a folder";
    struct Case { std::string target; std::string reason; };
    const Case cases[] = {
        {out.path() + "/missing/x.txt", "No such file or directory."},
        {out.path() + "/plain/x.txt", "Not a directory."},
    };
    for (const Case& c : cases) {
        ScriptedUiPort p;
        p.answerSaveFile(c.target);
        UndeleteContext ctx{*img.volume, p, settings, mount, nullptr, nullptr, nullptr};
        FileUndelete(ctx, {rec("C:\\?HORTDEL.TXT")}, "subject");
        ASSERT_GE(p.shown().size(), 2u);
        EXPECT_EQ(p.shown()[1].text, "Error creating " + c.target + "\r\r" + c.reason);
    }
}

TEST_F(UndeleteOnFat12, MultiFileOverwriteQuestionSkipAndCancel) {
    settings.DisableUneraseTip = true;
    const TFileInfo* a = rec("C:\\?HORTDEL.TXT");
    const TFileInfo* b = rec("C:\\Old Project\\?UDGET.XLS");
    std::ofstream(out.path() + "/xHORTDEL.TXT") << "older";
    port.answerFolder(out.path())
        .answer(MessageResult::No, out.path() + "/xHORTDEL.TXT already exists. Overwrite it?");
    UndeleteOutcome o = run({a, b});
    EXPECT_EQ(o.recovered, 1);
    EXPECT_EQ(o.skipped, 1);
    // BUDGET.XLS was written in two pieces around a live file: the copy is right, but the walk
    // passed over that file's cluster, so it is not sure.
    EXPECT_EQ(port.texts().back(), "Files recovered: 1\rFiles skipped: 1\rFiles that may be wrong: 1\r\r"
                                   "C:\\Old Project\\?UDGET.XLS recovered, may be wrong: cluster 88 belongs to "
                                   "C:\\MANYDIR\\member file number 34.txt");
    EXPECT_EQ(port.shown().back().icon, ui::MessageIcon::Warning);
    EXPECT_EQ(ReadFile(out.path() + "/xHORTDEL.TXT"), "older");
    EXPECT_EQ(ReadFile(out.path() + "/xUDGET.XLS"), ReadFile(Original("fat12", "Old Project/BUDGET.XLS")));

    // Yes overwrites; Cancel stops the run, which the summary calls aborted.
    ScriptedUiPort p2;
    p2.answerFolder(out.path()).answer(MessageResult::Yes).answer(MessageResult::Cancel);
    UndeleteContext ctx{*img.volume, p2, settings, mount, nullptr, nullptr, nullptr};
    o = FileUndelete(ctx, {a, b}, "s");
    EXPECT_EQ(o.recovered, 1);
    EXPECT_EQ(p2.texts().back(), "Undelete aborted\r\rFiles recovered: 1");
    EXPECT_EQ(ReadFile(out.path() + "/xHORTDEL.TXT"), ReadFile(Original("fat12", "SHORTDEL.TXT")));
}

// After the summary the window offers the recovery report: saved as DFXML or JSON, it names each
// file once with the digests of the bytes written; declined, it writes nothing.
TEST_F(UndeleteOnFat12, TheSummaryOffersTheRecoveryReport) {
    settings.DisableUneraseTip = true;
    const std::vector<const TFileInfo*> sel = {rec("C:\\?HORTDEL.TXT"), rec("C:\\Old Project\\?UDGET.XLS")};
    const std::map<std::string, std::string> expected = {
        {"C:\\?HORTDEL.TXT", "recovered " + std::to_string(sel[0]->Size) + " same"},
        {"C:\\Old Project\\?UDGET.XLS", "recovered " + std::to_string(sel[1]->Size) + " same"},
    };
    for (const std::string ext : {".xml", ".json"}) {
        TempDir to;
        ScriptedUiPort p;
        const std::string report = to.path() + "/report" + ext;
        p.answerFolder(to.path()).answerOffer(0).answerSaveFile(report).answerOffer(std::nullopt);
        UndeleteContext ctx{*img.volume, p, settings, mount, nullptr, nullptr, nullptr};
        EXPECT_EQ(FileUndelete(ctx, sel, "s").recovered, 2);
        EXPECT_TRUE(p.allAnswered());
        EXPECT_EQ(p.lastFileChoice().folder, to.path() + "/");
        EXPECT_TRUE(std::regex_match(p.lastFileChoice().fileName, std::regex("recovery-[0-9]{14}\\.xml")))
            << p.lastFileChoice().fileName;
        EXPECT_EQ(testing::ReportedFiles(report), expected) << ext;
    }
    // Declined: the folder holds the recovered files only.
    TempDir to;
    ScriptedUiPort p;
    p.answerFolder(to.path()).answerOffer(std::nullopt);
    UndeleteContext ctx{*img.volume, p, settings, mount, nullptr, nullptr, nullptr};
    EXPECT_EQ(FileUndelete(ctx, sel, "s").recovered, 2);
    EXPECT_TRUE(p.allAnswered());
    EXPECT_EQ(RunCommand("ls " + Quote(to.path())), "xHORTDEL.TXT\nxUDGET.XLS\n");
    // Cancelled before anything was copied: no offer, its queued answer stays unused.
    ScriptedUiPort none;
    none.answerFolder(std::nullopt).answerOffer(0);
    UndeleteContext again{*img.volume, none, settings, mount, nullptr, nullptr, nullptr};
    FileUndelete(again, sel, "s");
    EXPECT_FALSE(none.allAnswered());
}

TEST_F(UndeleteOnFat12, CancelEndOfFatAndReloadHint) {
    settings.DisableUneraseTip = true;
    const FatGeometry& g = img.volume->Geometry();
    // A copy of a deleted record moved to the last cluster: 1 cluster fits, 3 do not.
    TFileInfo fits = *rec("C:\\?HORTDEL.TXT");
    fits.FirstCluster = static_cast<std::uint32_t>(g.ClusterLimit - 1);
    ASSERT_EQ(img.volume->NextCluster(fits.FirstCluster), 0);
    fits.ClusterReused = false;
    fits.Size = g.BytesPerCluster;
    TFileInfo tooBig = fits;
    tooBig.Size = 3 * g.BytesPerCluster;
    {
        ScriptedUiPort p;
        p.answerSaveFile(out.path() + "/end.bin");
        mount = out.path();  // the target lies on the loaded drive
        UndeleteContext ctx{*img.volume, p, settings, mount, nullptr, nullptr, nullptr};
        EXPECT_EQ(FileUndelete(ctx, {&fits}, "s").recovered, 1);
        EXPECT_EQ(p.texts().back(), "Files recovered: 1\r\rReload drive to see updated files");
        mount.clear();
    }
    {
        ScriptedUiPort p;
        p.answerSaveFile(out.path() + "/partial.bin");
        UndeleteContext ctx{*img.volume, p, settings, mount, nullptr, nullptr, nullptr};
        EXPECT_EQ(FileUndelete(ctx, {&tooBig}, "s").recovered, 0);
        const auto t = p.texts();
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[t.size() - 2], "End of FAT reached");
        EXPECT_EQ(t.back(), "Undelete aborted\r\rFiles recovered: 0");
        EXPECT_EQ(ReadFile(out.path() + "/partial.bin").size(), g.BytesPerCluster);
    }
    {
        ScriptedUiPort p;
        p.answerSaveFile(out.path() + "/cancelled.bin");
        p.cancelAfter(1);
        UndeleteContext ctx{*img.volume, p, settings, mount, nullptr, nullptr, nullptr};
        EXPECT_EQ(FileUndelete(ctx, {rec("C:\\Old Project\\?UDGET.XLS")}, "s").recovered, 0);
        EXPECT_EQ(p.texts().back(), "Undelete aborted\r\rFiles recovered: 0");
        EXPECT_TRUE(p.mainWindowEnabled());
    }
}

TEST(UndeleteStartCluster, NtFamilyChoiceOnFat32) {
    TempDir dir, out;
    std::uint32_t recorded = 0;
    const std::string image = NtPatchedFat32Copy(dir, "C:\\High Clusters\\?IGHDEL.TXT", &recorded);
    LoadedImage img(image);
    ScriptedUiPort loader;
    ASSERT_EQ(Load(img, loader).outcome, LoadOutcome::Loaded);
    const TFileInfo* r = FindRecord(img.volume->Files(), "C:\\High Clusters\\?IGHDEL.TXT");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->FirstCluster, recorded);
    const std::int64_t limit = img.volume->Geometry().ClusterLimit;
    shared::FatSettings settings;
    settings.DisableUneraseTip = true;
    std::vector<std::int64_t> shownClusters;

    // The list holds every cluster with the same low word; the second is the true one.
    ScriptedUiPort port;
    std::vector<std::int64_t> offered;
    port.answerSaveFile(out.path() + "/high.txt").answerDialog(kClusterStartDialog, [&](ui::DialogData& d) {
        auto& data = static_cast<ClusterStartData&>(d);
        offered = data.candidates;
        data.chosen = 1;
        return true;
    });
    UndeleteContext ctx{*img.volume, port, settings, "", [&](std::int64_t c) { shownClusters.push_back(c); },
                        nullptr, nullptr};
    EXPECT_EQ(FileUndelete(ctx, {r}, "s").recovered, 1);
    std::vector<std::int64_t> expect;
    for (std::int64_t c = recorded; c < limit; c += 65536) expect.push_back(c);
    EXPECT_EQ(offered, expect);
    EXPECT_EQ(ReadFile(out.path() + "/high.txt"), ReadFile(Original("fat32", "High Clusters/HIGHDEL.TXT")));

    // The recorded cluster lies in a live file: choosing it stops the run.
    ScriptedUiPort p2;
    p2.answerSaveFile(out.path() + "/wrong.txt").answerDialog(kClusterStartDialog, [](ui::DialogData&) { return true; });
    UndeleteContext ctx2{*img.volume, p2, settings, "", nullptr, nullptr, nullptr};
    EXPECT_EQ(FileUndelete(ctx2, {r}, "s").recovered, 0);
    const auto t = p2.texts();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], "C:\\High Clusters\\?IGHDEL.TXT\r\rThe starting cluster (" + std::to_string(recorded) +
                                   ") for this file is already being used by another file and thus recovery is no "
                                   "longer possible.");
    EXPECT_EQ(t.back(), "Undelete aborted\r\rFiles recovered: 0");

    // With the rule off the recorded cluster is taken at its word and refused up front.
    settings.NtFamilyStartCluster = false;
    ScriptedUiPort p3;
    UndeleteContext ctx3{*img.volume, p3, settings, "", nullptr, nullptr, nullptr};
    FileUndelete(ctx3, {r}, "s");
    ASSERT_EQ(p3.shown().size(), 1u);
    EXPECT_EQ(p3.shown()[0].icon, ui::MessageIcon::Information);
    EXPECT_EQ(p3.shown()[0].text, t[t.size() - 2]);
}

// --- tarnwick-fat --undelete ---

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Cli(const std::string& args, int* status) {
    return RunCommand("TARNWICK_CONFIG_DIR=/nonexistent-tw-config " + std::string(TW_FAT_CLI) + " " + args + " 2>&1", status);
}

// The command line says the same as the window: the message with its cause, exit status 2; a cut
// image is listed whole with the warning on standard error, exit status 0.
TEST(ListCli, FailedLoadCauseAndCutImageWarning) {
    TempDir dir;
    int status = -1;
    std::string out = Cli("--list " + Quote(dir.path() + "/missing.img"), &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, "Drive not ready: error accessing volume information.\n\n\"" + dir.path() +
                       "/missing.img\" does not exist.\n");
    const std::string cut = dir.path() + "/cut.img";
    std::filesystem::copy_file(Fixture("fat16.img"), cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    const std::string listed = RunCommand(std::string(TW_FAT_CLI) + " --list " + Quote(cut) + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(listed, RunCommand(std::string(TW_FAT_CLI) + " --list " + Quote(Fixture("fat16.img"))));
    const std::string warned = RunCommand(std::string(TW_FAT_CLI) + " --list " + Quote(cut) + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warned.rfind("Warning: Drive C: is shorter than its boot sector says.\n\nThe boot sector gives the volume ", 0), 0u)
        << warned;
    EXPECT_NE(warned.find("\"" + cut + "\" holds " + std::to_string(std::filesystem::file_size(cut)) + " bytes"),
              std::string::npos)
        << warned;
}

TEST(UndeleteCli, EveryDeletedFileEqualsOriginalAndIcat) {
    const std::string icat = Icat();
    struct Case { const char* image; int recovered; int failed; int doubtful; };
    // On FAT12 and FAT16 the first clusters of three deleted files went to later files; the walk
    // of a deleted file written around live files passes over their clusters, which is said.
    const Case cases[] = {{"fat12", 7, 3, 2}, {"fat16", 7, 3, 0}, {"fat32", 12, 0, 0}};
    for (const Case& c : cases) {
        TempDir out;
        const std::string image = Fixture(std::string(c.image) + ".img");
        int status = -1;
        const std::string text = Cli("--undelete " + Quote(image) + " --out " + Quote(out.path()), &status);
        EXPECT_EQ(status, c.failed || c.doubtful ? 3 : 0) << text;
        EXPECT_NE(text.find("Files recovered: " + std::to_string(c.recovered) + "\n"), std::string::npos) << text;
        const std::string doubtLine = "Files recovered that may be wrong: " + std::to_string(c.doubtful) + "\n";
        EXPECT_EQ(text.find(doubtLine) != std::string::npos, c.doubtful > 0) << text;
        if (c.failed) {
            EXPECT_NE(text.find("Files not recovered: " + std::to_string(c.failed) + "\n"), std::string::npos);
        }
        // Recovered files by lower-case name (the two readers differ in the case of short names).
        std::map<std::string, std::string> recovered;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("recovered: ", 0) != 0 && line.rfind("recovered, may be wrong: ", 0) != 0) continue;
            const std::string target = line.substr(line.find(" -> ") + 4, line.rfind(" (") - line.find(" -> ") - 4);
            recovered[Lower(target.substr(target.rfind('/') + 1))] = target;
        }
        EXPECT_EQ(recovered.size(), static_cast<std::size_t>(c.recovered));
        // Each deleted file that fls lists, read by icat from its inode, against ours.
        std::istringstream fls(RunCommand("fls -r -d -p " + Quote(image)));
        int compared = 0;
        for (std::string line; std::getline(fls, line);) {
            if (line.rfind("r/r * ", 0) != 0) continue;
            const std::string inode = line.substr(6, line.find(':') - 6);
            const std::string path = line.substr(line.find('\t') + 1);
            std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
            if (!base.empty() && base[0] == '_') base[0] = 'x';  // the lost first character
            auto it = recovered.find(Lower(base));
            if (it == recovered.end()) continue;
            EXPECT_EQ(ReadFile(it->second), RunCommand(icat + " " + Quote(image) + " " + inode)) << c.image << " " << path;
            ++compared;
        }
        EXPECT_EQ(compared, c.recovered) << c.image;
        EXPECT_EQ(ReadFile(out.path() + "/xHORTDEL.TXT"), ReadFile(Original(c.image, "SHORTDEL.TXT"))) << c.image;
        EXPECT_EQ(ReadFile(out.path() + "/xUDGET.XLS"), ReadFile(Original(c.image, "Old Project/BUDGET.XLS"))) << c.image;
    }
}

// The report is part of the result: one that cannot be written is a failure. A volume that does
// not load leaves no output folder behind.
TEST(UndeleteCli, ReportThatCannotBeWrittenAndOutputFolderOfAFailedLoad) {
    TempDir out;
    int status = -1;
    const std::string image = Quote(Fixture("fat16.img"));
    Cli("--undelete " + image + " --out " + Quote(out.path() + "/full") + " 'C:\\?HORTDEL.TXT' >/dev/full", &status);
    EXPECT_EQ(status, 3);
    const std::string garbage = out.path() + "/garbage.img";
    std::ofstream(garbage) << std::string(4096, 'x');
    Cli("--undelete " + Quote(garbage) + " --out " + Quote(out.path() + "/made"), &status);
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(std::filesystem::exists(out.path() + "/made")) << "--out was made for a volume that did not load";
    Cli("--list " + image + " >/dev/full", &status);
    EXPECT_EQ(status, 3);
}

TEST(UndeleteCli, NamedPathsAndFailures) {
    TempDir out;
    int status = -1;
    const std::string image = Quote(Fixture("fat16.img"));
    std::string text = Cli("--undelete " + image + " --out " + Quote(out.path()) +
                               " 'C:\\?HORTDEL.TXT' '/MANYDIR/member file number 07.txt'", &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("Files recovered: 2\n"), std::string::npos) << text;
    EXPECT_EQ(ReadFile(out.path() + "/xHORTDEL.TXT"), ReadFile(Original("fat16", "SHORTDEL.TXT")));
    // The same again gets a new name beside the first one.
    Cli("--undelete " + image + " --out " + Quote(out.path()) + " 'C:\\?HORTDEL.TXT'", &status);
    EXPECT_EQ(ReadFile(out.path() + "/xHORTDEL (2).TXT"), ReadFile(Original("fat16", "SHORTDEL.TXT")));

    text = Cli("--undelete " + image + " --out " + Quote(out.path()) + " 'C:\\HELLO.TXT' 'C:\\NOPE.TXT'", &status);
    EXPECT_EQ(status, 3) << text;
    EXPECT_NE(text.find("not found: C:\\NOPE.TXT"), std::string::npos) << text;
    EXPECT_NE(text.find("failed: C:\\HELLO.TXT: Selected item is not a deleted file."), std::string::npos) << text;
    text = Cli("--undelete " + image, &status);
    EXPECT_EQ(status, 1) << text;

    // A missing output folder is made; a file in its place is refused before anything is read.
    const std::string nested = out.path() + "/new/inner";
    text = Cli("--undelete " + image + " --out " + Quote(nested) + " 'C:\\?HORTDEL.TXT'", &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(ReadFile(nested + "/xHORTDEL.TXT"), ReadFile(Original("fat16", "SHORTDEL.TXT")));
    text = Cli("--undelete " + image + " --out " + Quote(nested + "/xHORTDEL.TXT"), &status);
    EXPECT_EQ(status, 1) << text;
    EXPECT_NE(text.find("cannot use the output folder"), std::string::npos) << text;
}

TEST(UndeleteCli, StartClusterRuleTakesTheFirstFreeCandidate) {
    TempDir dir, out;
    std::uint32_t recorded = 0;
    const std::string image = NtPatchedFat32Copy(dir, "C:\\High Clusters\\?IGHDEL.TXT", &recorded);
    int status = -1;
    const std::string text =
        Cli("--undelete " + Quote(image) + " --out " + Quote(out.path()) + " 'C:\\High Clusters\\?IGHDEL.TXT'", &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("from cluster " + std::to_string(recorded + 65536)), std::string::npos) << text;
    EXPECT_EQ(ReadFile(out.path() + "/xIGHDEL.TXT"), ReadFile(Original("fat32", "High Clusters/HIGHDEL.TXT")));
}

// A FAT12 volume of 512-byte clusters that mtools fills first fit: ALPHA (2 clusters), BRAVO (2),
// CHARLIE (2); BRAVO deleted; DELTA (4) then fills BRAVO's gap and goes on behind CHARLIE, so it is
// fragmented around CHARLIE. `deleted` are then deleted with mdel. The originals stay in `dir`.
std::string FragmentedVolume(const TempDir& dir, const std::string& deleted) {
    const std::string image = dir.path() + "/frag.img";
    std::string make = "cd " + Quote(dir.path()) + " && ";
    for (auto [name, clusters] : {std::pair{"ALPHA", 2}, {"BRAVO", 2}, {"CHARLIE", 2}, {"DELTA", 4}})
        make += "head -c " + std::to_string(clusters * 512) + " /dev/urandom > " + name + ".BIN && ";
    make += "mkfs.fat -F 12 -s 1 -C frag.img 1024 >/dev/null && mcopy -i frag.img ALPHA.BIN BRAVO.BIN CHARLIE.BIN ::/ && "
            "mdel -i frag.img ::/BRAVO.BIN && mcopy -i frag.img DELTA.BIN ::/ && mdel -i frag.img " + deleted;
    int status = -1;
    RunCommand(make, &status);
    EXPECT_EQ(status, 0) << "mkfs.fat, mcopy and mdel make the fragmented volume (dosfstools, mtools)";
    return image;
}

// Taking the following free clusters is right for a file stored in one piece; where the walk runs
// into another file's cluster the copy is still made by that rule, but said to be doubtful, in the
// window's summary and on the command line's line, summary and exit status. icat (which follows the
// same rule) agrees byte for byte, so only the report changes.
TEST(UndeleteHonesty, AWalkIntoAnotherFilesClusterIsSaid) {
    struct Case {
        const char* deleted;  // mdel arguments
        const char* target;   // the deleted file recovered
        const char* original;
        bool sameBytes;       // whether the rule happens to give the file's own bytes
        const char* doubt;    // the cluster named (as sectors count from cluster 2 here), empty: none
    };
    // Data starts at sector 45 = cluster 2: ALPHA 2-3, DELTA 4-5 and 8-9, CHARLIE 6-7.
    const Case cases[] = {
        {"::/DELTA.BIN", "C:\\?ELTA.BIN", "DELTA.BIN", true, "cluster 6 belongs to C:\\CHARLIE.BIN"},
        {"::/CHARLIE.BIN ::/DELTA.BIN", "C:\\?ELTA.BIN", "DELTA.BIN", false, "cluster 6 belongs to deleted C:\\?HARLIE.BIN"},
        {"::/CHARLIE.BIN ::/DELTA.BIN", "C:\\?HARLIE.BIN", "CHARLIE.BIN", true, ""},
        {"::/ALPHA.BIN", "C:\\?LPHA.BIN", "ALPHA.BIN", true, ""},
    };
    const std::string icat = Icat();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.deleted) + " " + c.target);
        TempDir dir, out;
        const std::string image = FragmentedVolume(dir, c.deleted);
        const std::string original = ReadFile(dir.path() + "/" + c.original);
        const std::string doubtful = std::string(c.target) + " recovered, may be wrong: " + c.doubt;

        // The window: the summary names the file and the cluster, with a warning icon.
        {
            LoadedImage img(image);
            ScriptedUiPort loader;
            ASSERT_EQ(Load(img, loader).outcome, LoadOutcome::Loaded);
            const TFileInfo* r = FindRecord(img.volume->Files(), c.target);
            ASSERT_NE(r, nullptr);
            shared::FatSettings settings;
            settings.DisableUneraseTip = true;
            ScriptedUiPort port;
            port.answerSaveFile(out.path() + "/window.bin");
            std::string mount;
            UndeleteContext ctx{*img.volume, port, settings, mount, nullptr, nullptr, nullptr};
            const UndeleteOutcome o = FileUndelete(ctx, {r}, "subject");
            EXPECT_EQ(o.recovered, 1);
            EXPECT_EQ(ReadFile(out.path() + "/window.bin") == original, c.sameBytes);
            if (*c.doubt) {
                EXPECT_EQ(o.doubtful, std::vector<std::string>{doubtful});
                EXPECT_EQ(port.shown().back().text, "Files recovered: 1\rFiles that may be wrong: 1\r\r" + doubtful);
                EXPECT_EQ(port.shown().back().icon, ui::MessageIcon::Warning);
            } else {
                EXPECT_TRUE(o.doubtful.empty());
                EXPECT_EQ(port.shown().back().text, "Files recovered: 1");
            }
        }

        // The command line: the line says so and the exit status is 3.
        int status = -1;
        const std::string text = Cli("--undelete " + Quote(image) + " --out " + Quote(out.path() + "/cli") + " " + Quote(c.target), &status);
        const std::string target = out.path() + "/cli/x" + std::string(c.target).substr(4);
        EXPECT_EQ(ReadFile(target) == original, c.sameBytes);
        std::istringstream fls(RunCommand("fls -d " + Quote(image)));
        int compared = 0;
        for (std::string line; std::getline(fls, line);) {
            if (line.find(std::string(c.original).substr(1)) == std::string::npos) continue;
            EXPECT_EQ(ReadFile(target), RunCommand(icat + " " + Quote(image) + " " + line.substr(6, line.find(':') - 6)));
            ++compared;
        }
        EXPECT_EQ(compared, 1) << "fls lists the deleted file once";
        if (*c.doubt) {
            EXPECT_EQ(status, 3) << text;
            EXPECT_NE(text.find("recovered, may be wrong: " + std::string(c.target) + " -> " + target + " (" +
                                std::to_string(original.size()) + " bytes from cluster "),
                      std::string::npos) << text;
            EXPECT_NE(text.find("): " + std::string(c.doubt) + "\n"), std::string::npos) << text;
            EXPECT_NE(text.find("Files recovered: 1\nFiles recovered that may be wrong: 1\n"), std::string::npos) << text;
        } else {
            EXPECT_EQ(status, 0) << text;
            EXPECT_EQ(text.find("may be wrong"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace tw::fat
