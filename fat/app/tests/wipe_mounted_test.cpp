// The file-level wipes through a real mount (fusefat, as root), and the raw commands refused while
// the image is mounted. After each run the image is unmounted and checked with fsck.fat and The
// Sleuth Kit as the raw runs are: targets gone, every other file byte for byte as it was.
#include "fat/app/commands/file_wipe.h"
#include "fat/app/commands/purge.h"
#include "fat/app/commands/space_wipe.h"
#include "fat/app/commands/undelete.h"
#include "fat/app/tests/wipe_test_support.h"
#include "shared/wipe/wipe_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::fat {
namespace {

using namespace test;
using ui::MessageResult;

// The three fixture images that the file-data and slack tests loop over. The free-space test swaps
// the FAT32 one for the 4 KiB-cluster volume built by SmallFat32.
const char* const kFixtures[] = {"fat12.img", "fat16.img", "fat32.img"};


// Wipes four files of different shapes through a fusefat mount: fragmented, long-named, empty, and
// nested two folders deep. The image is then checked after it is unmounted.
TEST(MountedWipes, FileDataThroughTheMountOnEveryFatKind) {
    for (const char* fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        // Each fixture gets its own temporary directory and copy, so writes from one iteration do
        // not carry into the next.
        TempDir dir;
        const std::string image = CopyImage(Fixture(fixture), dir, fixture);
        // Taken before any write. expectKeptExcept later compares it with the image to show that
        // every file outside the named targets is byte for byte unchanged.
        const Snapshot before(image);
        WipeRig rig(image);
        // The indices are looked up on the volume loaded before mounting. rig.record reads the
        // same indices again after the mount block closes.
        std::vector<std::int32_t> sel{rig.rec("C:\\FRAGMENTED.BIN"), rig.rec("C:\\Long file name with spaces.txt"),
                                      rig.rec("C:\\EMPTY.DAT"), rig.rec("C:\\DOCS\\Sub Folder\\deep note.txt")};
        {
            // The mount lives only inside this block. Leaving the block unmounts the image, so the
            // checks after it see what fusefat wrote.
            FusefatMount mount(image, dir.path());
            ASSERT_TRUE(mount.ok());
            // With a mount point set, the commands take the mounted way. The raw-refusal test
            // leaves it unset to force the raw way.
            rig.mountPoint = mount.point();
            AnswerFileWipe(rig.port, wipe::kDod3, true, false);
            WipeContext ctx = rig.context();
            const WriteOutcome out = WipeFileData(ctx, sel);
            EXPECT_EQ(out.items, 4) << rig.lastMessage();
            EXPECT_EQ(rig.lastMessage(), "Files wiped: 4");
            EXPECT_FALSE(std::filesystem::exists(mount.point() + "/FRAGMENTED.BIN"));
        }
        // Once the wipe has run, each selected record held by the rig is flagged Deleted.
        for (std::int32_t i : sel) EXPECT_TRUE(rig.record(i).Deleted);
        before.expectKeptExcept({"FRAGMENTED.BIN", "Long file name with spaces.txt", "EMPTY.DAT", "DOCS/Sub Folder/deep note.txt"});
        // Each fixture file's content is lines of the form "/NAME line n", so zero occurrences
        // means no copy of its data is left anywhere in the image. EMPTY.DAT has no data, so it
        // has no content check.
        EXPECT_EQ(Occurrences(image, "/FRAGMENTED.BIN line"), 0u);
        EXPECT_EQ(Occurrences(image, "/Long file name with spaces.txt line"), 0u);
        EXPECT_EQ(Occurrences(image, "/DOCS/Sub Folder/deep note.txt line"), 0u);
    }
}

TEST(MountedWipes, SlackThroughTheMountKeepsTheFileAndItsTimes) {
    for (const char* fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        const std::string image = CopyImage(Fixture(fixture), dir, fixture);
        const Snapshot before(image);
        WipeRig rig(image);
        const std::int32_t i = rig.rec("C:\\DOCS\\README.TXT");
        const TFileInfo r = rig.record(i);
        // The image offset and byte length of the slack after README.TXT's last byte in its last
        // cluster.
        const auto [slackAt, slack] = SlackPlace(*rig.volume, r);
        // A copy of the rig's stream replays the same three DoD passes. want ends up holding the
        // pass-3 pattern, which is what the slack must hold after the wipe with verify.
        wipe::WipeStream replay = rig.stream;
        std::vector<std::uint8_t> want(slack);
        for (int p = 1; p <= 3; ++p) replay.FillWipeBuffer(wipe::kDod3, p, want);
        struct stat st {};
        {
            FusefatMount mount(image, dir.path());
            ASSERT_TRUE(mount.ok());
            // The file is stat'ed through the mount before the wipe, so its size and mtime can be
            // compared afterwards.
            ASSERT_EQ(::stat((mount.point() + "/DOCS/README.TXT").c_str(), &st), 0);
            rig.mountPoint = mount.point();
            // The handler picks DoD 3 with verify. Returning true accepts the dialog.
            rig.port.answerDialog(wipe::kSlackWipeDialog, [](ui::DialogData& d) {
                auto& s = static_cast<wipe::SlackWipeData&>(d);
                s.method = wipe::kDod3;
                s.verify = true;
                return true;
            });
            WipeContext ctx = rig.context();
            EXPECT_EQ(WipeFileSlack(ctx, {i}).items, 1) << rig.lastMessage();
            struct stat after {};
            ASSERT_EQ(::stat((mount.point() + "/DOCS/README.TXT").c_str(), &after), 0);
            EXPECT_EQ(after.st_size, st.st_size);
            EXPECT_EQ(after.st_mtime, st.st_mtime);
        }
        // The list of changed files is empty, because slack lies past each file's size and is not
        // part of any file's content.
        before.expectKeptExcept({});
        EXPECT_TRUE(ReadAt(image, slackAt, slack) == std::string(want.begin(), want.end()));
        // The entry's times on disk are as they were.
        WipeRig reread(image);
        const TFileInfo* now = FindRecord(reread.volume->Files(), "C:\\DOCS\\README.TXT");
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->Modified(), r.Modified());
        EXPECT_EQ(now->Created(), r.Created());
        EXPECT_EQ(now->Accessed(), r.Accessed());
    }
}

