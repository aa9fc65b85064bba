// The NTFS file data wipe and file slack wipe on ntfs-3g volumes and the real Windows volume:
// through an ntfs-3g mount, and the slack raw without one. After every run the image is
// unmounted and checked: ntfsfix finds nothing to fix, ntfs-3g lists every folder, The Sleuth Kit
// lists every other name and reads every other file as before, and the wiped bytes (contents,
// planted slack markers) occur nowhere in the image.
#include "ntfs3g_mount.h"
#include "write_test_support.h"

#include "ntfs/app/commands/file_wipe.h"
#include "shared/testing/shared_data.h"
#include "shared/wipe/wipe_pass.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <sys/xattr.h>

namespace tw::ntfs {
namespace {

using namespace apptest;
using tw::ui::MessageResult;

std::size_t Occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// Bytes that name their file and place, so that any piece of them left in the image is found.
std::string Marked(const std::string& name, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; out.size() < size; ++i) out += "<" + name + " " + std::to_string(i) + ">";
    out.resize(size);
    return out;
}

void SetNtfsAttributes(const std::string& path, std::uint32_t attributes) {
    const std::array<std::uint8_t, 4> be{std::uint8_t(attributes >> 24), std::uint8_t(attributes >> 16),
                                         std::uint8_t(attributes >> 8), std::uint8_t(attributes)};
    ASSERT_EQ(::setxattr(path.c_str(), "system.ntfs_attrib_be", be.data(), be.size(), 0), 0) << path;
}

// The creation, modification and access times of $STANDARD_INFORMATION as istat prints them.
std::string IstatTimes(const std::string& image, std::int32_t record) {
    const std::string out = run("istat '" + image + "' " + std::to_string(record) + " 2>/dev/null");
    const std::size_t from = out.find("$STANDARD_INFORMATION Attribute Values:");
    // A record whose names are all gone has no $FILE_NAME section: its attribute list follows.
    std::size_t to = out.find("$FILE_NAME Attribute Values:");
    if (to == std::string::npos) to = out.find("\nAttributes:");
    if (from == std::string::npos || to == std::string::npos || to < from) return {};
    std::istringstream in(out.substr(from, to - from));
    std::string times;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Created:", 0) == 0 || line.rfind("File Modified:", 0) == 0 || line.rfind("Accessed:", 0) == 0)
            times += line + "\n";
    return times;
}

// Whether The Sleuth Kit still finds a live record behind a listed name (ntfs-3g leaves the last
// name of a file with many links in its folder's index, pointing at the freed record).
bool NameHasLiveRecord(const std::string& image, const std::string& name) {
    std::istringstream in(run("fls -r -p -u -F '" + image + "' 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t'), sp = line.find(' ');
        if (tab == std::string::npos || sp == std::string::npos || line.substr(tab + 1) != name) continue;
        const std::string inode = line.substr(sp + 1, line.find('-', sp) - sp - 1);
        if (run("istat '" + image + "' " + inode + " 2>/dev/null").find("\nAllocated File") != std::string::npos) return true;
    }
    return false;
}

// The files the tests add to a copy of ntfs-main.img through ntfs-3g: a resident 300-byte file,
// files of exactly one cluster and with slack, a read-only and a system file.
const std::size_t kSlackFileSize = 3 * 4096 + 1000;
std::string PreparedImage(const std::string& name) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), name);
    Ntfs3gMount m(image, scratch(name + "-prep"));
    if (!m.ok()) return image;
    writeText(m.point() + "/r300.txt", Marked("r300", 300));
    writeText(m.point() + "/one-cluster.bin", Marked("one-cluster", 4096));
    writeText(m.point() + "/slack.bin", Marked("slack-data", kSlackFileSize));
    writeText(m.point() + "/docs/keep.txt", Marked("keep", 9000));
    writeText(m.point() + "/ro.bin", Marked("read-only", 6000));
    SetNtfsAttributes(m.point() + "/ro.bin", 0x01);
    writeText(m.point() + "/sys.bin", Marked("system", 5000));
    SetNtfsAttributes(m.point() + "/sys.bin", 0x04);
    // A deleted file (the fixture's deleted records were taken by the new files).
    writeText(m.point() + "/erased.txt", Marked("erased", 200));
    std::filesystem::remove(m.point() + "/erased.txt");
    return image;
}

