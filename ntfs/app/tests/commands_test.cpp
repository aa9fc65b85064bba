// The commands of the NTFS window run headless with scripted answers: undelete (single and
// several files, and the command line), attribute copy, the refusal of files whose clusters are
// in use again, and the two reports. Recovered bytes are checked against The Sleuth Kit's icat and
// against the originals the fixture script kept.
#include "app_test_support.h"

#include "ntfs/app/commands/undelete_batch.h"
#include "ntfs/app/commands/load_drive.h"
#include "ntfs/app/commands/reports.h"
#include "ntfs/app/commands/undelete.h"
#include "shared/testing/recovery_report_checks.h"
#include "shared/testing/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace tw::ntfs {
namespace {

using namespace apptest;
using tw::ui::MessageResult;
using tw::ui::ScriptedUiPort;

// Each instance runs once per image path of the instantiation below. A failed assertion in SetUp
// keeps the test body from running, so an image is never judged without icat present.
class ImageTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_TRUE(haveTool("icat")) << "icat is missing: apt-get install sleuthkit";
    }
};

// Every deleted file that undelete accepts comes out with exactly the bytes The Sleuth Kit reads
// for its record (tsk_recover for all of them in one run; icat for a path that is not unique);
// every refused one is refused for a reason the checks name.
TEST_P(ImageTest, AcceptedDeletedFilesMatchTheSleuthKit) {
    const std::string image = GetParam();
    TW_REQUIRE_SHARED_DATA_FOR(image);
    // The Sleuth Kit's tsk_recover is needed only here; the other tests of this file rely on icat
    // or on the kept originals.
    ASSERT_TRUE(haveTool("tsk_recover")) << "tsk_recover is missing: apt-get install sleuthkit";
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded) << image;
    const std::string out = scratch("accepted");
    const std::string tsk = scratch("tsk");
    // tsk_recover writes every deleted file it can rebuild into `tsk`, laid out by path below the
    // root, in one pass; its exit status and output are not checked, since the files themselves
    // are compared below.
    run("tsk_recover '" + image + "' '" + tsk + "' >/dev/null 2>&1");
    const auto& infos = img.model->FileInfoList();
    // Counts each full path ("C:\\dir\\name") over every entry, live or deleted. A path that
    // occurs more than once cannot be matched to one file of tsk_recover's tree, so such entries
    // fall back to icat by record number.
    std::map<std::string, int> pathCount;
    for (const tfileinfo& e : infos) ++pathCount[img.model->Path(e) + std::string(img.model->Name(e))];
    int accepted = 0;
    // Several entries can name the same record. insert().second is false for a repeat, so each
    // record is recovered at most once; being last in the condition, it marks a record only after
    // the other tests let it through.
    std::set<std::int32_t> seen;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const tfileinfo& e = infos[i];
        const tmftrec& r = img.model->MftRecList()[std::size_t(e.Record)];
        // Skips live records, directories and entries with no namespace. Because of the
        // short-circuit, an entry skipped for having no namespace leaves its record unmarked, so a
        // later entry of the same record with a namespace is still tested.
        if (!r.Deleted || r.Directory || e.Namespace == kNoNamespace || !seen.insert(e.Record).second) continue;
        // An empty string means the record can be recovered; otherwise it is the message the
        // window would show, and only the two reasons checked below count as acceptable refusals.
        const std::string problem = CheckRecoverable(*img.model, e);
        if (!problem.empty()) {
            EXPECT_TRUE(problem.find(": File has clusters now owned by other files.") != std::string::npos ||
                        problem.find(": No unnamed data attributes found.") != std::string::npos)
                << problem;
            continue;
        }
        ScriptedUiPort port;
        // The target is named by record number, so two deleted files with the same name never
        // write to the same file.
        const std::string target = out + "/rec-" + std::to_string(e.Record);
        port.answerSaveFile(target);
        NtfsContext ctx = img.context(port);
        // FileUndelete takes indexes into FileInfoList (here `i`), not record numbers; a single
        // index takes the single-file path with its save dialog.
        FileUndelete(ctx, {std::int32_t(i)});
        ASSERT_FALSE(port.shown().empty());
        EXPECT_EQ(port.shown().back().text, std::string(img.model->Name(e)) + " recovered to " + target);
        const std::string full = img.model->Path(e) + std::string(img.model->Name(e));
        // substr(3) drops the "C:\\" prefix and the backslashes become slashes:
        // "C:\\olddir\\note.txt" gives "olddir/note.txt" below the tsk_recover folder.
        std::string rel = full.substr(3);
        std::replace(rel.begin(), rel.end(), '\\', '/');
        const std::string tskFile = tsk + "/" + rel;
        // tsk_recover's copy is the reference only when the path is unique, the entry has a path
        // and the file was written; any other case reads the record's unnamed data with icat.
        const bool unique = pathCount[full] == 1 && e.hasPath && std::filesystem::exists(tskFile);
        const std::string expected = unique ? readText(tskFile) : icat(image, std::to_string(e.Record));
        EXPECT_EQ(readText(target), expected) << image << " record " << e.Record << " " << full;
        // Besides matching the reference bytes, the file written must be exactly the size the
        // record gives.
        EXPECT_EQ(std::int64_t(readText(target).size()), r.Size);
        ++accepted;
    }
    // Keeps an image on which every deleted file is refused from passing without having compared
    // anything.
    EXPECT_GT(accepted, 0) << "no deleted file was accepted on " << image;
}

// Test names are made from the image's file stem with '-' turned into '_', since a test name may
// hold only letters, digits and underscores: "ntfs-main.img" gives "ntfs_main". A shared sample
// gets kSharedDataMarker and an underscore in front of its name.
INSTANTIATE_TEST_SUITE_P(Images, ImageTest,
                         ::testing::Values(fixture("ntfs-main.img"), fixture("ntfs-small.img"), jpegSearchImage()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             std::string n = std::filesystem::path(p.param).stem().string();
                             std::replace(n.begin(), n.end(), '-', '_');
                             return tw::testing::IsSharedSample(p.param) ? tw::testing::kSharedDataMarker + ("_" + n) : n;
                         });