// A FAT32 volume with 4 KiB clusters (the fixture's 512-byte clusters make fusefat report no
// size and fill at a crawl) holding a few files and a deleted one whose clusters are free.
std::string SmallFat32(const TempDir& dir) {
    const std::string image = dir.path() + "/fat32-4k.img";
    const std::string stage = dir.path() + "/stage";
    int status = -1;
    // With 512-byte sectors, -s 8 gives 4096-byte clusters, and -F 32 forces FAT32. The status
    // covers the whole && chain; the redirect only hides mkfs output.
    RunCommand("truncate -s 270M " + Quote(image) + " && mkfs.fat -F 32 -s 8 -n TWFAT32K " + Quote(image) + " >/dev/null", &status);
    EXPECT_EQ(status, 0);
    std::filesystem::create_directories(stage);
    for (const char* name : {"KEEP.TXT", "GONE.TXT"}) {
        std::ofstream f(stage + "/" + name);
        // The 2000 lines of "/NAME line i" give the marker that the free-space test counts before
        // and after.
        for (int i = 0; i < 2000; ++i) f << "/" << name << " line " << i << "\n";
    }
    // mdel frees GONE.TXT's clusters but leaves its bytes in them, so the free space starts out
    // holding recoverable data. MTOOLS_SKIP_CHECK=1 tells mtools to skip its sanity checks on the
    // image.
    RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(image) + " " + Quote(stage + "/KEEP.TXT") + " " + Quote(stage + "/GONE.TXT") +
               " ::/ && MTOOLS_SKIP_CHECK=1 mdel -i " + Quote(image) + " ::/GONE.TXT", &status);
    EXPECT_EQ(status, 0);
    return image;
}

