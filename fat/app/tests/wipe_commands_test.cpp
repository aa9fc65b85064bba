// Purge and the raw wipes as commands with scripted answers, on copies of the FAT12, FAT16 and
// FAT32 fixtures and of real Windows-made volumes, drive not mounted. After every writing command:
// fsck.fat finds nothing new, every live file that was not a target reads back byte for byte
// through The Sleuth Kit, the targets' contents are gone from the whole image, purged names are
// gone from their directory's clusters and from fls. Then the failures: a refused lock, a write
// that fails midway, a read-back that differs, Cancel.
#include "fat/app/commands/cluster_range.h"
#include "fat/app/commands/file_wipe.h"
#include "fat/app/commands/purge.h"
#include "fat/app/commands/space_wipe.h"
#include "fat/app/commands/undelete.h"
#include "fat/app/tests/wipe_test_support.h"
#include "shared/testing/shared_data.h"
#include "fat/engine/volume_edits.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_pass.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::fat {
namespace {

using namespace test;
using ui::MessageResult;

// The three fixture images that the tests run over, one for each FAT kind.
const char* const kFixtures[] = {"fat12.img", "fat16.img", "fat32.img"};

// The bytes of a directory's clusters (or of the FAT12/16 root area) as they are on the image now.
std::string DirectoryBytes(const std::string& image, std::int64_t dirCluster) {
    // A fresh load of the image, so the bytes read are the ones on disk and not a copy held by the
    // rig. An empty string is returned if the drive check, the FAT load or the chain read fails,
    // and ExpectNameGone asserts against that.
    LoadedImage img(image);
    if (img.volume->CheckDrive('C') != kDriveOk || !img.volume->LoadFat(1) || !img.volume->ReadChain('C', dirCluster, false))
        return {};
    auto b = img.volume->ChainBuffer();
    return {b.begin(), b.end()};
}

// The pieces of a long name as its slots hold them (5, 6 and 2 characters), in UTF-16, leaving out
// pieces that other names of the same directory contain too.
std::vector<std::string> NamePieces(const std::u16string& name, const std::vector<std::u16string>& others) {
    // Each long-name slot holds 13 characters in fields of 5, 6 and 2. For a 20-character name the
    // pieces are [0,5), [5,11), [11,13), [13,18) and [18,20): the second slot's 6-character field
    // is clipped by substr, and its 2-character field starts past the end and is skipped.
    std::vector<std::string> out;
    for (std::size_t at = 0; at < name.size(); at += 13)
        for (auto [from, len] : {std::pair<std::size_t, std::size_t>{0, 5}, {5, 6}, {11, 2}}) {
            // A field that starts past the end of the name is skipped; substr clips a field that
            // reaches past the end.
            if (at + from >= name.size()) continue;
            const std::u16string piece = name.substr(at + from, len);
            bool shared = false;
            // A piece found in another name of the same directory would still be found after the
            // purge, so it cannot show that the purged name is gone.
            for (const auto& o : others) shared |= o.find(piece) != std::u16string::npos;
            // The piece is turned back into bytes with Utf16 so it can be searched for in the raw
            // directory bytes.
            if (!shared) out.push_back(Utf16(piece));
        }
    return out;
}

// The length of each sequence is taken from its lead byte, and the low six bits of every following
// byte are shifted in. For example, C3 A9 starts with 0x03 and gives (0x03 << 6) | 0x29 = 0xE9. A
// sequence cut short by the end of the string uses only the bytes present.
std::u16string ToU16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        int n;
        if (c < 0x80) cp = c, n = 1;
        else if (c < 0xE0) cp = c & 0x1F, n = 2;
        else if (c < 0xF0) cp = c & 0x0F, n = 3;
        else cp = c & 0x07, n = 4;
        for (int k = 1; k < n && i + static_cast<std::size_t>(k) < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + static_cast<std::size_t>(k)] & 0x3F);
        i += static_cast<std::size_t>(n);
        // Code points above the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600 after
        // the subtraction, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// What must be gone once a record is purged: its short name, the pieces of its long name only it
// has, and each of its slots as they were.
struct PurgedName {
    // The full path, as used in failure messages and turned into the path fls lists.
    std::string full;
    std::int64_t dirCluster;
    // Byte 0 is left out because FAT's deletion mark overwrites it, so the same search works
    // whether the entry was live or deleted.
    std::string shortName;  // bytes 1..10 of the name field
    std::vector<std::string> pieces;
    // Each slot of the record as 32 raw bytes, read from the image before the command ran.
    std::vector<std::string> slots;
};

// Must be called before the command writes, since it captures the slots as they are on the image
// at that moment.
PurgedName Remember(WipeRig& rig, std::int32_t i) {
    const TFileInfo& r = rig.record(i);
    PurgedName p{FullName(r), r.DirCluster, std::string(r.shortNameField.begin() + 1, r.shortNameField.end()), {}, {}};
    std::vector<std::u16string> others;
    // Names of the other records in the same directory cluster under the same parent, used to drop
    // long-name pieces they share.
    for (const TFileInfo& o : rig.volume->Files())
        if (o.Index != r.Index && o.DirCluster == r.DirCluster && o.ParentIndex == r.ParentIndex) others.push_back(ToU16(o.Name));
    // Only a record with more than one slot has long-name slots, so only then are there pieces to
    // look for.
    if (r.NRec > 1) p.pieces = NamePieces(ToU16(r.Name), others);
    std::vector<SlotPlace> places;
    std::string error;
    // LocateSlots gives the sector and the offset within that sector of each slot of the record.
    EXPECT_TRUE(LocateSlots(*rig.volume, r.DirCluster, r.FRec, r.NRec, &places, &error)) << error;
    std::ifstream image(rig.image, std::ios::binary);
    for (const SlotPlace& s : places) {
        std::string slot(32, '\0');
        // The file offset of a slot is its sector times the sector size plus its offset, so sector
        // 100 of 512-byte sectors at offset 64 is byte 51264.
        image.seekg(static_cast<std::streamoff>(static_cast<std::uint64_t>(s.sector) * rig.volume->Geometry().BytesPerSector + s.sectorOffset));
        image.read(slot.data(), 32);
        p.slots.push_back(slot);
    }
    return p;
}