// Plants `marker` in the slack of a non-resident file (the image not mounted); its offset.
std::uint64_t PlantSlack(const std::string& image, const std::string& path, const std::string& marker) {
    LoadedImage img(image);
    EXPECT_TRUE(img.loaded);
    const std::int32_t e = img.entry(path);
    EXPECT_GE(e, 0) << path;
    if (e < 0) return 0;
    const std::int32_t record = img.model->FileInfoList()[std::size_t(e)].Record;
    const std::int64_t size = img.model->RecordOf(img.model->FileInfoList()[std::size_t(e)]).Size;
    const std::int64_t bpc = img.volume->geometry().BytesPerCluster;
    std::int64_t vcn = size / bpc, lcn = -1;
    for (const DataRun& run : img.model->DataRunsOf(record)) {
        if (vcn < run.Length) {
            lcn = run.Lcn + vcn;
            break;
        }
        vcn -= run.Length;
    }
    EXPECT_GE(lcn, 0);
    const std::uint64_t at = std::uint64_t(lcn * bpc + size % bpc);
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(at));
    f.write(marker.data(), std::streamsize(std::min<std::size_t>(marker.size(), std::size_t(bpc - size % bpc))));
    return at;
}

// What every other file looks like before a run, and the checks after it.
struct Snapshot {
    explicit Snapshot(const std::string& path) : image(path), live(LiveContents(path)), fix(Ntfsfix(path)) {}
    void expectKeptExcept(const std::set<std::string>& targets, bool cleanBefore = true) const {
        if (cleanBefore) ExpectNtfsfixClean(image);
        else ExpectNtfsfixAsBefore(fix, image);
        EXPECT_TRUE(MountsAndListsEverything(image, scratch("relist")));
        const std::map<std::string, std::string> after = LiveContents(image);
        for (const auto& [name, bytes] : live) {
            if (targets.count(name)) {
                EXPECT_TRUE(!after.count(name) || !NameHasLiveRecord(image, name)) << name << " is still a live file";
                continue;
            }
            const auto it = after.find(name);
            ASSERT_NE(it, after.end()) << name << " is gone";
            EXPECT_TRUE(it->second == bytes) << name << " changed";
        }
        for (const auto& [name, bytes] : after) EXPECT_TRUE(live.count(name)) << name << " appeared";
    }
    std::string image;
    std::map<std::string, std::string> live;
    NtfsfixRun fix;
};

void AnswerFileWipe(ui::ScriptedUiPort& port, int method, bool verify, bool readOnly = false, bool purge = false,
                    std::string* panel = nullptr) {
    port.answerDialog(wipe::kFileWipeDialog, [=](ui::DialogData& d) {
        auto& f = static_cast<wipe::FileWipeData&>(d);
        EXPECT_TRUE(f.ntfs);
        if (panel) *panel = f.panel;
        f.method = method;
        f.verify = verify;
        f.wipeReadOnly = readOnly;
        f.purge = purge;
        return true;
    });
}

class FileWipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"fls", "icat", "istat", "ntfsfix", "ntfs-3g"}) ASSERT_TRUE(haveTool(tool)) << tool << " is missing";
    }
};