// Each case names the image, the path below the root and the kept original, which is also the
// target's name inside the scratch folder.
TEST(Undelete, FixtureFilesEqualTheKeptOriginals) {
    struct Case { const char* image; const char* path; const char* original; } cases[] = {
        {"ntfs-main.img", "gone-large.bin", "ntfs-main-gone-large.bin"},
        {"ntfs-main.img", "gone-small.txt", "ntfs-main-gone-small.txt"},
        {"ntfs-main.img", "olddir\\note.txt", "ntfs-main-olddir_note.txt"},
        {"ntfs-main.img", "olddir\\sub\\photo.jpg", "ntfs-main-olddir_sub_photo.jpg"},
        {"ntfs-small.img", "erased.bin", "ntfs-small-erased.bin"},
    };
    const std::string out = scratch("originals");
    for (const auto& c : cases) {
        LoadedImage img(fixture(c.image));
        ASSERT_TRUE(img.loaded);
        const std::int32_t e = img.entry(c.path);
        ASSERT_GE(e, 0) << c.path;
        ScriptedUiPort port;
        const std::string target = out + "/" + c.original;
        port.answerSaveFile(target);
        NtfsContext ctx = img.context(port);
        FileUndelete(ctx, {e});
        // Compared with the bytes the fixture script kept when it made the image, not with another
        // reader's output.
        EXPECT_EQ(readText(target), readText(fixture(std::string("originals/") + c.original))) << c.path;
        // In single-file mode the remembered undelete folder is the folder of the chosen file,
        // with no trailing slash; the several-file run further down remembers it with one.
        EXPECT_EQ(img.settings.NTFSUnDeleteDir, out);
    }
}

// Runs of a non-resident attribute as mapping pairs (lengths and signed LCN deltas).
std::vector<std::uint8_t> EncodeRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {
    // Each run is a header byte (low nibble: bytes of the length, high nibble: bytes of the LCN
    // delta), the length, then the LCN minus the previous run's LCN; a 0 byte ends the list.
    std::vector<std::uint8_t> out;
    std::int64_t prev = 0;
    // Little-endian bytes, as few as hold the value. An unsigned length stops when nothing is
    // left: 300 gives 2C 01. A signed delta also needs its top bit to match the sign: 200 gives C8
    // then 00, while -2 gives only FE, since the shift leaves -1 and FE's top bit is set.
    auto bytesOf = [](std::int64_t v, bool isSigned) {
        std::vector<std::uint8_t> b;
        do {
            b.push_back(std::uint8_t(v & 0xFF));
            v >>= 8;
        } while (isSigned ? !((v == 0 && !(b.back() & 0x80)) || (v == -1 && (b.back() & 0x80))) : v != 0);
        return b;
    };
    for (auto [length, lcn] : runs) {
        const auto l = bytesOf(length, false), o = bytesOf(lcn - prev, true);
        // For a 2-byte length and a 2-byte delta the header is 0x22.
        out.push_back(std::uint8_t(l.size() | (o.size() << 4)));
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), o.begin(), o.end());
        prev = lcn;
    }
    out.push_back(0);
    return out;
}

// A file whose run list is spread over several $DATA instances (only the first records the size,
// the next starts at a later VCN) comes out whole: the instances' runs are joined.
TEST(Undelete, RunsOfEveryDataInstanceAreJoined) {
    // A private copy of the fixture, since the record is rewritten in place.
    const std::string dir = scratch("instances");
    const std::string image = dir + "/main.img";
    std::filesystem::copy_file(fixture("ntfs-main.img"), image);
    std::int32_t record = -1;
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;  // (length, lcn)
    {
        // The loaded volume lives only in this block, so it is released before PatchMftRecord
        // reads and writes the image.
        LoadedImage img(image);
        ASSERT_TRUE(img.loaded);
        record = img.model->FileInfoList()[std::size_t(img.entry("gone-large.bin"))].Record;
        for (const DataRun& r : img.model->DataRunsOf(record)) runs.push_back({r.Length, r.Lcn});
    }
    // Split the clusters in two halves: the first instance keeps VCN 0..k-1, a second one k..end.
    std::int64_t total = 0;
    for (auto [l, c] : runs) total += l;
    ASSERT_GE(total, 4);
    const std::int64_t k = total / 2;
    std::vector<std::pair<std::int64_t, std::int64_t>> first, second;
    std::int64_t vcn = 0;
    for (auto [l, c] : runs) {
        if (vcn + l <= k) first.push_back({l, c});
        else if (vcn >= k) second.push_back({l, c});
        else {
            first.push_back({k - vcn, c});
            second.push_back({vcn + l - k, c + (k - vcn)});
        }
        vcn += l;
    }
    // Replaces the record's unnamed $DATA attribute with two instances holding the two halves,
    // keeping the record's other attributes and its end marker after them.
    ASSERT_TRUE(PatchMftRecord(image, record, [&](std::vector<std::uint8_t>& rec) {
        const std::size_t p = FindAttribute(rec, 0x80);
        ASSERT_NE(p, 0u);
        // The attribute's length, read from the low two bytes of its 4-byte length field, and the
        // record's bytes in use from offset 24.
        const std::size_t oldLen = rec[p + 4] | (rec[p + 5] << 8);
        const std::size_t used = rec[24] | (rec[25] << 8);
        // The first 64 bytes of the old attribute are reused as each instance's header; the
        // mapping pairs follow at offset 64, which each build writes into the header's pairs
        // offset.
        std::vector<std::uint8_t> header(rec.begin() + std::ptrdiff_t(p), rec.begin() + std::ptrdiff_t(p + 64));
        auto put = [](std::vector<std::uint8_t>& v, std::size_t at, std::uint64_t x, int width) {
            for (int i = 0; i < width; ++i) v[at + i] = std::uint8_t(x >> (8 * i));
        };
        // Each instance gets its own pairs, is padded to a multiple of 8 bytes, and records its
        // length and its lowest and highest VCN. Only the first keeps the allocated, data and
        // initialized sizes; the second has them zeroed.
        auto build = [&](const std::vector<std::pair<std::int64_t, std::int64_t>>& part, std::int64_t lowVcn, std::int64_t highVcn, bool sizes) {
            std::vector<std::uint8_t> a = header;
            const auto pairs = EncodeRuns(part);
            a.insert(a.end(), pairs.begin(), pairs.end());
            a.resize((a.size() + 7) & ~std::size_t(7), 0);
            put(a, 4, a.size(), 4);
            put(a, 16, std::uint64_t(lowVcn), 8);
            put(a, 24, std::uint64_t(highVcn), 8);
            put(a, 32, 64, 2);
            if (!sizes) {
                put(a, 40, 0, 8);
                put(a, 48, 0, 8);
                put(a, 56, 0, 8);
            }
            return a;
        };
        std::vector<std::uint8_t> both = build(first, 0, k - 1, true);
        const auto two = build(second, k, total - 1, false);
        both.insert(both.end(), two.begin(), two.end());
        // The record must still fit: its bytes in use minus the old attribute plus the two new
        // instances.
        ASSERT_LE(used - oldLen + both.size(), rec.size());
        // The bytes before the attribute, the two instances, then the rest of the record up to its
        // old bytes in use; the remainder is zero-filled to the record's size and the new bytes in
        // use go back at offset 24.
        std::vector<std::uint8_t> out(rec.begin(), rec.begin() + std::ptrdiff_t(p));
        out.insert(out.end(), both.begin(), both.end());
        out.insert(out.end(), rec.begin() + std::ptrdiff_t(p + oldLen), rec.begin() + std::ptrdiff_t(used));
        const std::size_t newUsed = out.size();
        out.resize(rec.size(), 0);
        put(out, 24, newUsed, 4);
        rec = out;
    }));
    // Counts the record's unnamed $DATA instances, so the recovery below is known to run on a
    // record that really has two.
    LoadedImage img(image);
    std::size_t instances = 0;
    for (std::uint32_t ref : img.model->Attrs(record)) instances += img.model->IsUnnamedData(img.model->DataAttrList()[ref]);
    ASSERT_EQ(instances, 2u);
    ScriptedUiPort port;
    port.answerSaveFile(dir + "/gone-large.bin");
    NtfsContext ctx = img.context(port);
    FileUndelete(ctx, {img.entry("gone-large.bin")});
    EXPECT_EQ(port.texts().back(), "gone-large.bin recovered to " + dir + "/gone-large.bin");
    // Matching the kept original whole shows both instances' runs were read, in VCN order.
    EXPECT_TRUE(readText(dir + "/gone-large.bin") == readText(fixture("originals/ntfs-main-gone-large.bin")));
}