void ExpectNameGone(const std::string& image, const PurgedName& p) {
    const std::string dir = DirectoryBytes(image, p.dirCluster);
    ASSERT_FALSE(dir.empty()) << p.full;
    EXPECT_EQ(dir.find(p.shortName), std::string::npos) << p.full << ": short name still there";
    for (const std::string& piece : p.pieces) EXPECT_EQ(dir.find(piece), std::string::npos) << p.full << ": a long-name piece is still there";
    for (const std::string& slot : p.slots) EXPECT_EQ(dir.find(slot), std::string::npos) << p.full << ": a slot is still there";
    // fls lists "C:\DOCS\?ELME.TXT" as "DOCS/_ELME.TXT".
    std::string listed = p.full.substr(3);
    std::replace(listed.begin(), listed.end(), '\\', '/');
    std::replace(listed.begin(), listed.end(), '?', '_');
    EXPECT_EQ(DeletedListing(image).find(listed), std::string::npos) << p.full << " is still listed by fls";
}

// ---- Purge ----------------------------------------------------------------------------------------------

TEST(FilePurge, DeletedEntriesOfEveryFatKind) {
    // Each fixture gets its own temporary copy, so what one FAT kind writes cannot affect the
    // next.
    for (const char* fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        WipeRig rig(CopyImage(Fixture(fixture), dir, fixture));
        const Snapshot before(rig.image);
        const std::vector<std::string> targets = {"C:\\DOCS\\?ELME.TXT", "C:\\DOCS\\Deleted long name document.txt",
                                                  "C:\\MANYDIR\\member file number 07.txt", "C:\\?HORTDEL.TXT"};
        std::vector<std::int32_t> selection;
        std::vector<PurgedName> gone;
        for (const auto& t : targets) {
            selection.push_back(rig.rec(t));
            gone.push_back(Remember(rig, selection.back()));
        }
        // The scripted OK is matched to the confirmation text, which carries the count of selected
        // items.
        rig.port.answer(MessageResult::Ok, "Erased items selected: 4\r\rPurge the directory entries for these items?");
        WipeContext ctx = rig.context();
        const WriteOutcome out = FilePurge(ctx, selection);
        EXPECT_EQ(out.items, 4);
        EXPECT_FALSE(out.failed);
        EXPECT_EQ(rig.lastMessage(), "Erased items purged: 4");
        EXPECT_TRUE(rig.port.mainWindowEnabled());
        // The rig records which items the command unselected; all four must be unselected, in the
        // order they were selected.
        EXPECT_EQ(rig.unselected, selection);
        // The records in memory are reset the way a purged entry shows: blank name, no dates or
        // attributes, no first cluster or size, and marked deleted with its clusters reused.
        for (std::int32_t i : selection) {
            const TFileInfo& r = rig.record(i);
            EXPECT_EQ(r.Name, "?");
            EXPECT_EQ(r.DosAlias(), "?");
            EXPECT_EQ(r.Attr(), "");
            EXPECT_EQ(r.Modified(), "0000-00-00  00:00:00");
            EXPECT_EQ(r.Accessed(), "0000-00-00");
            EXPECT_EQ(r.Created(), "0000-00-00  00:00:00.00");
            EXPECT_EQ(r.FirstCluster, 0u);
            EXPECT_EQ(r.Size, 0u);
            EXPECT_TRUE(r.Deleted);
            EXPECT_TRUE(r.ClusterReused);
        }
        // An empty list means no live file may differ from the snapshot: purge touches no file
        // content.
        before.expectKeptExcept({});
        for (const PurgedName& p : gone) ExpectNameGone(rig.image, p);
        // The deleted entries not selected are still listed.
        EXPECT_NE(DeletedListing(rig.image).find("MANYDIR/member file number 19.txt"), std::string::npos);
        // The file data of a purged entry stays where it was: purge touches directory slots only.
        EXPECT_GT(Occurrences(rig.image, "/SHORTDEL.TXT line"), 0u);
    }
}

// A deleted directory selected alone is skipped because entries still lie below it; once all of
// those entries are selected with it, all five are purged.
TEST(FilePurge, DeletedDirectoryAloneIsSkippedWithItsEntriesAllGo) {
    TempDir dir;
    WipeRig rig(CopyImage(Fixture("fat16.img"), dir, "fat16.img"));
    const std::string original = ReadFile(rig.image);
    const std::int32_t project = rig.rec("C:\\Old Project");
    {
        rig.port.answer(MessageResult::Ok, "Erased items selected: 1");
        WipeContext ctx = rig.context();
        EXPECT_EQ(FilePurge(ctx, {project}).items, 0);
        EXPECT_EQ(rig.lastMessage(), "Erased items purged: 0\rNon-empty parent nodes skipped: 1");
        // The skipped directory is the only item selected, so nothing may be written.
        EXPECT_TRUE(ReadFile(rig.image) == original);
    }
    // The snapshot is taken after the first step, which left the image unchanged, and before the
    // purge that writes.
    const Snapshot before(rig.image);
    std::vector<std::int32_t> all = {project};
    for (const char* e : {"C:\\Old Project\\?LAN.TXT", "C:\\Old Project\\?UDGET.XLS", "C:\\Old Project\\?ESTED",
                          "C:\\Old Project\\?ESTED\\inner file.txt"})
        all.push_back(rig.rec(e));
    std::vector<PurgedName> gone;
    for (std::int32_t i : all) gone.push_back(Remember(rig, i));
    rig.port.answer(MessageResult::Ok, "Erased items selected: 5");
    WipeContext ctx = rig.context();
    EXPECT_EQ(FilePurge(ctx, all).items, 5);
    EXPECT_EQ(rig.lastMessage(), "Erased items purged: 5");
    // The directory went last, after everything listed below it.
    EXPECT_EQ(rig.unselected.back(), project);
    before.expectKeptExcept({});
    for (const PurgedName& p : gone) ExpectNameGone(rig.image, p);
}