// The data of files of every kind overwritten through the mount and deleted: resident (in its
// exact size), with slack, fragmented, sparse, with hard links under an attribute list; the
// record deleted and its clusters free in memory; nothing else touched.
TEST_F(FileWipeTest, DataThroughTheMount) {
    const std::string image = PreparedImage("data");
    const std::vector<std::string> targets = {"r300.txt", "slack.bin", "large.bin", "frag\\fragmented.bin", "sparse.bin",
                                              "links\\target.bin"};
    std::vector<std::string> markers = {Marked("r300", 300).substr(40, 64), Marked("slack-data", kSlackFileSize).substr(9000, 64)};
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    std::vector<std::int32_t> sel;
    std::set<std::string> gone;
    std::vector<std::int32_t> records;
    for (const std::string& t : targets) {
        sel.push_back(rig.entry("C:\\" + t));
        records.push_back(rig.recordOf("C:\\" + t));
        const std::string bytes = icat(image, std::to_string(records.back()));
        ASSERT_FALSE(bytes.empty()) << t;
        for (std::size_t at : {std::size_t(0), bytes.size() / 2, bytes.size() - 64})
            if (bytes.size() >= 64 && bytes.substr(at, 64) != std::string(64, '\0')) markers.push_back(bytes.substr(at, 64));
        std::string slashed = t;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        gone.insert(slashed);
    }
    // Another name of the linked file in the same selection: the file goes once.
    for (const tfileinfo& other : rig.model->Names(records.back()))
        if (rig.model->FileInfoIndex(other) != sel.back()) {
            sel.push_back(rig.model->FileInfoIndex(other));
            break;
        }
    // Every name of the linked file goes with it.
    for (const auto& [name, bytes] : LiveContents(image))
        if (name.rfind("links/", 0) == 0) gone.insert(name);
    EXPECT_GT(rig.model->Names(records.back()).size(), 4u);
    EXPECT_NE(run("istat '" + image + "' " + std::to_string(records.back())).find("$ATTRIBUTE_LIST"), std::string::npos);
    const Snapshot before(image);
    const std::int32_t r300 = records[0];
    // The deleted records keep the times the files had.
    std::vector<std::string> times;
    for (std::int32_t r : records) times.push_back(IstatTimes(image, r));
    EXPECT_TRUE(ResidentData(*rig.model, r300));
    // The passes the resident file (the first wiped) gets: units of exactly its 300 bytes.
    wipe::WipeStream replay = rig.stream;
    std::vector<std::uint8_t> lastPass(300);
    for (int p = 1; p <= 3; ++p) wipe::PassUnits(replay, wipe::kDod3, p, 300).take(lastPass);
    {
        Ntfs3gMount m(image, scratch("data-mnt"));
        ASSERT_TRUE(m.ok());
        std::string panel;
        AnswerFileWipe(rig.port, wipe::kDod3, true, false, false, &panel);
        NtfsWriteContext ctx = rig.context();
        ctx.mountPoint = m.point();
        const WriteOutcome out = NtfsWipeFiles(ctx, sel);
        EXPECT_EQ(out.items, int(targets.size())) << rig.port.texts().back();
        EXPECT_EQ(panel, "Wipe the 7 selected files?");
        EXPECT_EQ(rig.port.texts().back(), "Files wiped: 6");
        const auto log = rig.port.progressLog();
        EXPECT_NE(std::find(log.begin(), log.end(), "begin File Wipe: "), log.end()) << ::testing::PrintToString(log);
    }
    for (std::int32_t r : records) {
        EXPECT_TRUE(rig.model->MftRecList()[std::size_t(r)].Deleted);
        for (const ClusterMapEntry& c : rig.model->ClusterMapList()) EXPECT_NE(c.RecordIndex, r);
    }
    before.expectKeptExcept(gone);
    for (std::size_t k = 0; k < records.size(); ++k) EXPECT_EQ(IstatTimes(image, records[k]), times[k]) << targets[k];
    const std::string after = readText(image);
    for (const std::string& m : markers) EXPECT_EQ(Occurrences(after, m), 0u) << "a wiped file's bytes remain";
    // The resident file was written in its own size: its deleted record still holds 300 bytes of
    // the last pass in place of its data.
    const std::string residue = icat(image, std::to_string(r300));
    EXPECT_EQ(residue.size(), 300u);
    EXPECT_TRUE(residue == std::string(lastPass.begin(), lastPass.end())) << "the record holds other bytes than the last pass";
    const std::string record = run("istat '" + image + "' " + std::to_string(r300));
    const std::size_t data = record.find("Type: $DATA (128-");
    ASSERT_NE(data, std::string::npos) << record;
    EXPECT_NE(record.find("Resident   size: 300", data), std::string::npos) << record;
}