// A recovered file is never longer than the size its record gives, and one whose runs end before
// that size is reported as partial (window and command line), never as recovered.
TEST(Undelete, RecoveredFilesHaveExactlyTheirRecordedSize) {
    const std::string original = readText(fixture("originals/ntfs-main-gone-large.bin"));
    struct Case {
        const char* name;
        // Edits the $DATA attribute at `p` of the record (fixups undone).
        std::function<void(std::vector<std::uint8_t>&, std::size_t p)> edit;
        bool partial;
    };
    // The first case copies the $DATA attribute right after itself, so two unnamed instances claim
    // the same size; the file must still come out at exactly 120000 bytes.
    const Case cases[] = {
        {"a second unnamed $DATA claiming the same size",
         [](std::vector<std::uint8_t>& rec, std::size_t p) {
             const std::size_t len = rec[p + 4] | (rec[p + 5] << 8);
             const std::size_t used = rec[24] | (rec[25] << 8);
             // The vector is cut back to the record's size after the insertion; this check ensures
             // only bytes past the in-use part are dropped.
             ASSERT_LE(used + len, rec.size());
             rec.insert(rec.begin() + std::ptrdiff_t(p + len), rec.begin() + std::ptrdiff_t(p), rec.begin() + std::ptrdiff_t(p + len));
             rec.resize(rec.size() - len);
             // Only the low two bytes of the 4-byte bytes-in-use field are rewritten.
             rec[24] = std::uint8_t(used + len);
             rec[25] = std::uint8_t((used + len) >> 8);
         },
         false},
        {"a size beyond what its runs hold",
         [](std::vector<std::uint8_t>& rec, std::size_t p) {
             // The second case sets the data size (offset 48) to the allocated size (offset 40)
             // plus 10000, so the runs end 10000 bytes short of the size the record claims.
             std::uint64_t allocated = 0;
             for (int i = 0; i < 8; ++i) allocated |= std::uint64_t(rec[p + 40 + i]) << (8 * i);
             const std::uint64_t size = allocated + 10000;
             for (int i = 0; i < 8; ++i) rec[p + 48 + i] = std::uint8_t(size >> (8 * i));
         },
         true},
    };
    for (const Case& c : cases) {
        const std::string dir = scratch("honest");
        const std::string image = dir + "/main.img";
        std::filesystem::copy_file(fixture("ntfs-main.img"), image);
        std::int32_t record = -1;
        {
            LoadedImage img(image);
            ASSERT_TRUE(img.loaded);
            record = img.model->FileInfoList()[std::size_t(img.entry("gone-large.bin"))].Record;
        }
        ASSERT_TRUE(PatchMftRecord(image, record, [&](std::vector<std::uint8_t>& rec) {
            const std::size_t p = FindAttribute(rec, 0x80);
            ASSERT_NE(p, 0u);
            c.edit(rec, p);
        })) << c.name;

        // The command line: one line, the exit status, the file's length.
        int rc = 0;
        const std::string out = dir + "/cli";
        // The named path "/gone-large.bin" is given in slash form; the command line answers with
        // the "C:\\" form.
        const std::string text = run(std::string(TARNWICK_NTFS_BIN) + " --undelete '" + image + "' --out '" + out + "' /gone-large.bin", &rc);
        const std::string recovered = readText(out + "/gone-large.bin");
        // Partial: exit status 3, a "partial:" line whose total is the written length plus 10000,
        // no "recovered:" line, and written bytes that begin with the whole original.
        if (c.partial) {
            EXPECT_EQ(WEXITSTATUS(rc), 3) << c.name << "\n" << text;
            EXPECT_NE(text.find("partial: C:\\gone-large.bin -> " + out + "/gone-large.bin (" + std::to_string(recovered.size()) +
                                " of " + std::to_string(recovered.size() + 10000) + " bytes"),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("recovered: C:"), std::string::npos) << text;
            EXPECT_TRUE(recovered.substr(0, original.size()) == original);
        } else {
            EXPECT_EQ(WEXITSTATUS(rc), 0) << c.name << "\n" << text;
            // With two instances the reported length is still the record's 120000 bytes, not their
            // sum.
            EXPECT_NE(text.find("(120000 bytes, MFT record"), std::string::npos) << text;
            EXPECT_EQ(recovered.size(), original.size()) << c.name;
            EXPECT_TRUE(recovered == original) << c.name;
        }

        // The window: a partial file is an error line of the report, not a recovered one.
        LoadedImage img(image);
        ScriptedUiPort port;
        std::string report;
        const std::string wdir = dir + "/window";
        std::filesystem::create_directories(wdir);
        port.answerFolder(wdir).answerDialog(kReportDialog, [&](tw::ui::DialogData& d) {
            report = static_cast<ReportData&>(d).text;
            return true;
        });
        NtfsContext ctx = img.context(port);
        // Two files take the several-file path: a folder choice and the results report instead of
        // a save dialog per file.
        FileUndelete(ctx, {img.entry("gone-large.bin"), img.entry("gone-small.txt")});
        if (c.partial) {
            EXPECT_NE(report.find("1. ** Error recovering gone-large.bin: only "), std::string::npos) << report;
            EXPECT_NE(report.find("Files recovered: 1 of 2"), std::string::npos) << report;
        } else {
            EXPECT_NE(report.find("1. gone-large.bin saved to"), std::string::npos) << report;
            EXPECT_TRUE(readText(wdir + "/gone-large.bin") == original);
        }
    }
}