// Each case must stop before the first write and show its message: a live file anywhere in the
// selection, an empty selection, or Cancel at the confirmation.
TEST(FilePurge, GuardsBeforeAnythingIsWritten) {
    TempDir dir;
    WipeRig rig(CopyImage(Fixture("fat12.img"), dir, "fat12.img"));
    const std::string original = ReadFile(rig.image);
    struct Case {
        std::vector<std::string> selection;
        std::function<void(ui::ScriptedUiPort&)> script;
        std::string message;
    } cases[] = {
        {{"C:\\DOCS\\?ELME.TXT", "C:\\HELLO.TXT"}, {}, "C:\\HELLO.TXT is not an erased item"},
        {{}, {}, "No items selected"},
        {{"C:\\DOCS\\?ELME.TXT"}, [](ui::ScriptedUiPort& p) { p.answer(MessageResult::Cancel, "Erased items selected: 1"); },
         "Erased items selected: 1\r\rPurge the directory entries for these items?"},
    };
    for (const Case& c : cases) {
        // Each case gets its own rig on the same image, so scripted answers and shown messages do
        // not carry over from one case to the next.
        WipeRig fresh(rig.image);
        std::vector<std::int32_t> sel;
        for (const auto& s : c.selection) sel.push_back(fresh.rec(s));
        if (c.script) c.script(fresh.port);
        WipeContext ctx = fresh.context();
        EXPECT_FALSE(FilePurge(ctx, sel).ran);
        EXPECT_EQ(fresh.lastMessage(), c.message);
        // Every scripted answer must have been used, which shows the Cancel case reached the
        // confirmation before stopping.
        EXPECT_TRUE(fresh.port.allAnswered());
    }
    EXPECT_TRUE(ReadFile(rig.image) == original);
}

// A volume made by Windows, on which a deleted folder's entry is purged.
TEST(FilePurge, RealWindowsVolumeDeletedFolder) {
    TW_REQUIRE_SHARED_DATA();
    const std::string source = RealImage("9-fat-label/9-fat-label.dd");
    TempDir dir;
    WipeRig rig(CopyImage(source, dir, "label.dd"));
    const Snapshot before(rig.image);
    const std::int32_t folder = rig.rec("C:\\New Folder");
    const PurgedName gone = Remember(rig, folder);
    // The folder must be listed by fls before the purge, or the check after it would prove
    // nothing.
    ASSERT_NE(DeletedListing(rig.image).find("New Folder"), std::string::npos);
    rig.port.answer(MessageResult::Ok, "Erased items selected: 1");
    WipeContext ctx = rig.context();
    EXPECT_EQ(FilePurge(ctx, {folder}).items, 1);
    before.expectKeptExcept({});
    ExpectNameGone(rig.image, gone);
    EXPECT_EQ(DeletedListing(rig.image).find("New Folder"), std::string::npos);
}

// ---- File data wipe, raw --------------------------------------------------------------------------------


TEST(WipeFileData, RawWipeDeletesAsTheFileSystemWouldOnEveryFatKind) {
    // Each target ends as a deleted entry, with its content gone from the whole image and its
    // clusters freed in the loaded FAT.
    for (const char* fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        WipeRig rig(CopyImage(Fixture(fixture), dir, fixture));
        const Snapshot before(rig.image);
        const std::vector<std::string> targets = {"C:\\FRAGMENTED.BIN", "C:\\Long file name with spaces.txt", "C:\\EMPTY.DAT"};
        std::vector<std::int32_t> sel;
        for (const auto& t : targets) sel.push_back(rig.rec(t));
        std::vector<std::int64_t> clusters;
        // Only records with a first cluster of 2 or above have a chain to walk; EMPTY.DAT has no
        // clusters, so it adds none.
        for (std::int32_t i : sel)
            if (rig.record(i).FirstCluster >= 2)
                for (std::int64_t c : rig.volume->WalkChain(rig.record(i).FirstCluster)) clusters.push_back(c);
        // The content must be present before the wipe, so the zero count after it shows that the
        // wipe removed it.
        ASSERT_GT(Occurrences(rig.image, "/FRAGMENTED.BIN line"), 0u);
        std::string panel;
        // The wipe dialog is answered with DoD 3-pass and verification on, and the text of its
        // panel is captured so it can be checked after the run.
        AnswerFileWipe(rig.port, wipe::kDod3, true, false, false, &panel);
        WipeContext ctx = rig.context();
        const WriteOutcome out = WipeFileData(ctx, sel);
        EXPECT_EQ(panel, "Wipe the 3 selected files?");
        EXPECT_EQ(out.items, 3) << rig.lastMessage();
        EXPECT_EQ(rig.lastMessage(), "Files wiped: 3");
        // The run repaints the view once, not once per file.
        EXPECT_EQ(rig.repaints, 1);
        before.expectKeptExcept({"FRAGMENTED.BIN", "Long file name with spaces.txt", "EMPTY.DAT"});
        EXPECT_EQ(Occurrences(rig.image, "/FRAGMENTED.BIN line"), 0u);
        EXPECT_EQ(Occurrences(rig.image, "/Long file name with spaces.txt line"), 0u);
        // The records show the files deleted, their clusters free in the loaded FAT.
        for (std::int32_t i : sel) {
            EXPECT_TRUE(rig.record(i).Deleted);
            EXPECT_EQ(rig.record(i).DosAlias()[0], '?');
        }
        // A next-cluster value of 0 in the loaded FAT means the cluster is free.
        for (std::int64_t c : clusters) EXPECT_EQ(rig.volume->NextCluster(c), 0);
        // fls now lists them as deleted entries (not purged: their names stay).
        EXPECT_NE(DeletedListing(rig.image).find("FRAGMENTED.BIN"), std::string::npos);
    }
}