// The slack behind the end of the data, through the mount and raw: the planted marker gives way
// to the last pass, the file's bytes and times stay, a file of one whole cluster has no slack, a
// resident file is skipped and counted.
TEST_F(FileWipeTest, SlackThroughTheMountAndRaw) {
    for (const bool mounted : {true, false}) {
        SCOPED_TRACE(mounted ? "mounted" : "raw");
        const std::string name = mounted ? "slack-mounted" : "slack-raw";
        const std::string image = PreparedImage(name);
        const std::string marker = Marked("planted", 3096);
        const std::uint64_t at = PlantSlack(image, "slack.bin", marker);
        // The file under an attribute list, with slack of its own.
        const std::uint64_t linkedAt = PlantSlack(image, "links\\target.bin", Marked("linked", 6000));
        const Snapshot before(image);
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        const std::vector<std::string> files = {"slack.bin", "one-cluster.bin", "r300.txt", "links\\target.bin"};
        std::vector<std::int32_t> sel;
        std::map<std::string, std::string> times;
        for (const std::string& f : files) {
            sel.push_back(rig.entry("C:\\" + f));
            times[f] = IstatTimes(image, rig.recordOf("C:\\" + f));
            ASSERT_FALSE(times[f].empty());
        }
        wipe::WipeStream replay = rig.stream;
        rig.answerMethod(wipe::kDod3, true);
        {
            std::unique_ptr<Ntfs3gMount> m;
            NtfsWriteContext ctx = rig.context();
            if (mounted) {
                m = std::make_unique<Ntfs3gMount>(image, scratch(name + "-mnt"));
                ASSERT_TRUE(m->ok());
                ctx.mountPoint = m->point();
            }
            const WriteOutcome out = NtfsWipeSlack(ctx, sel);
            EXPECT_EQ(out.items, 3) << ::testing::PrintToString(rig.port.texts());
            EXPECT_EQ(rig.port.texts().back(), "Files with slack wiped: 3\rResident files skipped: 1");
            EXPECT_EQ(rig.methodCaption, "Wipe File Slack?");
            EXPECT_EQ(rig.methodPanel, "Files selected: 4");
            if (!mounted) {
                EXPECT_GT(rig.faults->writeCount(), 0u);
            }
        }
        before.expectKeptExcept({});
        const std::string after = readText(image);
        EXPECT_EQ(Occurrences(after, marker.substr(100, 64)), 0u);
        EXPECT_EQ(Occurrences(after, Marked("linked", 6000).substr(100, 64)), 0u);
        // The slack holds the last pass now.
        std::vector<std::uint8_t> want(4096 - 1000);
        for (int p = 1; p <= 3; ++p) replay.FillWipeBuffer(wipe::kDod3, p, want);
        EXPECT_TRUE(after.compare(std::size_t(at), want.size(), std::string(want.begin(), want.end())) == 0);
        EXPECT_NE(linkedAt, 0u);
        for (const std::string& f : files) EXPECT_EQ(IstatTimes(image, rig.recordOf("C:\\" + f)), times[f]) << f;
    }
}

// A file of one whole cluster has no slack: the raw wipe writes nothing for it.
TEST_F(FileWipeTest, NoSlackWritesNothing) {
    const std::string image = PreparedImage("no-slack");
    const std::string bytes = readText(image);
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    rig.answerMethod(wipe::kSimple, false);
    NtfsWriteContext ctx = rig.context();
    const WriteOutcome out = NtfsWipeSlack(ctx, {rig.entry("C:\\one-cluster.bin"), rig.entry("C:\\r300.txt")});
    EXPECT_EQ(out.items, 1);
    EXPECT_EQ(rig.methodPanel, "Files selected: 2");
    EXPECT_EQ(rig.port.texts().back(), "Files with slack wiped: 1\rResident files skipped: 1");
    EXPECT_EQ(rig.faults->writeCount(), 0u);
    EXPECT_TRUE(readText(image) == bytes);
}