// Two deleted files of the real Windows image, each checked against its record number, its length
// and an MD5 digest of the bytes written.
TEST(Undelete, RealWindowsImageFilesHaveTheirKnownDigests) {
    TW_REQUIRE_SHARED_DATA();
    LoadedImage img(jpegSearchImage());
    ASSERT_TRUE(img.loaded);
    const std::string out = scratch("digests");
    struct Case { const char* path; std::int32_t record; std::int64_t size; const char* md5; } cases[] = {
        {"del1\\file6.jpg", 32, 175630, "afd55222024a4e22f7f5a3a665320763"},
        {"del2\\file7.hmm", 31, 326859, "0c452c5800fcfa7c66027ae89c4f068a"},
    };
    for (const auto& c : cases) {
        const std::int32_t e = img.entry(c.path);
        ASSERT_GE(e, 0) << c.path;
        EXPECT_EQ(img.model->FileInfoList()[std::size_t(e)].Record, c.record);
        ScriptedUiPort port;
        // The target is named by record number inside the scratch folder.
        port.answerSaveFile(out + "/" + std::to_string(c.record));
        NtfsContext ctx = img.context(port);
        FileUndelete(ctx, {e});
        const std::string path = out + "/" + std::to_string(c.record);
        EXPECT_EQ(std::int64_t(readText(path).size()), c.size);
        EXPECT_EQ(run("md5sum '" + path + "'").substr(0, 32), c.md5);
    }
}

// Each case must end with exactly one message, shown with the error icon, before any folder or
// file is asked for.
TEST(Undelete, GuardsAndPrechecksStopBeforeAnyQuestion) {
    LoadedImage img(fixture("ntfs-main.img"));
    ASSERT_TRUE(img.loaded);
    struct Case { std::vector<std::string> paths; std::string text; } cases[] = {
        {{}, "No files selected"},
        {{"small.txt"}, "C:\\small.txt is not a deleted file"},
        {{"gone-large.bin", "olddir"}, "C:\\olddir is a directory. Only files can be undeleted."},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> entries;
        for (const auto& p : c.paths) {
            entries.push_back(img.entry(p));
            ASSERT_GE(entries.back(), 0) << p;
        }
        ScriptedUiPort port;
        NtfsContext ctx = img.context(port);
        FileUndelete(ctx, entries);
        ASSERT_EQ(port.shown().size(), 1u);
        EXPECT_EQ(port.shown()[0].text, c.text);
        EXPECT_EQ(port.shown()[0].icon, tw::ui::MessageIcon::Error);
    }
    // Without a volume every command answers "No drive selected".
    img.volume->Unload();
    ScriptedUiPort port;
    NtfsContext ctx = img.context(port);
    FileUndelete(ctx, {0});
    AttrCopy(ctx, 0, 0);
    EXPECT_EQ(port.texts(), (std::vector<std::string>{kNoDriveSelected, kNoDriveSelected}));
}

// The tip shows first; the scripted answer to it turns the setting off, and the save dialog that
// follows is cancelled, so exactly two things are shown.
TEST(Undelete, TipIsShownOnceAndRemembered) {
    LoadedImage img(fixture("ntfs-main.img"));
    img.settings.NTFSUndeleteTip = true;
    ScriptedUiPort port;
    port.answerTip(true).answerSaveFile(std::nullopt);
    NtfsContext ctx = img.context(port);
    FileUndelete(ctx, {img.entry("gone-small.txt")});
    ASSERT_EQ(port.shown().size(), 2u);
    EXPECT_EQ(port.shown()[0].text.substr(0, 53), "Tarnwick does not recover files \"in place\". Instead, ");
    EXPECT_FALSE(img.settings.NTFSUndeleteTip);
    // The save dialog of a single undelete offers the deleted file's own name.
    EXPECT_EQ(port.lastFileChoice().title, "Undelete: Select Target File");
    EXPECT_EQ(port.lastFileChoice().fileName, "gone-small.txt");
}

TEST(Undelete, SeveralFilesWithOneSkippedReportTwoOfThree) {
    LoadedImage img(fixture("ntfs-main.img"));
    ASSERT_TRUE(img.loaded);
    const std::string out = scratch("multi");
    // A file already named gone-small.txt in the target folder, so the run must ask before
    // overwriting it.
    writeText(out + "/gone-small.txt", "keep me");
    ScriptedUiPort port;
    std::string report, caption;
    // Declining the overwrite question skips that one file; the run goes on with the next.
    port.answerFolder(out).answer(MessageResult::No, "gone-small.txt already exists. Overwrite it?")
        .answerDialog(kReportDialog, [&](tw::ui::DialogData& d) {
            auto& r = dynamic_cast<ReportData&>(d);
            report = r.text;
            caption = r.caption;
            return true;
        });
    NtfsContext ctx = img.context(port);
    FileUndelete(ctx, {img.entry("gone-large.bin"), img.entry("gone-small.txt"), img.entry("olddir\\note.txt")});
    EXPECT_TRUE(port.allAnswered());
    EXPECT_EQ(caption, "Undelete Results");
    // The report numbers each item in selection order, separates lines with "\r\n", and ends with
    // the count of files written out of those selected.
    EXPECT_EQ(report, "1. gone-large.bin saved to " + out + "/gone-large.bin\r\n2. Skipped gone-small.txt\r\n3. note.txt saved to " +
                          out + "/note.txt\r\n\r\nFiles recovered: 2 of 3");
    EXPECT_EQ(readText(out + "/gone-small.txt"), "keep me");
    EXPECT_EQ(readText(out + "/note.txt"), readText(fixture("originals/ntfs-main-olddir_note.txt")));
    // In several-file mode the remembered folder ends with a slash, unlike the single-file case
    // above.
    EXPECT_EQ(img.settings.NTFSUnDeleteDir, out + "/");
    // A cancel at the question ends the run.
    ScriptedUiPort again;
    // Cancel at the overwrite question for gone-small.txt, the first selected, ends the run before
    // gone-large.bin is tried, so the report counts 0 of 2.
    again.answerFolder(out).answer(MessageResult::Cancel).answerDialog(kReportDialog, [&](tw::ui::DialogData& d) {
        report = dynamic_cast<ReportData&>(d).text;
        return true;
    });
    NtfsContext ctx2 = img.context(again);
    FileUndelete(ctx2, {img.entry("gone-small.txt"), img.entry("gone-large.bin")});
    EXPECT_EQ(report, "Undelete aborted\r\n\r\nFiles recovered: 0 of 2");
}