// The target is wiped and purged before the read-only file stops the run, so the run reports one
// file wiped and also fails.
TEST(WipeFileData, PurgeAfterTheWipeAndReadOnlyFilesStopTheRun) {
    TempDir dir;
    WipeRig rig(CopyImage(Fixture("fat32.img"), dir, "fat32.img"));
    const Snapshot before(rig.image);
    const std::int32_t target = rig.rec("C:\\Long file name with spaces.txt");
    const std::int32_t readOnly = rig.rec("C:\\HELLO.TXT");
    const PurgedName gone = Remember(rig, target);
    // DoD without verification is not used here: Simple 1-pass, verification off, purge on.
    AnswerFileWipe(rig.port, wipe::kSimple, false, true);
    WipeContext ctx = rig.context();
    const WriteOutcome out = WipeFileData(ctx, {target, readOnly});
    EXPECT_TRUE(out.failed);
    EXPECT_TRUE(rig.shownText("No permission to wipe readonly file: C:\\HELLO.TXT"));
    EXPECT_EQ(rig.lastMessage(), "Files wiped: 1");
    EXPECT_TRUE(rig.record(target).Purged);
    before.expectKeptExcept({"Long file name with spaces.txt"});
    EXPECT_EQ(Occurrences(rig.image, "/Long file name with spaces.txt line"), 0u);
    ExpectNameGone(rig.image, gone);
    // The read-only file's content is untouched by the first run.
    EXPECT_GT(Occurrences(rig.image, "/HELLO.TXT line"), 0u);

    // With "Wipe read-only files" it goes.
    AnswerFileWipe(rig.port, wipe::kSimple, false, false, true);
    WipeContext again = rig.context();
    EXPECT_EQ(WipeFileData(again, {readOnly}).items, 1);
    EXPECT_EQ(Occurrences(rig.image, "/HELLO.TXT line"), 0u);
    EXPECT_EQ(rig.record(readOnly).Attr(), "");
    // fsck must report the same problems as before both runs, and no new ones.
    EXPECT_EQ(FsckProblems(rig.image), before.problems);
}

// A directory, a deleted entry or a volume label anywhere in the selection ends the command before
// any write, and the message names the first item that is refused.
TEST(WipeFileData, SelectionGuards) {
    TempDir dir;
    WipeRig rig(CopyImage(Fixture("fat12.img"), dir, "fat12.img"));
    const std::string original = ReadFile(rig.image);
    struct Case {
        std::vector<std::string> selection;
        std::string message;
    } cases[] = {
        {{"C:\\HELLO.TXT", "C:\\DOCS"}, "Error selecting: C:\\DOCS\r\rCannot wipe directories, volume labels, or erased files."},
        {{"C:\\DOCS\\?ELME.TXT"}, "Error selecting: C:\\DOCS\\?ELME.TXT\r\rCannot wipe directories, volume labels, or erased files."},
        {{"C:\\TWFAT12"}, "Error selecting: C:\\TWFAT12\r\rCannot wipe directories, volume labels, or erased files."},
        {{}, "No items selected"},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> sel;
        for (const auto& s : c.selection) sel.push_back(rig.rec(s));
        WipeContext ctx = rig.context();
        EXPECT_FALSE(WipeFileData(ctx, sel).ran);
        EXPECT_EQ(rig.lastMessage(), c.message);
    }
    // The dialog's Cancel ends it too.
    rig.port.answerDialog(wipe::kFileWipeDialog, [](ui::DialogData& d) {
        EXPECT_EQ(static_cast<wipe::FileWipeData&>(d).panel, "Wipe HELLO.TXT?");
        return false;
    });
    WipeContext ctx = rig.context();
    EXPECT_FALSE(WipeFileData(ctx, {rig.rec("C:\\HELLO.TXT")}).ran);
    EXPECT_TRUE(ReadFile(rig.image) == original);
}

// A file on a volume made by Windows is wiped with verification and purged; another line of
// content elsewhere on the volume must stay.
TEST(WipeFileData, RealWindowsVolume) {
    TW_REQUIRE_SHARED_DATA();
    const std::string source = RealImage("5-fat-daylight/daylight.dd");
    TempDir dir;
    WipeRig rig(CopyImage(source, dir, "daylight.dd"));
    const Snapshot before(rig.image);
    ASSERT_EQ(Occurrences(rig.image, "\"2PM\" \r\n"), 1u);
    AnswerFileWipe(rig.port, wipe::kDod7, true, true);
    WipeContext ctx = rig.context();
    EXPECT_EQ(WipeFileData(ctx, {rig.rec("C:\\WINTER.TXT")}).items, 1);
    // The snapshot names the file in lower case, as it lists it, while the record path uses the
    // short name.
    before.expectKeptExcept({"winter.txt"});
    EXPECT_EQ(Occurrences(rig.image, "\"2PM\" \r\n"), 0u);
    EXPECT_EQ(Occurrences(rig.image, "\"3PM\" \r\n"), 1u);
    // Because the wipe was answered with purge on, fls no longer lists any deleted entry
    // containing the name.
    EXPECT_EQ(DeletedListing(rig.image).find("INTER"), std::string::npos);
}

// ---- Slack wipe, raw ----------------------------------------------------------------------------------------

TEST(WipeFileSlack, OnlyTheSlackChangesAndHoldsTheLastPass) {
    // The slack after README.TXT's last byte must hold exactly the bytes of the seventh DoD pass,
    // and nothing outside the slack may change.
    for (const char* fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        WipeRig rig(CopyImage(Fixture(fixture), dir, fixture));
        const std::string original = CopyImage(rig.image, dir, "before.img");
        const std::int32_t i = rig.rec("C:\\DOCS\\README.TXT");
        // SlackPlace gives the byte offset and the length of the slack after the file's data in
        // its last cluster.
        const auto [slackAt, slack] = SlackPlace(*rig.volume, rig.record(i));
        // The last of seven passes, as the same stream gives it.
        wipe::WipeStream replay = rig.stream;
        std::vector<std::uint8_t> want(slack);
        // Each pass overwrites the same buffer, so only what the seventh pass gave is left in it,
        // which is what the slack must hold.
        for (int p = 1; p <= 7; ++p) replay.FillWipeBuffer(wipe::kDod7, p, want);
        rig.port.answerDialog(wipe::kSlackWipeDialog, [](ui::DialogData& d) {
            auto& s = static_cast<wipe::SlackWipeData&>(d);
            EXPECT_EQ(s.panel, "Files selected: 1");
            s.method = wipe::kDod7;
            s.verify = true;
            return true;
        });
        WipeContext ctx = rig.context();
        EXPECT_EQ(WipeFileSlack(ctx, {i}).items, 1);
        EXPECT_EQ(rig.lastMessage(), "Slack wiped in 1 file");
        EXPECT_TRUE(ReadAt(rig.image, slackAt, slack) == std::string(want.begin(), want.end()));
        // Nothing else changed: the file, its entry and its times, and the rest of the volume.
        EXPECT_EQ(CompareOutsideExtents(original, rig.image, {{slackAt, slack}}, std::nullopt), 0u);
    }
}