// Every selection rule, the missing mount, the wrong mount and the read-only refusal stop before
// anything is written.
TEST_F(FileWipeTest, RefusalsWriteNothing) {
    const std::string image = PreparedImage("refusals");
    const std::string bytes = readText(image);
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    // An in-use record without a name: an extension record of a file under an attribute list.
    std::int32_t empty = -1;
    const auto& infos = rig.model->FileInfoList();
    for (std::size_t i = 0; i < infos.size() && empty < 0; ++i)
        if (infos[i].Namespace == kNoNamespace && !rig.model->RecordOf(infos[i]).Deleted && infos[i].Record > 15)
            empty = std::int32_t(i);
    ASSERT_GE(empty, 0) << "no empty in-use record in the fixture";
    std::int32_t deleted = -1;
    for (std::size_t i = 0; i < infos.size() && deleted < 0; ++i)
        if (infos[i].hasPath && rig.model->RecordOf(infos[i]).Deleted && !rig.model->RecordOf(infos[i]).Directory)
            deleted = std::int32_t(i);
    ASSERT_GE(deleted, 0);
    const std::string deletedName = FullName(*rig.model, infos[std::size_t(deleted)]);
    struct Case {
        std::vector<std::int32_t> sel;
        std::string data, slack;
    } cases[] = {
        {{}, "No files selected", "No files selected"},
        {{rig.entry("C:\\large.bin"), rig.entry("C:\\docs")}, "Directory selected: C:\\docs\rSelect files directly, recursive wiping not allowed.",
         "Directory selected: C:\\docs\rSelect files directly, recursive wiping not allowed."},
        {{deleted}, "Deleted file selected: " + deletedName + "\rUse Attribute Wipe and Purge functions on deleted files.",
         "Deleted file selected: " + deletedName + "\rCannot wipe slack for deleted files."},
        {{rig.entry("C:\\sys.bin")}, "System file selected: C:\\sys.bin\rCannot wipe system files.",
         "System file selected: C:\\sys.bin\rCannot wipe slack in system files."},
        {{rig.entry("C:\\$MFT")}, "System file selected: C:\\$MFT\rCannot wipe system files.",
         "System file selected: C:\\$MFT\rCannot wipe slack in system files."},
        {{empty}, "Invalid file selected: <none>\rCannot wipe empty MFT records.", "Invalid file selected: <none>\rCannot wipe slack for empty MFT records."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        for (const bool data : {true, false}) {
            rig.port = ui::ScriptedUiPort();
            NtfsWriteContext ctx = rig.context();
            const WriteOutcome out = data ? NtfsWipeFiles(ctx, c.sel) : NtfsWipeSlack(ctx, c.sel);
            EXPECT_FALSE(out.ran);
            ASSERT_FALSE(rig.port.texts().empty());
            EXPECT_EQ(rig.port.texts().back(), data ? c.data : c.slack);
        }
    }
    // The data wipe needs the mount; the mount must be this drive.
    {
        rig.port = ui::ScriptedUiPort();
        NtfsWriteContext ctx = rig.context();
        EXPECT_TRUE(NtfsWipeFiles(ctx, {rig.entry("C:\\large.bin")}).failed);
        EXPECT_EQ(rig.port.texts().back(), "Drive C: is not mounted, so its files cannot be wiped through the file system.\r\r"
                                           "Mount it with ntfs-3g first (as root: ntfs-3g IMAGE-OR-DEVICE FOLDER), then "
                                           "name that folder with --mount C=FOLDER.");
        const std::string other = CopyToScratch(fixture("ntfs-small.img"), "refusals-other");
        Ntfs3gMount m(other, scratch("refusals-other-mnt"));
        ASSERT_TRUE(m.ok());
        for (const bool data : {true, false}) {
            rig.port = ui::ScriptedUiPort();
            rig.answerMethod(wipe::kSimple, false);
            AnswerFileWipe(rig.port, wipe::kSimple, false);
            NtfsWriteContext mctx = rig.context();
            mctx.mountPoint = m.point();
            const WriteOutcome out = data ? NtfsWipeFiles(mctx, {rig.entry("C:\\large.bin")}) : NtfsWipeSlack(mctx, {rig.entry("C:\\large.bin")});
            EXPECT_TRUE(out.failed);
            EXPECT_EQ(rig.port.texts().back(), "The file system mounted at " + m.point() + " is not drive C:.");
        }
    }
    EXPECT_TRUE(readText(image) == bytes);
    // A read-only file anywhere in the selection stops the run before the first write; allowed,
    // it is cleared and wiped. Purge on the mounted drive: Cancel ends, OK wipes without purging.
    {
        Ntfs3gMount m(image, scratch("refusals-mnt"));
        ASSERT_TRUE(m.ok());
        const std::vector<std::int32_t> sel = {rig.entry("C:\\large.bin"), rig.entry("C:\\ro.bin")};
        rig.port = ui::ScriptedUiPort();
        AnswerFileWipe(rig.port, wipe::kSimple, false, false);
        NtfsWriteContext ctx = rig.context();
        ctx.mountPoint = m.point();
        EXPECT_FALSE(NtfsWipeFiles(ctx, sel).ran);
        EXPECT_EQ(rig.port.texts().back(), "No permission to wipe readonly file: C:\\ro.bin");
        EXPECT_TRUE(std::filesystem::exists(m.point() + "/large.bin"));

        rig.port = ui::ScriptedUiPort();
        AnswerFileWipe(rig.port, wipe::kSimple, false, true, true);
        rig.port.answer(MessageResult::Cancel);
        EXPECT_FALSE(NtfsWipeFiles(ctx, sel).ran);
        EXPECT_EQ(rig.port.texts().back(), "File records cannot be purged while drive C: is mounted.\r\rClick OK to wipe the "
                                           "files without purging their records, or Cancel to stop.");
        EXPECT_TRUE(std::filesystem::exists(m.point() + "/large.bin"));

        // The slack wipe refuses the read-only file when it comes to it.
        rig.port = ui::ScriptedUiPort();
        rig.answerMethod(wipe::kSimple, false);
        EXPECT_TRUE(NtfsWipeSlack(ctx, {rig.entry("C:\\ro.bin")}).failed);
        EXPECT_EQ(rig.port.texts()[rig.port.texts().size() - 2], "Error wiping slack for C:\\ro.bin\r\rIt is read-only.");
        EXPECT_EQ(rig.port.texts().back(), "Slack Wipe function aborted\r\rFiles with slack wiped: 0");

        rig.port = ui::ScriptedUiPort();
        AnswerFileWipe(rig.port, wipe::kSimple, false, true, true);
        rig.port.answer(MessageResult::Ok);
        const WriteOutcome out = NtfsWipeFiles(ctx, sel);
        EXPECT_EQ(out.items, 2) << ::testing::PrintToString(rig.port.texts());
        EXPECT_EQ(rig.port.texts().back(), "Files wiped: 2");
        EXPECT_FALSE(std::filesystem::exists(m.point() + "/ro.bin"));
        EXPECT_EQ(rig.model->RecordOf(rig.model->FileInfoList()[std::size_t(sel[1])]).DosAttributes, 0);
    }
    ExpectNtfsfixClean(image);
    EXPECT_EQ(Occurrences(readText(image), Marked("read-only", 6000).substr(2000, 64)), 0u);
}

// A run that fails midway stops with the file's message and the aborted summary; files before it
// stay wiped, the volume stays sound. Raw: a failing write and a lock refused while ntfs-3g holds
// the image write nothing more.
TEST_F(FileWipeTest, FailuresAndCancel) {
    const std::string image = PreparedImage("failures");
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    {
        Ntfs3gMount m(image, scratch("failures-mnt"));
        ASSERT_TRUE(m.ok());
        // The second file changed after the load: it is not the listed one any more.
        writeText(m.point() + "/docs/keep.txt", "changed");
        AnswerFileWipe(rig.port, wipe::kSimple, false);
        NtfsWriteContext ctx = rig.context();
        ctx.mountPoint = m.point();
        const WriteOutcome out = NtfsWipeFiles(ctx, {rig.entry("C:\\slack.bin"), rig.entry("C:\\docs\\keep.txt"), rig.entry("C:\\large.bin")});
        EXPECT_EQ(out.items, 1);
        EXPECT_TRUE(out.failed);
        const auto texts = rig.port.texts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2], "Error wiping C:\\docs\\keep.txt\r\rIts size changed since the drive was loaded. Reload "
                                           "drive to refresh the file tree.");
        EXPECT_EQ(texts.back(), "Wipe function aborted\r\rFiles wiped: 1");
        EXPECT_TRUE(std::filesystem::exists(m.point() + "/large.bin"));
        EXPECT_FALSE(rig.model->RecordOf(rig.model->FileInfoList()[std::size_t(rig.entry("C:\\large.bin"))]).Deleted);

        // Cancel during the first file: it stays, partly overwritten, not deleted.
        rig.port = ui::ScriptedUiPort();
        AnswerFileWipe(rig.port, wipe::kDod7, false);
        rig.port.cancelAfterEvents(3);
        const WriteOutcome cancelled = NtfsWipeFiles(ctx, {rig.entry("C:\\large.bin")});
        EXPECT_TRUE(cancelled.cancelled);
        EXPECT_EQ(rig.port.texts().back(), "Wipe function aborted\r\rFiles wiped: 0");
        EXPECT_TRUE(std::filesystem::exists(m.point() + "/large.bin"));

        // The raw slack wipe while ntfs-3g holds the image: the lock is refused, nothing written.
        rig.port = ui::ScriptedUiPort();
        rig.answerMethod(wipe::kSimple, false);
        NtfsWriteContext raw = rig.context();
        const WriteOutcome refused = NtfsWipeSlack(raw, {rig.entry("C:\\large.bin")});
        EXPECT_TRUE(refused.lockRefused);
        EXPECT_EQ(rig.port.texts().back(), "Unable to lock volume. The drive is mounted or in use.");
        EXPECT_EQ(rig.faults->writeCount(), 0u);
    }
    ExpectNtfsfixClean(image);
    EXPECT_TRUE(MountsAndListsEverything(image, scratch("failures-list")));

    // A raw write that fails: the file's message, the run aborted, the volume sound.
    WriteRig again(image);
    ASSERT_TRUE(again.loaded);
    again.faults->setFailWriteNumber(2);
    again.answerMethod(wipe::kDod3, false);
    NtfsWriteContext ctx = again.context();
    const WriteOutcome out = NtfsWipeSlack(ctx, {again.entry("C:\\links\\target.bin"), again.entry("C:\\docs\\keep.txt")});
    EXPECT_TRUE(out.failed);
    const auto texts = again.port.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2].rfind("Error wiping slack for C:\\links\\target.bin\r\rError writing to cluster ", 0), 0u)
        << texts[texts.size() - 2];
    EXPECT_EQ(texts.back(), "Slack Wipe function aborted\r\rFiles with slack wiped: 0");
    ExpectNtfsfixClean(image);
}