// After the results the window offers the recovery report: saved as DFXML or JSON it names each
// file once with the digests of the bytes written; declined, it writes nothing. The attribute copy
// offers the same report for its one copy.
TEST(Undelete, TheResultsOfferTheRecoveryReport) {
    LoadedImage img(fixture("ntfs-main.img"));
    ASSERT_TRUE(img.loaded);
    const std::vector<std::int32_t> sel = {img.entry("gone-large.bin"), img.entry("olddir\\note.txt")};
    // Keyed by full path; each value is the text ReportedFiles is expected to give for a file
    // recovered at its recorded size with matching digests.
    std::map<std::string, std::string> expected;
    for (const std::int32_t i : sel) {
        const tfileinfo& e = img.model->FileInfoList()[std::size_t(i)];
        expected[img.model->Path(e) + std::string(img.model->Name(e))] =
            "recovered " + std::to_string(img.model->RecordOf(e).Size) + " same";
    }
    // The same selection is saved once per format; the report is read back from the name given at
    // the save dialog.
    for (const std::string ext : {".xml", ".json"}) {
        const std::string out = scratch("report" + ext);
        const std::string report = out + "/report" + ext;
        ScriptedUiPort port;
        // The first offer is answered with its first option, the save dialog with the report path,
        // and the next offer is declined.
        port.answerFolder(out).answerDialog(kReportDialog, [](tw::ui::DialogData&) { return true; })
            .answerOffer(0).answerSaveFile(report).answerOffer(std::nullopt);
        NtfsContext ctx = img.context(port);
        FileUndelete(ctx, sel);
        EXPECT_TRUE(port.allAnswered());
        EXPECT_EQ(port.lastFileChoice().folder, out);
        // The suggested report name is checked against ".xml" in both passes, with a 14-digit
        // stamp.
        EXPECT_TRUE(std::regex_match(port.lastFileChoice().fileName, std::regex("recovery-[0-9]{14}\\.xml")))
            << port.lastFileChoice().fileName;
        EXPECT_EQ(tw::testing::ReportedFiles(report), expected) << ext;
    }
    // Declining the offer leaves only the two recovered files in the folder.
    const std::string declined = scratch("report-declined");
    ScriptedUiPort port;
    port.answerFolder(declined).answerDialog(kReportDialog, [](tw::ui::DialogData&) { return true; }).answerOffer(std::nullopt);
    NtfsContext ctx = img.context(port);
    FileUndelete(ctx, sel);
    EXPECT_TRUE(port.allAnswered());
    EXPECT_EQ(run("ls '" + declined + "'"), "gone-large.bin\nnote.txt\n");

    // The attribute copy: the sparse file's data, its holes digested as the zeros written.
    const tfileinfo& sparse = img.model->FileInfoList()[std::size_t(img.entry("sparse.bin"))];
    // AttrCopy takes the record and the position of the attribute in that record's attribute list,
    // here position 0.
    const std::int32_t rec = sparse.Record;
    const std::string copyDir = scratch("report-attr");
    const std::string target = copyDir + "/sparse.bin", report = copyDir + "/copy.json";
    ScriptedUiPort copier;
    copier.answerDialog(kTargetDialog, [&](tw::ui::DialogData& d) {
        dynamic_cast<TargetData&>(d).path = target;
        return true;
    }).answerOffer(0).answerSaveFile(report).answerOffer(std::nullopt);
    NtfsContext copyCtx = img.context(copier);
    AttrCopy(copyCtx, rec, 0);
    EXPECT_TRUE(copier.allAnswered());
    const auto copied = tw::testing::ReportedFiles(report);
    ASSERT_EQ(copied.size(), 1u);
    // The reported size is the length of the file written, the sparse holes included as zeros.
    EXPECT_EQ(copied.begin()->second, "recovered " + std::to_string(readText(target).size()) + " same");
}

// A copy of the main fixture whose free space was filled by a new file: the clusters of the
// deleted non-resident files now belong to it.
std::string FilledImage() {
    // Built once per test process: the static path makes later calls return the same filled copy.
    static std::string path;
    if (!path.empty()) return path;
    EXPECT_TRUE(haveTool("ntfs-3g")) << "ntfs-3g is missing: apt-get install ntfs-3g";
    const std::string dir = scratch("filled");
    const std::string mnt = dir + "/mnt";
    std::filesystem::create_directories(mnt);
    std::filesystem::copy_file(fixture("ntfs-main.img"), dir + "/filled.img");
    int rc = 0;
    // Mounting needs ntfs-3g and, as the message says, root; a failure is recorded but does not
    // stop the function.
    run("ntfs-3g '" + dir + "/filled.img' '" + mnt + "' 2>&1", &rc);
    EXPECT_EQ(rc, 0) << "ntfs-3g mount failed (needs root)";
    // dd with no count writes zeros until the volume is full, taking the clusters freed by the
    // deleted files; sync and umount flush it into the image.
    run("dd if=/dev/zero of='" + mnt + "/fill.bin' bs=1M 2>/dev/null; sync; umount '" + mnt + "'");
    path = dir + "/filled.img";
    return path;
}

TEST(Undelete, FilesWhoseClustersAreOwnedAgainAreRefused) {
    // On the filled copy the deleted large file's clusters now belong to fill.bin, while
    // gone-small.txt keeps its resident data in its record.
    const std::string image = FilledImage();
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded);
    const tfileinfo& large = img.model->FileInfoList()[std::size_t(img.entry("gone-large.bin"))];
    EXPECT_EQ(CheckRecoverable(*img.model, large),
              "Error recovering gone-large.bin: File has clusters now owned by other files.");
    // Single mode: one error box, nothing asked.
    ScriptedUiPort port;
    NtfsContext ctx = img.context(port);
    FileUndelete(ctx, {img.entry("gone-large.bin")});
    // In single mode the refusal is the only thing shown.
    EXPECT_EQ(port.texts(), std::vector<std::string>{"Error recovering gone-large.bin: File has clusters now owned by other files."});
    // Several files: the run goes on with the next file, whose resident data is still there.
    const std::string out = scratch("refused");
    std::string report;
    ScriptedUiPort multi;
    multi.answerFolder(out).answerDialog(kReportDialog, [&](tw::ui::DialogData& d) {
        report = dynamic_cast<ReportData&>(d).text;
        return true;
    });
    NtfsContext ctx2 = img.context(multi);
    FileUndelete(ctx2, {img.entry("gone-large.bin"), img.entry("gone-small.txt")});
    // In several-file mode the refusal becomes a "**" error item and the run recovers the next
    // file.
    EXPECT_EQ(report, "1. ** Error recovering gone-large.bin: File has clusters now owned by other files.\r\n2. gone-small.txt saved to " +
                          out + "/gone-small.txt\r\n\r\nFiles recovered: 1 of 2");
    EXPECT_EQ(readText(out + "/gone-small.txt"), readText(fixture("originals/ntfs-main-gone-small.txt")));
}