// A file without slack counts among the items wiped and does not fail the run.
TEST(WipeFileSlack, RealWindowsVolumeAndFilesWithoutSlack) {
    TW_REQUIRE_SHARED_DATA();
    const std::string source = RealImage("5-fat-daylight/daylight.dd");
    TempDir dir;
    WipeRig rig(CopyImage(source, dir, "daylight.dd"));
    const Snapshot before(rig.image);
    rig.port.answerDialog(wipe::kSlackWipeDialog, [](ui::DialogData&) { return true; });
    WipeContext ctx = rig.context();
    // SUMMER.TXT has 504 bytes of slack; the empty file of the fixture none, which is no failure.
    EXPECT_EQ(WipeFileSlack(ctx, {rig.rec("C:\\SUMMER.TXT"), rig.rec("C:\\WINTER.TXT")}).items, 2);
    EXPECT_EQ(rig.lastMessage(), "Slack wiped in 2 files");
    before.expectKeptExcept({});
}

// ---- Unused cluster wipe ----------------------------------------------------------------------------------

// The byte extents of the clusters from `first` to `last` that are free in the FAT of `image`.
Extents FreeExtents(const std::string& image, std::int64_t* count = nullptr, std::int64_t first = 2, std::int64_t last = -1) {
    LoadedImage img(image);
    img.volume->CheckDrive('C');
    img.volume->LoadFat(1);
    const FatGeometry& g = img.volume->Geometry();
    Extents out;
    std::int64_t n = 0;
    for (std::int64_t c = std::max<std::int64_t>(first, 2); c < g.ClusterLimit && (last < 0 || c <= last); ++c) {
        if (img.volume->NextCluster(c) != 0) continue;
        ++n;
        const std::uint64_t at = static_cast<std::uint64_t>(img.volume->ClusterToSector(c)) * g.BytesPerSector;
        if (!out.empty() && out.back().first + out.back().second == at) out.back().second += g.BytesPerCluster;
        else out.emplace_back(at, g.BytesPerCluster);
    }
    if (count) *count = n;
    return out;
}

// Every free cluster in the range must be zero after the wipe, and every allocated byte outside
// them must be unchanged.
TEST(ClusterWipe, EveryFreeClusterHoldsZerosAndNothingAllocatedChanges) {
    for (const char* fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        WipeRig rig(CopyImage(Fixture(fixture), dir, fixture));
        const std::string original = CopyImage(rig.image, dir, "before.img");
        const Snapshot before(rig.image);
        // The whole drive; on the large FAT32 volume the part where its files were written.
        const std::int64_t last = std::string(fixture) == "fat32.img" ? 80000 : rig.volume->Geometry().ClusterLimit - 1;
        std::int64_t free = 0;
        const Extents extents = FreeExtents(rig.image, &free, 0, last);
        // A deleted file whose clusters are still free.
        ASSERT_GT(Occurrences(rig.image, "/SHORTDEL.TXT line"), 0u);
        std::int64_t unused = 0;
        // The dialog is answered with Simple 1-pass, verification on and the range 0 to last, and
        // it reports through unused the count of unused clusters it found.
        AnswerClusterWipe(rig.port, wipe::kSimple, true, 0, last, &unused);
        WipeContext ctx = rig.context();
        const WriteOutcome out = ClusterWipe(ctx);
        EXPECT_EQ(unused, free);
        EXPECT_EQ(out.items, free);
        EXPECT_EQ(rig.lastMessage(), "Number of clusters wiped: " + std::to_string(free) +
                                         "\r\rYou may need to reload drive to see if any erased directories were affected by wipe.");
        // A fill byte of zero means each byte inside the free extents must now be zero, and every
        // byte outside them must be as it was.
        EXPECT_EQ(CompareOutsideExtents(original, rig.image, extents, '\0'), 0u)
            << "only the free clusters may change, and they hold zeros";
        before.expectKeptExcept({});
        EXPECT_EQ(Occurrences(rig.image, "/SHORTDEL.TXT line"), 0u);
        // The verification pass was counted as pass 2 of 2.
        const auto log = rig.port.progressLog();
        EXPECT_NE(std::find(log.begin(), log.end(), "value Pass: 2 of 2"), log.end());
        EXPECT_NE(std::find(log.begin(), log.end(), "value Wipe method: Simple 1-pass (verify on)"), log.end());
    }
}

// The third pass of DoD 3-pass is random, taken from the stream one cluster at a time in ascending
// cluster order, so the free clusters read in that order must equal what a copy of the stream
// gives for that pass.
TEST(ClusterWipe, RandomLastPassIsWhatTheStreamGaveInClusterOrder) {
    TempDir dir;
    WipeRig rig(CopyImage(Fixture("fat12.img"), dir, "fat12.img"));
    const auto extents = FreeExtents(rig.image);
    // DoD 3-pass: 55, AA, then random cluster by cluster; with verification, pass 4 of 4 reads.
    wipe::WipeStream replay = rig.stream;
    const std::uint32_t bpc = rig.volume->Geometry().BytesPerCluster;
    std::uint64_t freeBytes = 0;
    for (auto [at, len] : extents) freeBytes += len;
    std::string want(freeBytes, '\0');
    // PassUnits fills want for pass 3 of DoD 3-pass in units of one cluster, as the command does.
    wipe::PassUnits units(replay, wipe::kDod3, 3, bpc);
    units.take(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(want.data()), want.size()));
    AnswerClusterWipe(rig.port, wipe::kDod3, true);
    WipeContext ctx = rig.context();
    ClusterWipe(ctx);
    const auto log = rig.port.progressLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "value Pass: 4 of 4"), log.end());
    const std::string now = ReadFile(rig.image);
    std::string got;
    // The free extents are read back in cluster order, matching the order in which want was
    // filled.
    for (auto [at, len] : extents) got += now.substr(at, len);
    EXPECT_TRUE(got == want);
    EXPECT_TRUE(FsckProblems(rig.image).empty());
}