// The real Windows volume: files with DOS names wiped through the mount, the rest as before
// (ntfsfix reports the missing alternate boot sector before and after alike).
TEST_F(FileWipeTest, RealWindowsVolume) {
    TW_REQUIRE_SHARED_DATA();
    const std::string real = jpegSearchImage();
    const std::string image = CopyToScratch(real, "real");
    const Snapshot before(image);
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    const std::vector<std::string> targets = {"alloc\\file1.jpg", "archive\\file10.tar.gz", "invalid\\file5.rtf"};
    std::vector<std::int32_t> sel;
    std::vector<std::string> markers;
    for (const std::string& t : targets) {
        sel.push_back(rig.entry("C:\\" + t));
        const std::string bytes = icat(image, std::to_string(rig.recordOf("C:\\" + t)));
        ASSERT_GT(bytes.size(), 4096u);
        markers.push_back(bytes.substr(1000, 64));
        markers.push_back(bytes.substr(bytes.size() - 64));
    }
    {
        Ntfs3gMount m(image, scratch("real-mnt"));
        ASSERT_TRUE(m.ok());
        AnswerFileWipe(rig.port, wipe::kSimple, true);
        NtfsWriteContext ctx = rig.context();
        ctx.mountPoint = m.point();
        EXPECT_EQ(NtfsWipeFiles(ctx, sel).items, 3) << ::testing::PrintToString(rig.port.texts());
    }
    before.expectKeptExcept({"alloc/file1.jpg", "archive/file10.tar.gz", "invalid/file5.rtf"}, false);
    const std::string after = readText(image);
    for (const std::string& m : markers) EXPECT_EQ(Occurrences(after, m), 0u);
    EXPECT_EQ(run("fls -r -p '" + image + "' | grep -c 'FILE10~1' || true"), "0\n");

    // The slack of a file raw, without a mount: 512-byte clusters, the data ending inside a sector.
    const std::string raw = CopyToScratch(real, "real-slack");
    const std::string marker = Marked("real-slack", 159);
    const std::uint64_t at = PlantSlack(raw, "misc\\file11.dat", marker);
    const Snapshot planted(raw);
    WriteRig slack(raw);
    ASSERT_TRUE(slack.loaded);
    wipe::WipeStream replay = slack.stream;
    slack.answerMethod(wipe::kDod7, true);
    NtfsWriteContext ctx = slack.context();
    EXPECT_EQ(NtfsWipeSlack(ctx, {slack.entry("C:\\misc\\file11.dat")}).items, 1) << ::testing::PrintToString(slack.port.texts());
    planted.expectKeptExcept({}, false);
    std::vector<std::uint8_t> want(512 - 272753 % 512);
    for (int p = 1; p <= 7; ++p) replay.FillWipeBuffer(wipe::kDod7, p, want);
    const std::string bytes = readText(raw);
    EXPECT_EQ(Occurrences(bytes, marker.substr(0, 64)), 0u);
    EXPECT_TRUE(bytes.compare(std::size_t(at), want.size(), std::string(want.begin(), want.end())) == 0);
}