TEST(MountedWipes, FreeSpaceFillsTheDriveAndLeavesNoFileBehind) {
    for (const char* fixture : {"fat12.img", "fat16.img", "fat32-4k"}) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        const bool small32 = std::string(fixture) == "fat32-4k";
        const std::string image = small32 ? SmallFat32(dir) : CopyImage(Fixture(fixture), dir, fixture);
        // The marker is text of a deleted file whose clusters are free. It must be found before
        // the wipe and gone after it.
        const std::string marker = small32 ? "/GONE.TXT line" : "/SHORTDEL.TXT line";
        const std::uint64_t size = std::filesystem::file_size(image);
        const Snapshot before(image);
        ASSERT_GT(Occurrences(image, marker), 0u);
        WipeRig rig(image);
        {
            FusefatMount mount(image, dir.path());
            ASSERT_TRUE(mount.ok());
            rig.mountPoint = mount.point();
            // The handler records the method the dialog was opened with and accepts it unchanged.
            // The check that it equals kSimple therefore tests the default.
            int method = -1;
            rig.port.answerDialog(wipe::kFreeSpaceMethodDialog, [&](ui::DialogData& d) {
                method = static_cast<wipe::FreeSpaceMethodData&>(d).method;
                return true;
            });
            WipeContext ctx = rig.context();
            const WriteOutcome out = WipeFreeSpace(ctx);
            EXPECT_FALSE(out.failed) << rig.lastMessage();
            EXPECT_EQ(method, wipe::kSimple);
            EXPECT_NE(rig.lastMessage().find(" bytes of free space wiped on drive C:"), std::string::npos) << rig.lastMessage();
            // The fill file must be gone from the mount. The progress log line shows it was
            // created under that name.
            EXPECT_FALSE(std::filesystem::exists(mount.point() + "/$$tarnwk.0"));
            const auto log = rig.port.progressLog();
            EXPECT_NE(std::find(log.begin(), log.end(), "value Wipe file: C:\\$$tarnwk.0"), log.end());
        }
        // fusefat writes past the end of a FAT32 volume it fills; what lies beyond the volume is
        // none of the volume's business, and the image is brought back to its size.
        if (std::filesystem::file_size(image) > size) std::filesystem::resize_file(image, size);
        before.expectKeptExcept({});
        EXPECT_EQ(Occurrences(image, marker), 0u);
        // fls with -r -p -u lists deleted entries recursively with full paths. The fill file's
        // name must not appear even among deleted entries.
        EXPECT_EQ(RunCommand("fls -r -p -u " + Quote(image)).find("$$tarnwk"), std::string::npos);
    }
}

// Cancels a three-pass free-space wipe part way through. The temporary fill file must still be
// removed, and nothing else may change.
TEST(MountedWipes, CancelledFreeSpaceWipeLeavesNoFileBehind) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    const Snapshot before(image);
    WipeRig rig(image);
    {
        FusefatMount mount(image, dir.path());
        ASSERT_TRUE(mount.ok());
        rig.mountPoint = mount.point();
        rig.port.answerDialog(wipe::kFreeSpaceMethodDialog, [](ui::DialogData& d) {
            static_cast<wipe::FreeSpaceMethodData&>(d).method = wipe::kDod3;
            return true;
        });
        // The port cancels after four events. The log check below confirms this stops the run
        // inside the first pass.
        rig.port.cancelAfterEvents(4);
        WipeContext ctx = rig.context();
        const WriteOutcome out = WipeFreeSpace(ctx);
        EXPECT_TRUE(out.cancelled);
        EXPECT_FALSE(out.failed);
        // The bytes of the pass it was in, and no later pass.
        const auto log = rig.port.progressLog();
        EXPECT_EQ(std::find(log.begin(), log.end(), "value Pass: 2 of 3"), log.end());
        EXPECT_FALSE(std::filesystem::exists(mount.point() + "/$$tarnwk.0"));
    }
    // Although part of a pass was written into free space, every file is kept as it was.
    before.expectKeptExcept({});
    EXPECT_EQ(RunCommand("fls -r -p -u " + Quote(image)).find("$$tarnwk"), std::string::npos);
}

// Purge cannot be done while the drive is mounted. The user is warned first: Cancel stops the
// whole wipe, and OK wipes the data but leaves the entry unpurged.
TEST(MountedWipes, PurgeOnAMountedDriveIsAskedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    WipeRig rig(image);
    const std::int32_t target = rig.rec("C:\\HELLO.TXT") >= 0 ? rig.rec("C:\\Long file name with spaces.txt") : -1;
    {
        FusefatMount mount(image, dir.path());
        ASSERT_TRUE(mount.ok());
        rig.mountPoint = mount.point();
        // Cancel: nothing happens.
        AnswerFileWipe(rig.port, wipe::kSimple, false, true);
        rig.port.answer(MessageResult::Cancel, "cannot be purged while drive C: is mounted");
        WipeContext ctx = rig.context();
        // ran is false and the file still exists through the mount, so nothing was written.
        EXPECT_FALSE(WipeFileData(ctx, {target}).ran);
        EXPECT_TRUE(std::filesystem::exists(mount.point() + "/Long file name with spaces.txt"));
        // OK: wiped without purging.
        AnswerFileWipe(rig.port, wipe::kSimple, false, true);
        rig.port.answer(MessageResult::Ok, "cannot be purged while drive C: is mounted");
        WipeContext again = rig.context();
        EXPECT_EQ(WipeFileData(again, {target}).items, 1);
        EXPECT_FALSE(rig.record(target).Purged);
        EXPECT_TRUE(rig.port.allAnswered());
    }
    EXPECT_EQ(Occurrences(image, "/Long file name with spaces.txt line"), 0u);
    // With no purge, the wiped file's entry stays on disk as a deleted name that the deleted
    // listing still shows.
    EXPECT_NE(DeletedListing(image).find("Long file name with spaces.txt"), std::string::npos);
}