// A range made only of allocated clusters leaves nothing to wipe and writes nothing.
TEST(ClusterWipe, RangeWithoutUnusedClustersWritesNothing) {
    TempDir dir;
    WipeRig rig(CopyImage(Fixture("fat16.img"), dir, "fat16.img"));
    const std::string original = ReadFile(rig.image);
    // The chain of FRAGMENTED.BIN's first clusters is allocated from end to end.
    const std::int64_t first = rig.record(rig.rec("C:\\FRAGMENTED.BIN")).FirstCluster;
    // Starting at -1 shows that the dialog set the count to 0 and did not just leave it untouched.
    std::int64_t unused = -1;
    AnswerClusterWipe(rig.port, wipe::kGutmann, true, first, first + 1, &unused);
    WipeContext ctx = rig.context();
    EXPECT_EQ(ClusterWipe(ctx).items, 0);
    EXPECT_EQ(unused, 0);
    EXPECT_EQ(rig.lastMessage(), "Number of clusters wiped: 0");
    EXPECT_TRUE(ReadFile(rig.image) == original);
}

TEST(ClusterWipe, ClustersAllocatedOnDiskSinceTheLoadAreSkipped) {
    TempDir dir;
    WipeRig rig(CopyImage(Fixture("fat12.img"), dir, "fat12.img"));
    // Another program allocates two free clusters after the load, in both FAT copies.
    std::int64_t c1 = 0;
    // The search finds the first pair of neighbouring clusters that are free in the rig's loaded
    // FAT.
    for (std::int64_t c = 2; !c1; ++c)
        if (rig.volume->NextCluster(c) == 0 && rig.volume->NextCluster(c + 1) == 0) c1 = c;
    {
        // A second rig writes to the image, so the first rig's loaded FAT still shows both
        // clusters free while the disk shows them allocated.
        WipeRig other(rig.image);
        std::string msg;
        ASSERT_TRUE(other.volume->LockDriveForWriting(&msg));
        SectorEdits edits(*other.volume);
        const FatGeometry& g = other.volume->Geometry();
        const std::uint64_t off = FatEntryOffset(g.Kind(), c1);  // both entries of c1, c1 + 1 (3 bytes)
        for (int copy = 0; copy < g.NumberOfFats; ++copy) {
            // The sector is the reserved sectors, plus one FAT per earlier copy, plus the entry's
            // sector within the FAT. With 1 reserved sector, 9 sectors per FAT and an offset of
            // 700 in 512-byte sectors, this gives sector 2 for the first copy and sector 11 for
            // the second.
            std::uint8_t* s = edits.sector(g.ReservedSectors + std::int64_t{copy} * g.SectorsPerFat +
                                           static_cast<std::int64_t>(off / g.BytesPerSector));
            // The three bytes must lie within one sector, since only that sector is edited.
            ASSERT_TRUE(s && off % g.BytesPerSector + 3 <= g.BytesPerSector);
            std::memset(s + off % g.BytesPerSector, 0xFF, 3);
        }
        ASSERT_TRUE(edits.commit());
        other.volume->UnlockDriveAfterWriting();
    }
    const std::string before = ReadFile(rig.image);
    const FatGeometry& g = rig.volume->Geometry();
    const std::uint64_t at = static_cast<std::uint64_t>(rig.volume->ClusterToSector(c1)) * g.BytesPerSector;
    // The range runs from just below c1 to c1 + 3, and is kept at cluster 2 or above.
    AnswerClusterWipe(rig.port, wipe::kSimple, false, c1 - 1 < 2 ? 2 : c1 - 1, c1 + 3);
    WipeContext ctx = rig.context();
    ClusterWipe(ctx);
    EXPECT_NE(rig.lastMessage().find("Number of clusters skipped: 2  (FAT table needs refreshing)"), std::string::npos)
        << rig.lastMessage();
    // The two clusters allocated on disk must keep their bytes, though the loaded FAT still listed
    // them as free.
    EXPECT_TRUE(ReadFile(rig.image).substr(at, 2 * g.BytesPerCluster) == before.substr(at, 2 * g.BytesPerCluster));
}

// Volumes made by Windows: the wipe must not fail, only free clusters may change and they hold
// zeros, and no live file changes.
TEST(ClusterWipe, RealWindowsVolumes) {
    TW_REQUIRE_SHARED_DATA();
    for (const char* name : {"9-fat-label/9-fat-label.dd", "5-fat-daylight/daylight.dd"}) {
        const std::string source = RealImage(name);
        SCOPED_TRACE(name);
        TempDir dir;
        WipeRig rig(CopyImage(source, dir, "real.dd"));
        const std::string original = CopyImage(rig.image, dir, "before.dd");
        const Snapshot before(rig.image);
        const Extents extents = FreeExtents(rig.image);
        AnswerClusterWipe(rig.port, wipe::kSimple, true);
        WipeContext ctx = rig.context();
        EXPECT_FALSE(ClusterWipe(ctx).failed) << rig.lastMessage();
        EXPECT_EQ(CompareOutsideExtents(original, rig.image, extents, '\0'), 0u);
        before.expectKeptExcept({});
    }
}