// Compressed data is not stored as it reads: its slack is never written raw (the bytes behind the
// end of the data in a cluster belong to the compressed unit). Through the mount the file system
// does the work and the file reads as before.
TEST_F(FileWipeTest, CompressedFileSlack) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "compressed");
    const std::string text = [] {
        std::string t;
        while (t.size() < 24000) t += "compress me ";
        return t.substr(0, 24000);
    }();
    {
        Ntfs3gMount m(image, scratch("compressed-prep"), "compression");
        ASSERT_TRUE(m.ok());
        std::filesystem::create_directory(m.point() + "/cdir");
        SetNtfsAttributes(m.point() + "/cdir", 0x800);
        writeText(m.point() + "/cdir/c.txt", text);
    }
    const Snapshot before(image);
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    const std::int32_t e = rig.entry("C:\\cdir\\c.txt");
    ASSERT_NE(run("istat '" + image + "' " + std::to_string(rig.recordOf("C:\\cdir\\c.txt"))).find("Compressed"), std::string::npos);
    rig.answerMethod(wipe::kSimple, false);
    NtfsWriteContext raw = rig.context();
    EXPECT_TRUE(NtfsWipeSlack(raw, {e}).failed);
    const auto texts = rig.port.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2],
              "Error wiping slack for C:\\cdir\\c.txt\r\rIts data is compressed or encrypted: its slack cannot be written raw.");
    EXPECT_EQ(rig.faults->writeCount(), 0u);
    {
        Ntfs3gMount m(image, scratch("compressed-mnt"), "compression");
        ASSERT_TRUE(m.ok());
        rig.port = ui::ScriptedUiPort();
        rig.answerMethod(wipe::kDod3, true);
        NtfsWriteContext ctx = rig.context();
        ctx.mountPoint = m.point();
        EXPECT_EQ(NtfsWipeSlack(ctx, {e}).items, 1) << ::testing::PrintToString(rig.port.texts());
    }
    before.expectKeptExcept({});
    EXPECT_TRUE(icat(image, std::to_string(rig.recordOf("C:\\cdir\\c.txt"))) == text);
}