TEST(UndeleteCommandLine, RecoversEveryDeletedFileOfTheRealWindowsVolume) {
    TW_REQUIRE_SHARED_DATA();
    const std::string out = scratch("cli");
    int rc = 0;
    // With no named paths --undelete recovers every deleted file into --out and exits 0 when all
    // succeed.
    const std::string text = run(std::string(TARNWICK_NTFS_BIN) + " --undelete '" + jpegSearchImage() + "' --out '" + out + "'", &rc);
    EXPECT_EQ(rc, 0) << text;
    EXPECT_NE(text.find("recovered: C:\\del1\\file6.jpg -> " + out + "/file6.jpg (175630 bytes, MFT record 32)"), std::string::npos) << text;
    EXPECT_NE(text.find("recovered: C:\\del2\\file7.hmm -> " + out + "/file7.hmm (326859 bytes, MFT record 31)"), std::string::npos) << text;
    EXPECT_EQ(run("md5sum '" + out + "/file6.jpg'").substr(0, 32), "afd55222024a4e22f7f5a3a665320763");
}

// Named paths, a missing one, and a refused one: exit status 3 (failed items), a line each.
TEST(UndeleteCommandLine, NamedPathsAndFailures) {
    int rc = 0;
    const std::string out2 = scratch("cli2");
    // One refused file, one recovered and one path that does not exist: each gets its own line,
    // and any failed item makes the exit status 3.
    const std::string text2 = run(std::string(TARNWICK_NTFS_BIN) + " --undelete '" + FilledImage() + "' --out '" + out2 +
                                      "' /gone-large.bin 'C:\\gone-small.txt' /nowhere.txt",
                                  &rc);
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 3);
    EXPECT_NE(text2.find("failed: Error recovering gone-large.bin: File has clusters now owned by other files."), std::string::npos) << text2;
    EXPECT_NE(text2.find("recovered: C:\\gone-small.txt -> " + out2 + "/gone-small.txt"), std::string::npos) << text2;
    EXPECT_NE(text2.find("not found: /nowhere.txt"), std::string::npos) << text2;
    // Recovering into a folder that already holds the name gives a new, unique name.
    run(std::string(TARNWICK_NTFS_BIN) + " --undelete '" + FilledImage() + "' --out '" + out2 + "' /gone-small.txt", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readText(out2 + "/gone-small (2).txt"), readText(fixture("originals/ntfs-main-gone-small.txt")));
}

// A failed load keeps the load message and names its cause after it; a cut image loads after a
// warning that gives both sizes. The command line says the same on standard error.
TEST(LoadDrive, FailedLoadsNameTheirCauseAndACutImageWarns) {
    const std::string dir = scratch("causes");
    // Three made-up inputs: 100 bytes of 'x', 64 KiB of zeros, and 64 KiB that start with a FAT
    // boot sector.
    const std::string small = dir + "/small.img", zeros = dir + "/zeros.img", fat = dir + "/fat.img";
    writeText(small, std::string(100, 'x'));
    writeText(zeros, std::string(65536, '\0'));
    // The first sector of a FAT volume: jump, 512 bytes per sector, 4 per cluster, 1 reserved, 2 FATs.
    writeText(fat, std::string("\xEB\x3C\x90MSDOS5.0\x00\x02\x04\x01\x00\x02", 17) + std::string(65536 - 17, '\0'));
    // Each expected text is the load message for drive C:, two carriage returns, then the cause
    // named by the case.
    auto message = [](int code) { return NtfsVolume::LoadVolumeMessage(code, 'C') + "\r\r"; };
    const std::pair<std::string, std::string> cases[] = {
        {dir + "/missing.img", message(kBootRecordUnreadable) + "\"" + dir + "/missing.img\" does not exist."},
        {dir, message(kBootRecordUnreadable) + "\"" + dir + "\" is a folder, not a volume image or a block device."},
        {small, message(kNotNtfs) + "\"" + small + "\" holds 100 bytes, too few for a boot sector (512 bytes)."},
        {zeros, message(kNotNtfs) + "The first sector of \"" + zeros + "\" is not the boot sector of an NTFS volume."},
        {fat, message(kNotNtfs) + "\"" + fat + "\" holds a FAT volume."},
    };
    // Each bad source is tried twice: the window's load shows exactly the one message, and --list
    // prints the same text on standard error and exits with status 2.
    for (const auto& [path, text] : cases) {
        LoadedImage img(path);
        ScriptedUiPort port;
        NtfsContext ctx{*img.volume, *img.model, port, img.settings, {}};
        EXPECT_FALSE(LoadDriveVolume(ctx, 'C', path)) << path;
        ASSERT_EQ(port.texts().size(), 1u) << path;
        EXPECT_EQ(port.texts()[0], text);
        int rc = 0;
        EXPECT_EQ(run(std::string(TARNWICK_NTFS_BIN) + " --list '" + path + "' 2>&1", &rc), tw::ui::DisplayText(text) + "\n");
        EXPECT_EQ(WEXITSTATUS(rc), 2) << path;
    }

    const std::string cut = dir + "/cut.img";
    std::filesystem::copy_file(fixture("ntfs-main.img"), cut);
    const auto whole = std::filesystem::file_size(cut);
    // Half the fixture's length: the boot sector still describes the whole volume.
    std::filesystem::resize_file(cut, whole / 2);
    LoadedImage img(cut);
    ScriptedUiPort port;
    NtfsContext ctx{*img.volume, *img.model, port, img.settings, {}};
    EXPECT_TRUE(LoadDriveVolume(ctx, 'C', cut));
    ASSERT_FALSE(port.shown().empty());
    EXPECT_EQ(port.shown()[0].icon, tw::ui::MessageIcon::Warning);
    // The volume size is computed as total sectors times 512, the fixture's sector size.
    const std::string warning = "Drive C: is shorter than its boot sector says.\r\rThe boot sector gives the volume " +
                                std::to_string(img.volume->geometry().TotalSectors() * 512) + " bytes, but \"" + cut +
                                "\" holds " + std::to_string(whole / 2) +
                                " bytes (a cut image?). Files and folders stored past its end cannot be read.";
    EXPECT_EQ(port.texts()[0], warning);
    int rc = -1;
    // The cut copy lists the same as the whole fixture on standard output, with exit status 0.
    EXPECT_EQ(run(std::string(TARNWICK_NTFS_BIN) + " --list '" + cut + "' 2>/dev/null", &rc),
              run(std::string(TARNWICK_NTFS_BIN) + " --list '" + fixture("ntfs-main.img") + "'"));
    EXPECT_EQ(rc, 0);
    // The cluster of an attribute list past the cut end cannot be read: the load says so too.
    EXPECT_EQ(run(std::string(TARNWICK_NTFS_BIN) + " --list '" + cut + "' 2>&1 >/dev/null", &rc),
              "Warning: " + tw::ui::DisplayText(warning) +
                  "\nWarning: 0 damaged and 0 unreadable MFT record(s), 1 unreadable cluster(s): they are listed or "
                  "flagged, not read (see the drive statistics).\n");
    EXPECT_EQ(rc, 0);
}