// The mount is not given to the rig, so each command tries the raw way. The lock is refused on the
// image fusefat holds, and not one byte of it changes.
TEST(MountedWipes, RawCommandsAreRefusedWhileFusefatHoldsTheImage) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    WipeRig rig(image);
    FusefatMount mount(image, dir.path());
    ASSERT_TRUE(mount.ok());
    // The image's bytes are kept while mounted, for the final byte-for-byte comparison.
    const std::string held = ReadFile(image);
    // No mount point given: the commands take the raw way, whose lock the mount refuses.
    rig.port.answer(MessageResult::Ok, "Erased items selected");
    WipeContext purge = rig.context();
    EXPECT_TRUE(FilePurge(purge, {rig.rec("C:\\DOCS\\?ELME.TXT")}).lockRefused);
    // The handler selects every cluster from 0 to clusterLimit - 1 and recounts unused over that
    // range, so the selection is consistent.
    rig.port.answerDialog(kClusterWipeDialog, [](ui::DialogData& d) {
        auto& c = static_cast<ClusterWipeData&>(d);
        c.first = 0;
        c.last = c.clusterLimit - 1;
        c.unused = c.countUnused(c.first, c.last);
        return true;
    });
    WipeContext clusters = rig.context();
    EXPECT_TRUE(ClusterWipe(clusters).lockRefused);
    AnswerFileWipe(rig.port, wipe::kSimple, false, false);
    WipeContext files = rig.context();
    EXPECT_TRUE(WipeFileData(files, {rig.rec("C:\\FRAGMENTED.BIN")}).lockRefused);
    // All three commands report the same refusal text.
    EXPECT_TRUE(rig.shownText("Unable to lock volume. The drive is mounted or in use."));
    EXPECT_TRUE(ReadFile(image) == held);
}

// Files that were deleted or resized through the mount after the volume was loaded make the wipe
// fail. The shown error gives the reason, and the file is left as it is.
TEST(MountedWipes, FilesChangedThroughTheMountSinceTheLoadAreNotTouched) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    WipeRig rig(image);
    FusefatMount mount(image, dir.path());
    ASSERT_TRUE(mount.ok());
    rig.mountPoint = mount.point();
    // Deleted, and cut short, by someone else after the drive was loaded.
    ASSERT_EQ(std::remove((mount.point() + "/a name with 'quotes', and commas.txt").c_str()), 0);
    // The file is shrunk to 1000 bytes, so its size no longer matches the loaded record.
    std::filesystem::resize_file(mount.point() + "/DOCS/README.TXT", 1000);
    const std::string cut = ReadFile(mount.point() + "/DOCS/README.TXT");
    ASSERT_EQ(cut.size(), 1000u);
    struct Case {
        std::string file;
        std::string reason;
    } cases[] = {
        {"C:\\a name with 'quotes', and commas.txt", "open: No such file or directory"},
        {"C:\\DOCS\\README.TXT", "Its size changed since the drive was loaded. Reload drive to refresh the file tree."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        AnswerFileWipe(rig.port, wipe::kSimple, false, false);
        WipeContext ctx = rig.context();
        const std::int32_t i = rig.rec(c.file);
        EXPECT_TRUE(WipeFileData(ctx, {i}).failed);
        // On failure, the second-to-last shown text is printed, which is where the error should
        // be.
        EXPECT_TRUE(rig.shownText("Error wiping " + c.file + "\r\r" + c.reason)) << rig.port.texts().at(rig.port.texts().size() - 2);
        // The run still reports its count, which is zero.
        EXPECT_EQ(rig.lastMessage(), "Files wiped: 0");
        EXPECT_FALSE(rig.record(i).Deleted);
    }
    // The shortened file's 1000 bytes are unchanged after the failed wipe.
    EXPECT_TRUE(ReadFile(mount.point() + "/DOCS/README.TXT") == cut);
}

// The mounted image is the FAT12 copy, while the rig loaded the FAT16 one. The wipe must refuse to
// go through a mount that belongs to another drive.
TEST(MountedWipes, AMountPointOfAnotherDriveIsRefused) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    const std::string other = CopyImage(Fixture("fat12.img"), dir, "fat12.img");
    WipeRig rig(image);
    FusefatMount mount(other, dir.path());
    ASSERT_TRUE(mount.ok());
    ExpectWipeRefusedThrough(rig, mount, "C:\\HELLO.TXT", "HELLO.TXT");
}

}  // namespace
}  // namespace tw::fat