// A port that lets another process open the image as soon as the first run of the wipe has been
// shown written, and holds it open until the test ends.
class OpenedDuringWipePort : public ui::ScriptedUiPort {
public:
    // The image path is kept so the child process can open that same file.
    explicit OpenedDuringWipePort(std::string image) : image_(std::move(image)) {}
    ~OpenedDuringWipePort() override {
        // The holding child is killed and reaped when the port is destroyed, so it does not
        // outlive the test.
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::waitpid(holder_, nullptr, 0);
        }
    }
    void setProgressValue(const std::string& label, const std::string& value) override {
        ui::ScriptedUiPort::setProgressValue(label, value);
        // The holder is started once, on the first progress value labelled "Sequence:", that is
        // once the first run of the wipe has been shown.
        if (label != "Sequence:" || holder_ > 0) return;
        int ready[2];
        if (::pipe(ready) != 0) return;
        holder_ = ::fork();
        // The child opens the image read-only, reports through the pipe whether the open worked,
        // and waits until it is killed; _exit skips the exit handlers and static destructors
        // copied from the parent.
        if (holder_ == 0) {
            const int fd = ::open(image_.c_str(), O_RDONLY | O_CLOEXEC);
            const char opened = fd >= 0 ? 1 : 0;
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &opened, 1);
            ::pause();
            ::_exit(0);
        }
        char opened = 0;
        // The parent blocks until the child has reported, so the image is already open when the
        // wipe goes on to its next write.
        [[maybe_unused]] const ssize_t n = ::read(ready[0], &opened, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        holderOpened_ = opened == 1;
    }
    bool holderOpened() const { return holderOpened_; }

private:
    std::string image_;
    pid_t holder_ = -1;
    bool holderOpened_ = false;
};

// Another process opens the image while the wipe writes it: the wipe stops before its next write
// with the reason, counts only what took every pass, and leaves a volume fsck finds as before.
TEST(ClusterWipe, AnotherProgramOpeningTheImageStopsTheWipeWithTheReason) {
    TempDir dir;
    WipeRig rig(CopyImage(Fixture("fat16.img"), dir, "fat16.img"));
    const Snapshot before(rig.image);
    OpenedDuringWipePort port(rig.image);
    AnswerClusterWipe(port, wipe::kDod3, true);
    // The context is built by hand so that the wipe talks to this port instead of the rig's own
    // one.
    WipeContext ctx{*rig.volume, port, rig.settings, rig.stream, {}, rig.report, {}, {}, {}};
    const WriteOutcome out = ClusterWipe(ctx);
    ASSERT_TRUE(port.holderOpened());
    EXPECT_TRUE(out.failed);
    const auto texts = port.texts();
    ASSERT_GE(texts.size(), 2u);
    // The reason comes second to last, just before the summary.
    EXPECT_EQ(texts[texts.size() - 2], platform::kOpenedWhileWriting);
    // Stopped in the first of three passes: no cluster took them all.
    EXPECT_EQ(texts.back(), "Number of clusters wiped: 0");
    EXPECT_EQ(out.items, 0);
    EXPECT_EQ(FsckProblems(rig.image), before.problems);
}

// ---- Failures ---------------------------------------------------------------------------------------------

struct Raw {
    // A label for SCOPED_TRACE and for finding a command by name.
    const char* name;
    // Runs the command on a rig, after scripting the answers it needs.
    std::function<WriteOutcome(WipeRig&)> run;
    const char* cancelledSummary = "";  // how the summary of a cancelled run starts
};

// Each command scripts its own answers, so the failure tests can run it unchanged against faults,
// refused locks and Cancel.
std::vector<Raw> RawCommands() {
    return {
        {"purge",
         [](WipeRig& r) {
             r.port.answer(MessageResult::Ok, "Erased items selected");
             WipeContext c = r.context();
             return FilePurge(c, {r.rec("C:\\DOCS\\?ELME.TXT"), r.rec("C:\\MANYDIR\\member file number 19.txt")});
         }},
        {"file data wipe",
         [](WipeRig& r) {
             AnswerFileWipe(r.port, wipe::kDod3, true, true);
             WipeContext c = r.context();
             return WipeFileData(c, {r.rec("C:\\Long file name with spaces.txt"), r.rec("C:\\FRAGMENTED.BIN")});
         },
         "File wipe cancelled.\r"},
        {"slack wipe",
         [](WipeRig& r) {
             r.port.answerDialog(wipe::kSlackWipeDialog, [](ui::DialogData&) { return true; });
             WipeContext c = r.context();
             return WipeFileSlack(c, {r.rec("C:\\DOCS\\README.TXT")});
         }},
        {"unused cluster wipe",
         [](WipeRig& r) {
             AnswerClusterWipe(r.port, wipe::kDod3, true);
             WipeContext c = r.context();
             return ClusterWipe(c);
         },
         "Wipe cancelled in pass 1 of 4 (no pass complete).\r\rNumber of clusters wiped: "},
    };
}

// Each command gets a rig with fault injection on the same image, which refuses the lock: nothing
// may be written, the refusal is shown, and the main window is enabled again.
TEST(RawWrites, RefusedLockWritesNothing) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    const std::string original = ReadFile(image);
    for (const Raw& c : RawCommands()) {
        SCOPED_TRACE(c.name);
        WipeRig rig(image, true);
        rig.faults->setRefuseLock(true);
        const WriteOutcome out = c.run(rig);
        EXPECT_TRUE(out.lockRefused);
        EXPECT_TRUE(rig.shownText("Unable to lock volume. The drive is mounted or in use."));
        // The fault layer counts writes; zero shows that no write was even attempted.
        EXPECT_EQ(rig.faults->writeCount(), 0u);
        EXPECT_TRUE(rig.port.mainWindowEnabled());
    }
    EXPECT_TRUE(ReadFile(image) == original);
}