// One changed byte of the real image: the base-record reference of the deleted record 32
// (file6.jpg) now names record 0x7F000000, far past the end of $MFT. The program lists the file
// and recovers it under its own number; it never follows the reference out of its record list.
TEST(UndeleteCommandLine, BaseReferencePastTheEndOfTheMftOfTheRealWindowsVolumeIsNotFollowed) {
    TW_REQUIRE_SHARED_DATA();
    const std::string dir = scratch("base-reference");
    const std::string image = dir + "/8-jpeg-search-mutated.dd";
    std::filesystem::copy_file(jpegSearchImage(), image);
    {
        // Offsets are read from the untouched image, whose layout the copy shares byte for byte.
        LoadedImage img(jpegSearchImage());
        ASSERT_TRUE(img.loaded);
        const std::int64_t sector = img.volume->MftRecordToSector(32);
        ASSERT_GT(sector, 0);
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        // Byte 3 of the little-endian base-record reference is the top byte of its low 32 bits, so
        // writing 0x7F there gives the 0x7F000000 named above.
        f.seekp(sector * img.volume->geometry().BytesPerSector + std::int64_t(layout::record::kBaseRecord) + 3);
        f.put(char(0x7F));
        ASSERT_TRUE(f.good());
    }
    int rc = 0;
    const std::string list = run(std::string(TARNWICK_NTFS_BIN) + " --list '" + image + "'", &rc);
    // WIFEXITED is false when the program was ended by a signal, so a crash shows as such instead
    // of as a wrong exit status.
    ASSERT_TRUE(WIFEXITED(rc)) << "--list ended by signal " << WTERMSIG(rc);
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    EXPECT_NE(list.find("\"C:\\del1\\\",\"file6.jpg\",\"x\",\"175630\""), std::string::npos) << list;
    const std::string out = dir + "/out";
    const std::string text = run(std::string(TARNWICK_NTFS_BIN) + " --undelete '" + image + "' --out '" + out + "' 2>&1", &rc);
    ASSERT_TRUE(WIFEXITED(rc)) << "--undelete ended by signal " << WTERMSIG(rc) << "\n" << text;
    EXPECT_EQ(WEXITSTATUS(rc), 0) << text;
    EXPECT_NE(text.find("recovered: C:\\del1\\file6.jpg -> " + out + "/file6.jpg (175630 bytes, MFT record 32)"), std::string::npos) << text;
    EXPECT_EQ(run("md5sum '" + out + "/file6.jpg'").substr(0, 32), "afd55222024a4e22f7f5a3a665320763");
}

// The window's drive loading of a volume that claims more records than this computer can hold:
// one error message, no drive loaded, the window enabled again.
TEST(LoadDrive, RecordsBeyondMemoryGiveAMessageAndNoDrive) {
    // A forged copy whose volume claims more MFT records than can be held; the direct load already
    // fails.
    const std::string path = test::ForgedHugeCopy("load-drive", std::int64_t(1) << 42);
    LoadedImage img(path);
    EXPECT_FALSE(img.loaded);
    ScriptedUiPort port;
    NtfsContext ctx = img.context(port);
    EXPECT_FALSE(LoadDriveVolume(ctx, 'C'));
    // Exactly one message, no drive letter, an empty record list and the main window enabled
    // again.
    EXPECT_EQ(port.texts(), (std::vector<std::string>{"Not enough memory to load the 2147483647 MFT records of drive C:"}));
    EXPECT_EQ(ctx.volume.DriveLetter(), '?');
    EXPECT_TRUE(ctx.model.MftRecList().empty());
    EXPECT_TRUE(port.mainWindowEnabled());
    // The forged copy is removed at once instead of waiting for the scratch root's cleanup.
    std::remove(path.c_str());
}

// The report is part of the result: one that cannot be written is a failure. A volume that does
// not load leaves no output folder behind.
TEST(UndeleteCommandLine, ReportThatCannotBeWrittenAndOutputFolderOfAFailedLoad) {
    const std::string out = scratch("cli-failures");
    int rc = 0;
    const std::string bin = std::string(TARNWICK_NTFS_BIN);
    // Writing to /dev/full fails, so the printed report cannot be written and the undelete counts
    // as failed: status 3.
    run(bin + " --undelete '" + fixture("ntfs-main.img") + "' --out '" + out + "/full' /gone-small.txt >/dev/full 2>&1", &rc);
    EXPECT_EQ(WEXITSTATUS(rc), 3);
    writeText(out + "/garbage.img", std::string(8192, 'x'));
    // 8192 bytes of 'x' do not load: status 2, and the --out folder must not be made.
    run(bin + " --undelete '" + out + "/garbage.img' --out '" + out + "/made' 2>&1", &rc);
    EXPECT_EQ(WEXITSTATUS(rc), 2);
    EXPECT_FALSE(std::filesystem::exists(out + "/made")) << "--out was made for a volume that did not load";
    // --list also exits 3 when its output cannot be written.
    run(bin + " --list '" + fixture("ntfs-main.img") + "' >/dev/full 2>&1", &rc);
    EXPECT_EQ(WEXITSTATUS(rc), 3);
}

// A named stream read by icat through its attribute identifier, as istat lists it.
std::string StreamBytes(const std::string& image, std::int32_t record, const std::string& name) {
    // istat lists each attribute with its type and identifier in parentheses, as "(128-4)". The
    // last "(128-" before the stream's name gives that pair, passed to icat as "record-128-4"; an
    // empty string when the name is not listed.
    const std::string istat = run("istat '" + image + "' " + std::to_string(record));
    const auto at = istat.find("Name: " + name);
    if (at == std::string::npos) return {};
    const auto open = istat.rfind("(128-", at);
    const auto close = istat.find(')', open);
    return icat(image, std::to_string(record) + "-" + istat.substr(open + 1, close - open - 1));
}