// --wipe-files and --wipe-slack of tarnwick-ntfs: the dry run, the raw slack, the mounted data
// wipe, and the exit status 3 for what cannot be done as asked (nothing written then).
TEST_F(FileWipeTest, CommandLine) {
    const std::string image = PreparedImage("cli");
    const std::string bin = TARNWICK_NTFS_BIN;
    auto tool = [&](const std::string& args, int* rc) {
        const std::string out = run("'" + bin + "' " + args + " 2>&1", rc);
        *rc = WIFEXITED(*rc) ? WEXITSTATUS(*rc) : -1;
        return out;
    };
    const std::string img = "'" + image + "'";
    int rc = -1;
    std::string out = tool("--wipe-files " + img + " 'C:\\large.bin' --dry-run", &rc);
    EXPECT_EQ(rc, 3) << out;
    EXPECT_NE(out.find("Drive C: is not mounted, so its files cannot be wiped through the file system."), std::string::npos) << out;
    out = tool("--wipe-slack " + img + " 'C:\\slack.bin' 'C:\\r300.txt' --dry-run", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("would wipe slack: C:\\slack.bin (3096 bytes, 1 pass of"), std::string::npos) << out;
    EXPECT_NE(out.find("resident, skipped: C:\\r300.txt"), std::string::npos) << out;
    out = tool("--wipe-files " + img + " 'C:\\no such file' --yes", &rc);
    EXPECT_EQ(rc, 3) << out;
    const std::string marker = Marked("cli-slack", 3096);
    PlantSlack(image, "slack.bin", marker);
    out = tool("--wipe-slack " + img + " 'C:\\slack.bin' --method dod3 --verify --yes", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Files with slack wiped: 1"), std::string::npos) << out;
    EXPECT_EQ(Occurrences(readText(image), marker.substr(64, 64)), 0u);
    ExpectNtfsfixClean(image);
    {
        Ntfs3gMount m(image, scratch("cli-mnt"));
        ASSERT_TRUE(m.ok());
        const std::string mount = " --mount 'C=" + m.point() + "'";
        out = tool("--wipe-files " + img + mount + " 'C:\\large.bin' --purge --yes", &rc);
        EXPECT_EQ(rc, 3) << out;
        EXPECT_NE(out.find("File records cannot be purged while drive C: is mounted."), std::string::npos) << out;
        EXPECT_TRUE(std::filesystem::exists(m.point() + "/large.bin"));
        out = tool("--wipe-files " + img + mount + " 'C:\\ro.bin' --yes", &rc);
        EXPECT_EQ(rc, 3) << out;
        EXPECT_TRUE(std::filesystem::exists(m.point() + "/ro.bin"));
        out = tool("--wipe-files " + img + mount + " 'C:\\large.bin' 'C:\\ro.bin' --wipe-read-only --yes", &rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("Files wiped: 2"), std::string::npos) << out;
        EXPECT_FALSE(std::filesystem::exists(m.point() + "/large.bin"));
    }
    ExpectNtfsfixClean(image);
}

}  // namespace
}  // namespace tw::ntfs