// Each case fails one numbered write of a command: the run must fail with an error message
// starting as expected, leave the main window enabled, and leave fsck reporting what it reported
// before.
TEST(RawWrites, AWriteFailingMidwayStopsAndLeavesTheVolumeConsistent) {
    struct Expect {
        const char* name;
        std::uint64_t failAt;
        std::string message;
    } cases[] = {
        {"purge", 2, "Error writing to cluster"},
        {"file data wipe", 3, "Error wiping C:\\Long file name with spaces.txt"},
        // 0: a write of the second file, counted by a run that wipes only the first one (each
        // file's deletion writes only the bytes that change, so the count depends on the volume).
        {"file data wipe", 0, "Error wiping C:\\FRAGMENTED.BIN"},
        {"slack wipe", 1, "Error wiping slack in C:\\DOCS\\README.TXT"},
        {"unused cluster wipe", 5, "Error writing to cluster"},
    };
    const auto commands = RawCommands();
    for (const Expect& e : cases) {
        // The command is looked up by name, so the same command can appear in more than one case.
        const Raw& command = *std::find_if(commands.begin(), commands.end(), [&](const Raw& r) { return r.name == std::string(e.name); });
        std::uint64_t failAt = e.failAt;
        // The probe wipes only the first file with the same answers; its write count plus one is
        // the first write of the second file. A probe that wrote 14 times gives failAt 15.
        if (failAt == 0) {
            TempDir probeDir;
            WipeRig probe(CopyImage(Fixture("fat16.img"), probeDir, "fat16.img"), true);
            AnswerFileWipe(probe.port, wipe::kDod3, true, true);
            WipeContext pc = probe.context();
            ASSERT_FALSE(WipeFileData(pc, {probe.rec("C:\\Long file name with spaces.txt")}).failed);
            failAt = probe.faults->writeCount() + 1;
        }
        SCOPED_TRACE(std::string(e.name) + " failing at write " + std::to_string(failAt));
        TempDir dir;
        WipeRig rig(CopyImage(Fixture("fat16.img"), dir, "fat16.img"), true);
        const Snapshot before(rig.image);
        rig.faults->setFailWriteNumber(failAt);
        const WriteOutcome out = command.run(rig);
        EXPECT_TRUE(out.failed);
        bool shown = false;
        for (const auto& s : rig.port.shown())
            shown |= s.icon == ui::MessageIcon::Error && s.text.rfind(e.message, 0) == 0;
        std::string all;
        for (const auto& s : rig.port.shown()) all += s.text + " | ";
        EXPECT_TRUE(shown) << all;
        EXPECT_TRUE(rig.port.mainWindowEnabled());
        EXPECT_EQ(FsckProblems(rig.image), before.problems);
    }
}

// A corrupted write is caught by verification: in the cluster wipe the run fails and the error
// names the cluster; in the file wipe the file stays live.
TEST(RawWrites, AReadBackThatDiffersIsReported) {
    {
        TempDir dir;
        WipeRig rig(CopyImage(Fixture("fat12.img"), dir, "fat12.img"), true);
        // The second write is corrupted, and the verification pass of Simple 1-pass reads it back.
        rig.faults->setCorruptWriteNumber(2);
        AnswerClusterWipe(rig.port, wipe::kSimple, true);
        WipeContext ctx = rig.context();
        EXPECT_TRUE(ClusterWipe(ctx).failed) << rig.faults->writeCount();
        const auto texts = rig.port.texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("Error verifying cluster ", 0) == 0; }));
        EXPECT_TRUE(FsckProblems(rig.image).empty());
    }
    {
        // The file is left in place, its entry and chain as they were.
        TempDir dir;
        WipeRig rig(CopyImage(Fixture("fat12.img"), dir, "fat12.img"), true);
        const Snapshot before(rig.image);
        const std::int32_t i = rig.rec("C:\\FRAGMENTED.BIN");
        // The first write of the third and last pass: each pass writes one piece per run of
        // neighbouring clusters.
        const auto chain = rig.volume->WalkChain(rig.record(i).FirstCluster);
        // The chain is split into runs of consecutive clusters. The chain 10, 11, 12, 20, 21 has 2
        // runs, so the third pass starts at write 2 × 2 + 1 = 5.
        std::uint64_t runs = 1;
        for (std::size_t k = 1; k < chain.size(); ++k) runs += chain[k] != chain[k - 1] + 1;
        rig.faults->setCorruptWriteNumber(2 * runs + 1);
        AnswerFileWipe(rig.port, wipe::kDod3, true, false);
        WipeContext ctx = rig.context();
        // The file fails verification, so it is not counted, not deleted, and its entry and chain
        // stay.
        EXPECT_EQ(WipeFileData(ctx, {i}).items, 0);
        EXPECT_TRUE(rig.shownText("Error wiping C:\\FRAGMENTED.BIN\r\rVerification failed: the bytes read back differ from the bytes written"))
            << rig.lastMessage();
        EXPECT_FALSE(rig.record(i).Deleted);
        EXPECT_EQ(FsckProblems(rig.image), before.problems);
        EXPECT_EQ(LiveFiles(rig.image).count("FRAGMENTED.BIN"), 1u);
    }
}

// Cancel comes after four events of the scripted port; the run must report it was cancelled,
// enable the main window again, and leave fsck reporting as before.
TEST(RawWrites, CancelStopsAndLeavesTheVolumeConsistent) {
    for (const Raw& c : RawCommands()) {
        if (std::string(c.name) == "slack wipe") continue;  // one small write per file: nothing to cancel
        SCOPED_TRACE(c.name);
        TempDir dir;
        WipeRig rig(CopyImage(Fixture("fat16.img"), dir, "fat16.img"));
        const Snapshot before(rig.image);
        rig.port.cancelAfterEvents(4);
        const WriteOutcome out = c.run(rig);
        EXPECT_TRUE(out.cancelled);
        EXPECT_TRUE(rig.port.mainWindowEnabled());
        EXPECT_EQ(FsckProblems(rig.image), before.problems);
        ASSERT_FALSE(rig.port.texts().empty());
        // The summary must begin with the command's prefix for a cancelled run; for purge that
        // prefix is empty, which any text begins with.
        EXPECT_EQ(rig.port.texts().back().rfind(c.cancelledSummary, 0), 0u) << rig.port.texts().back();
    }
}

}  // namespace
}  // namespace tw::fat