// A named stream copied to a file that exists: appended, then overwritten.
void CopyStreamAppendedThenOverwritten(const std::string& image, const std::string& path, const std::string& stream) {
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded);
    const std::int32_t e = img.entry(path);
    ASSERT_GE(e, 0) << path;
    const std::int32_t rec = img.model->FileInfoList()[std::size_t(e)].Record;
    std::int32_t position = -1;
    // The position is the index in the record's attribute list whose title is "0080", two spaces,
    // and the stream's name.
    const auto attrs = img.model->Attrs(rec);
    for (std::size_t i = 0; i < attrs.size(); ++i)
        if (img.model->Title(img.model->DataAttrList()[attrs[i]]) == "0080  " + stream) position = std::int32_t(i);
    ASSERT_GE(position, 0) << path;
    const std::string expected = StreamBytes(image, rec, stream);
    ASSERT_FALSE(expected.empty()) << path;
    const std::string target = scratch("attrcopy") + "/stream.bin";
    // The target starts with "HEAD", so appending shows as "HEAD" followed by the stream and
    // overwriting as the stream alone.
    writeText(target, "HEAD");
    for (const bool append : {true, false}) {
        ScriptedUiPort port;
        port.answerDialog(kTargetDialog, [&](tw::ui::DialogData& d) {
            auto& t = dynamic_cast<TargetData&>(d);
            t.path = target;
            t.append = append;
            return true;
        });
        NtfsContext ctx = img.context(port);
        AttrCopy(ctx, rec, position);
        // Exactly two things shown per copy: the target form, then the closing message with the
        // byte count and "appended" or "saved".
        ASSERT_EQ(port.shown().size(), 2u);  // the target form, then the closing message
        EXPECT_EQ(port.shown()[0].kind, ScriptedUiPort::Kind::Dialog);
        EXPECT_EQ(port.shown()[1].text, std::to_string(expected.size()) + " bytes " +
                                            std::string(append ? "appended" : "saved") + " to " + target);
        EXPECT_EQ(readText(target), append ? "HEAD" + expected : expected) << path;
        // The chosen target is remembered in the settings after each copy.
        EXPECT_EQ(img.settings.NTFSTargetFile, target);
    }
}

// The real Windows image hides a JPEG in file13.dll:here.
TEST(AttrCopy, NamedStreamOfTheRealWindowsVolume) {
    TW_REQUIRE_SHARED_DATA();
    CopyStreamAppendedThenOverwritten(jpegSearchImage(), "misc\\file13.dll", "here");
}

TEST(AttrCopy, NamedStreamAppendedThenOverwritten) {
    CopyStreamAppendedThenOverwritten(fixture("ntfs-main.img"), "docs\\streamed.txt", "extra");
    LoadedImage img(fixture("ntfs-main.img"));
    ScriptedUiPort none;
    NtfsContext ctx = img.context(none);
    // With no record and no attribute only the one message is shown.
    AttrCopy(ctx, -1, -1);
    EXPECT_EQ(none.texts(), std::vector<std::string>{"No file attribute selected"});
}

// The unnamed data of a sparse file: its sparse run comes out as zeros, as icat reads it.
TEST(AttrCopy, SparseRunsBecomeZeros) {
    LoadedImage img(fixture("ntfs-main.img"));
    ASSERT_TRUE(img.loaded);
    const tfileinfo& e = img.model->FileInfoList()[std::size_t(img.entry("sparse.bin"))];
    const tmftrec& r = img.model->MftRecList()[std::size_t(e.Record)];
    bool sparse = false;
    // A run with a negative LCN is a sparse run with no clusters on disk; the fixture must have at
    // least one for the test to mean anything.
    for (const DataRun& run : img.model->DataRunsOf(e.Record)) sparse |= run.Lcn < 0;
    ASSERT_TRUE(sparse) << "the fixture's sparse.bin has no sparse run";
    const std::string target = scratch("sparse") + "/sparse.bin";
    ScriptedUiPort port;
    port.answerDialog(kTargetDialog, [&](tw::ui::DialogData& d) {
        dynamic_cast<TargetData&>(d).path = target;
        return true;
    });
    NtfsContext ctx = img.context(port);
    // The record's own DataAttrIndex selects its unnamed data.
    AttrCopy(ctx, e.Record, r.DataAttrIndex);
    EXPECT_EQ(readText(target), icat(fixture("ntfs-main.img"), std::to_string(e.Record)));
    EXPECT_EQ(std::int64_t(readText(target).size()), r.Size);
}

TEST(Reports, StatisticsOfTheMainFixture) {
    LoadedImage img(fixture("ntfs-main.img"));
    ASSERT_TRUE(img.loaded);
    const NtfsGeometry& g = img.volume->geometry();
    // Given the geometry, the volume's size as total clusters times bytes per cluster, and the
    // free bytes counted from the cluster bitmap.
    const ReportData r = DriveStatisticsReport(g, g.TotalClusters * g.BytesPerCluster, FreeBytesByBitmap(*img.volume));
    EXPECT_EQ(r.caption, "Drive C: Statistics");
    // 16,383 clusters of 4,096 bytes give the 67,104,768-byte disk size; each value is
    // right-aligned from the 29th column and ends with "\r\n".
    for (const char* line : {"Bytes per cluster:          4,096\r\n", "Total clusters:             16,383\r\n",
                             "Disk size:                  67,104,768\r\n", "Boot Sector Info\r\n----------------\r\n",
                             "System ID:                  NTFS    \r\n", "Bytes per sector:           512\r\n",
                             "Sectors per cluster:        8\r\n", "Bytes per MFT record:       1024\r\n"})
        EXPECT_NE(r.text.find(line), std::string::npos) << line << "\n" << r.text;
    // The free space agrees with The Sleuth Kit's count of unallocated clusters.
    if (haveTool("blkls")) {
        const std::string unalloc = run("blkls -a -A '" + fixture("ntfs-main.img") + "' | wc -c");
        EXPECT_NE(r.text.find("Bytes free:                 " + FormatThousands(std::stoll(unalloc))), std::string::npos) << r.text;
    }
    EXPECT_EQ(FormatThousands(40015953920LL), "40,015,953,920");
    // Negative values and values under 1,000 get no separator.
    EXPECT_EQ(FormatThousands(-1), "-1");
    EXPECT_EQ(FormatThousands(999), "999");
    const ReportData t = AttributeTableReport();
    EXPECT_EQ(t.caption, "NTFS Attributes");
    // The first 55 characters are the header line, a blank line and the first attribute row.
    EXPECT_EQ(t.text.substr(0, 55), "Type  Description (OS)\r\n\r\n0010  $STANDARD_INFORMATION\r\n");
    EXPECT_NE(t.text.find("0100  $LOGGED_UTILITY_STREAM (2K)\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tw::ntfs
